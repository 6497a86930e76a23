// Loading the record manager's library and handing it each reset.
#include "pc/resident/record_manager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qx::pc {

namespace {
RecordManagerInstall install = nullptr;
}

void reset_record_manager(Machine& machine, const Settings& settings) {
  if (!install && settings.record_manager) {
    // QX_RECMAN_LIBRARY names the library for a program that runs outside the build and
    // install folders; otherwise the library is looked for next to this one.
    const char* path = std::getenv("QX_RECMAN_LIBRARY");
    void* lib = ::dlopen(path && *path ? path : kRecordManagerLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!lib)
      throw std::runtime_error(std::string("the record manager cannot be loaded: ") + ::dlerror());
    install = reinterpret_cast<RecordManagerInstall>(::dlsym(lib, kRecordManagerEntry));
    if (!install) throw std::runtime_error("the record manager library has no entry point");
  }
  if (install) install(machine, settings);
}

}  // namespace qx::pc
