// Where the package's data files are: the variable, the installed layout beside the library,
// or the build the library was made in.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "qx/program.h"

namespace qx {

namespace {
namespace fs = std::filesystem;

bool holds_data(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "QX_ERR.FIL", ec);
}

// The folder of the shared library this function lives in.
fs::path library_folder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || !info.dli_fname)
    return {};
  std::error_code ec;
  fs::path lib = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : lib.parent_path();
}
}  // namespace

std::string data_folder() {
  if (const char* dir = std::getenv("QX_DATA_DIR"); dir && *dir) return dir;
  // Installed: share/qx where the install put it, relative to the library folder, so that a
  // prefix that was moved as a whole still works.
  if (fs::path lib = library_folder(); !lib.empty()) {
    fs::path installed = (lib / QX_DATA_FROM_LIBDIR).lexically_normal();
    if (holds_data(installed)) return installed.string();
  }
  if (holds_data(QX_BUILD_DATA_DIR)) return QX_BUILD_DATA_DIR;
  return {};
}

}  // namespace qx
