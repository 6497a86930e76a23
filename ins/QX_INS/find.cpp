#include "ins/QX_INS/find.h"

#include <algorithm>
#include <cstdio>

#include "ins/QX_INS/dos_env.h"
#include "ins/QX_INS/library.h"
#include "qx/pc.h"
#include "rt/files.h"

namespace ins {

namespace {

constexpr const char* kFileName = "QX_RUN.EXE";

// Text on the screen through DOS (09h; a '$', which would end the string, through 02h).
void dos_print(const std::string& text) {
  const qx::pc::FarPtr area = qx::rt::transfer_area();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('$', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      std::string piece = text.substr(start, end - start) + '$';
      qx::pc::write_block(area.segment, area.offset, piece.data(), piece.size());
      qx::pc::Registers r;
      r.set_ah(0x09);
      r.ds = area.segment;
      r.dx = area.offset;
      qx::pc::interrupt(0x21, r);
    }
    if (end < text.size()) {
      qx::pc::Registers r;
      r.set_ah(0x02);
      r.set_dl('$');
      qx::pc::interrupt(0x21, r);
    }
    start = end + 1;
  }
}

// A line typed with DOS's line entry (0Ah: echo and its editing keys), without the CR.
std::string dos_read_line() {
  constexpr std::uint8_t kRoom = 66;  // a DOS directory of 64 characters, and room to see more
  const qx::pc::FarPtr area = qx::rt::transfer_area();
  qx::pc::poke8(area.segment, area.offset, kRoom);
  qx::pc::poke8(area.segment, std::uint16_t(area.offset + 1), 0);
  qx::pc::Registers r;
  r.set_ah(0x0A);
  r.ds = area.segment;
  r.dx = area.offset;
  qx::pc::interrupt(0x21, r);
  std::size_t n =
      std::min<std::size_t>(qx::pc::peek8(area.segment, std::uint16_t(area.offset + 1)), kRoom - 1);
  std::string line(n, '\0');
  qx::pc::read_block(area.segment, std::uint16_t(area.offset + 2), line.data(), n);
  return line;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A message the program ends with: on the screen, and on the standard error, which the terminal
// still shows once the program's screen is gone.
void fail(const std::string& message) {
  dos_print(message + "\r\n");
  std::fprintf(stderr, "qx_ins: %s\n", message.c_str());
}

}  // namespace

std::string library_in(const std::string& directory) {
  if (directory.empty() || directory == ".") return kFileName;
  const char last = directory.back();
  return directory + (last == '\\' || last == ':' ? "" : "\\") + kFileName;
}

std::vector<std::string> library_candidates(const std::string& dos_path) {
  std::vector<std::string> names{kFileName};
  std::size_t start = 0;
  while (start <= dos_path.size()) {
    std::size_t end = dos_path.find(';', start);
    if (end == std::string::npos) end = dos_path.size();
    std::string dir = dos_path.substr(start, end - start);
    while (!dir.empty() && dir.front() == ' ') dir.erase(dir.begin());
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (!dir.empty()) names.push_back(library_in(dir));
    start = end + 1;
  }
  return names;
}

bool bind_library() {
  for (const std::string& name : library_candidates(dos_variable("PATH").value_or(""))) {
    LoadResult r = try_library(name);
    if (r.outcome == LoadResult::Loaded) return true;
    if (r.outcome == LoadResult::Refused) {
      fail(r.message);
      return false;
    }
  }
  // Nothing of the library can be used yet: the question goes through DOS alone.
  dos_print(
      "QX_RUN.EXE was not found in the current directory or on the PATH.\r\n"
      "Type the directory that holds QX_RUN.EXE (Enter alone stops): ");
  std::string directory;
  try {
    directory = trimmed(dos_read_line());
  } catch (const qx::pc::ProgramExit&) {  // Ctrl+C at the question
    fail("Installation stopped: no directory was given for QX_RUN.EXE.");
    return false;
  }
  dos_print("\r\n");
  if (directory.empty()) {
    fail("Installation stopped: no directory was given for QX_RUN.EXE.");
    return false;
  }
  const std::string name = library_in(directory);
  LoadResult r = try_library(name);
  if (r.outcome == LoadResult::Loaded) return true;
  fail(r.outcome == LoadResult::Refused ? r.message
                                        : "Installation stopped: " + name + " was not found.");
  return false;
}

}  // namespace ins
