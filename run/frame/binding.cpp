// The entry point through which a program that loads the library at run time reaches the export
// table and the shared variables (qx/binding.h).
#include "qx/binding.h"

#include <array>
#include <string_view>

#include "run/frame/export.h"

namespace qx {

namespace {

// The mark a loader looks for in the file before it loads it; `used` keeps it in the object.
[[gnu::used, gnu::section(".qx_run_binding")]] constexpr char kMark[sizeof kBindingMark] =
    "QX_RUN library, export table 1";
static_assert(std::string_view(kMark) == std::string_view(kBindingMark));

Shared* shared_variables() {
  return &shared();
}

const BindingTable& table() {
  // Built on the first request, after every module has put its routines in.
  static std::array<BindingEntry, kExportCount> entries = [] {
    std::array<BindingEntry, kExportCount> e{};
    for (int n = 0; n < kExportCount; ++n) {
      ExportInfo info = export_info(n);
      e[std::size_t(n)] = BindingEntry{info.name, info.built ? info.kinds.data() : nullptr,
                                       info.built ? info.kinds.size() : 0,
                                       info.built ? frame::export_invoker(n) : nullptr};
    }
    return e;
  }();
  static const BindingTable t = [] {
    BindingTable b{};
    for (std::size_t i = 0; i < sizeof b.magic; ++i) b.magic[i] = kBindingMagic[i];
    b.layout = kBindingLayout;
    b.count = kExportCount;
    b.entries = entries.data();
    b.shared = &shared_variables;
    return b;
  }();
  return t;
}

}  // namespace

}  // namespace qx

extern "C" const qx::BindingTable* qx_run_binding() {
  return &qx::table();
}
