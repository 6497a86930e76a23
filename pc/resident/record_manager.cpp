// Loading the record manager's library and handing it each reset.
#include "pc/resident/record_manager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::pc {

namespace {
RecordManagerInstall install = nullptr;

// Where the library is looked for, in this order: QX_RECMAN_LIBRARY (for a program run outside
// the build and install folders), next to this library (installed), the build tree's folder,
// then the loader's own search. The folders are tried by full path because a sanitizer's
// interceptor of dlopen makes the loader search its run path instead of this library's.
void* load_library(std::string& errors) {
  std::vector<std::string> tries;
  if (const char* path = std::getenv("QX_RECMAN_LIBRARY"); path && *path) tries.push_back(path);
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&reset_record_manager), &self) && self.dli_fname) {
    std::string here = self.dli_fname;
    tries.push_back(here.substr(0, here.rfind('/') + 1) + kRecordManagerLibrary);
  }
#ifdef QX_RECMAN_BUILD_DIR
  tries.push_back(std::string(QX_RECMAN_BUILD_DIR) + "/" + kRecordManagerLibrary);
#endif
  tries.push_back(kRecordManagerLibrary);
  for (const std::string& t : tries) {
    if (void* lib = ::dlopen(t.c_str(), RTLD_NOW | RTLD_GLOBAL)) return lib;
    errors += std::string("\n  ") + ::dlerror();
  }
  return nullptr;
}
}  // namespace

void reset_record_manager(Machine& machine, const Settings& settings) {
  if (!install && settings.record_manager) {
    std::string errors;
    void* lib = load_library(errors);
    if (!lib) throw std::runtime_error("the record manager cannot be loaded:" + errors);
    install = reinterpret_cast<RecordManagerInstall>(::dlsym(lib, kRecordManagerEntry));
    if (!install) throw std::runtime_error("the record manager library has no entry point");
  }
  if (install) install(machine, settings);
}

}  // namespace qx::pc
