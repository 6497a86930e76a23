// Key scripts are outside input: any bytes either read into steps or give KeyScriptError.
#include <cstdint>
#include <string_view>

#include "pc/console/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto steps =
        qx::pc::parse_key_script(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& s : steps)
      if (s.kind == qx::pc::ScriptStep::Kind::Wait && !(s.seconds >= 0 && s.seconds <= 86400))
        __builtin_trap();
  } catch (const qx::pc::KeyScriptError& e) {
    if (e.line() < 1) __builtin_trap();
  }
  return 0;
}
