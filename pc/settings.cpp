// Machine settings from the host environment. Documented in docs/SETTINGS.md.
#include <cstdlib>
#include <stdexcept>

#include "qx/pc.h"

namespace qx::pc {

Settings settings_from_environment(Settings s) {
  auto get = [](const char* name) -> const char* { return std::getenv(name); };
  if (const char* v = get("QX_ADAPTER")) {
    std::string a = v;
    if (a == "colour" || a == "color")
      s.adapter = Adapter::Colour;
    else if (a == "mono" || a == "monochrome")
      s.adapter = Adapter::Monochrome;
    else
      throw std::invalid_argument("QX_ADAPTER must be colour or mono, not '" + a + "'");
  }
  return s;
}

}  // namespace qx::pc
