// The machine settings from arbitrary environment values: either std::invalid_argument whose
// message starts with the variable's name, or settings a machine can start with (and then does,
// with every drive's folders moved to a scratch folder).
//
// Input: records of one byte choosing the variable and its value up to a zero byte.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "qx/pc.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> n = {
        "QX_ADAPTER",   "QX_KEYBOARD",        "QX_DEFAULT_DRIVE",  "QX_DOS_VERSION",
        "QX_SHARE",     "QX_EMS_PAGES",       "QX_RECORD_MANAGER", "QX_MULTI_USER",
        "QX_COMPANION", "QX_COMPANION_BYTES", "QX_CLOCK",          "QX_CLOCK_START",
        "QX_PATH"};
    for (char c : {'A', 'B', 'C', 'D', 'Z'}) n.push_back(std::string("QX_DRIVE_") + c);
    for (char c : {'A', 'C', 'D'}) n.push_back(std::string("QX_DRIVE_") + c + "_SIZE");
    return n;
  }();
  return list;
}

const std::string& scratch() {
  static const std::string path = fuzz::scratch_folder().string();
  return path;
}

// `chosen`: QX_DEFAULT_DRIVE was set (an unset one stays C, even where drive C is not given).
void check(const qx::pc::Settings& s, bool chosen) {
  if (s.ems_pages > 2048) fail("ems pages");
  if (s.dos_major < 2 || s.dos_major > 9 || s.dos_minor > 99) fail("dos version");
  if (!(s.start_seconds >= 0 && s.start_seconds < 86400)) fail("clock start");
  if (s.dos_path.size() > 127) fail("path");
  if (s.default_drive < 'A' || s.default_drive > 'Z') fail("default drive");
  if (chosen && !s.drives.empty() && !s.drives.count(s.default_drive))
    fail("default drive not a drive");
  for (const auto& [letter, d] : s.drives) {
    if (letter < 'A' || letter > 'Z' || d.folders.empty()) fail("drive");
    if (!d.diskette && d.folders.size() != 1) fail("fixed drive with a list");
    if (d.size_limit_bytes > 4095ull << 20) fail("drive size");
    for (const auto& f : d.folders)
      if (f.empty()) fail("empty folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& list = names();
  std::vector<bool> set(list.size());
  for (std::size_t i = 0; i + 1 <= size;) {
    std::size_t which = data[i++] % list.size();
    std::string value;
    while (i < size && data[i] != 0) value += char(data[i++]);
    ++i;
    setenv(list[which].c_str(), value.c_str(), 1);
    set[which] = true;
  }
  qx::pc::Settings s;
  bool ok = true;
  try {
    s = qx::pc::settings_from_environment();
  } catch (const std::invalid_argument& e) {
    ok = false;
    std::string message = e.what();
    bool named = false;
    for (std::size_t n = 0; n < list.size(); ++n)
      named = named || (set[n] && message.rfind(list[n] + " ", 0) == 0);
    if (!named) fail("message does not name a variable that was set:", message);
  }
  for (const auto& name : list) unsetenv(name.c_str());
  if (!ok) return 0;
  check(s, set[2]);
  for (auto& [letter, d] : s.drives)
    for (auto& f : d.folders) f = scratch();
  qx::pc::reset(s);
  return 0;
}
