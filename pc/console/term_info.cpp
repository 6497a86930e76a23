// terminfo, read once when the terminal console starts. curses.h and term.h define macros by
// the hundred (cursor_visible, tone...), so they stay inside this file.
#include "pc/console/term_info.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qx::pc::term {

namespace {

std::string terminfo_string(const std::string& name) {
  char* s = ::tigetstr(const_cast<char*>(name.c_str()));
  if (!s || s == reinterpret_cast<char*>(-1)) return {};
  // Padding ($<5>) is for terminals of another age; drop it.
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>')) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::vector<KeySequence> terminfo_keys() {
  std::vector<KeySequence> keys;
  auto add = [&](const std::string& cap, KeyName name, std::uint8_t mods) {
    std::string bytes = terminfo_string(cap);
    if (!bytes.empty()) keys.push_back({bytes, TermKey{name, 0, mods}});
  };
  const std::pair<const char*, KeyName> plain[] = {
      {"kcuu1", KeyName::Up},    {"kcud1", KeyName::Down}, {"kcub1", KeyName::Left},
      {"kcuf1", KeyName::Right}, {"khome", KeyName::Home}, {"kend", KeyName::End},
      {"kpp", KeyName::PgUp},    {"knp", KeyName::PgDn},   {"kich1", KeyName::Ins},
      {"kdch1", KeyName::Del},   {"kent", KeyName::Enter},
  };
  for (const auto& [cap, name] : plain) add(cap, name, 0);
  add("kcbt", KeyName::Tab, kModShift);
  // The modified forms: the bare name is Shift, suffixes 3 to 7 are xterm's parameter.
  const std::pair<const char*, KeyName> modified[] = {
      {"kUP", KeyName::Up},     {"kDN", KeyName::Down},  {"kLFT", KeyName::Left},
      {"kRIT", KeyName::Right}, {"kHOM", KeyName::Home}, {"kEND", KeyName::End},
      {"kPRV", KeyName::PgUp},  {"kNXT", KeyName::PgDn}, {"kIC", KeyName::Ins},
      {"kDC", KeyName::Del},
  };
  for (const auto& [cap, name] : modified) {
    add(cap, name, kModShift);
    for (int m = 3; m <= 7; ++m) add(std::string(cap) + char('0' + m), name, std::uint8_t(m - 1));
  }
  // kf1-kf12 alone, then twelve each with Shift, Ctrl, Ctrl+Shift and Alt, as xterm numbers
  // them. Entries in VT220 numbering (kf13 is CSI 25~: the Linux console, rxvt) go on from F10:
  // Shift gives F11-F22 from F1-F12 (kf13 is Shift+F3), Ctrl F23-F34, Ctrl+Shift F35-F44.
  auto fkey = [](int f) { return KeyName(int(KeyName::F1) + f - 1); };
  if (terminfo_string("kf13") == "\x1b[25~") {
    for (int n = 1; n <= 12; ++n) add("kf" + std::to_string(n), fkey(n), 0);
    for (int n = 13; n <= 22; ++n) add("kf" + std::to_string(n), fkey(n - 10), kModShift);
    for (int n = 23; n <= 34; ++n) add("kf" + std::to_string(n), fkey(n - 22), kModCtrl);
    for (int n = 35; n <= 44; ++n)
      add("kf" + std::to_string(n), fkey(n - 32), kModCtrl | kModShift);
    return keys;
  }
  const std::uint8_t fkey_mods[] = {0, kModShift, kModCtrl, kModCtrl | kModShift, kModAlt};
  for (int group = 0; group < 5; ++group)
    for (int f = 1; f <= 12; ++f)
      add("kf" + std::to_string(group * 12 + f), fkey(f), fkey_mods[group]);
  return keys;
}

}  // namespace

TermInfo learn_terminal(int fd) {
  TermInfo info;
  info.caps.colours = 8;
  int err = 0;
  if (::setupterm(nullptr, fd, &err) != OK) return info;
  // Everything is copied out, so the entry setupterm loaded goes when this returns: each call
  // loads a new one, and keeping the last would leak it.
  struct Loaded {
    ~Loaded() {
      if (cur_term) ::del_curterm(cur_term);
    }
  } loaded;
  info.known = true;
  int colours = ::tigetnum(const_cast<char*>("colors"));
  info.caps.colours = colours > 0 ? colours : 2;
  if (auto s = terminfo_string("civis"); !s.empty()) info.caps.hide_cursor = s;
  if (auto s = terminfo_string("cnorm"); !s.empty()) info.caps.show_cursor = s;
  info.caps.cursor_styles = !terminfo_string("Ss").empty();
  info.caps.cursor_style_reset = terminfo_string("Se");
  if (info.caps.cursor_style_reset.empty()) info.caps.cursor_style_reset = "\x1b[0 q";
  info.enter_screen = terminfo_string("smcup");
  info.leave_screen = terminfo_string("rmcup");
  if (auto s = terminfo_string("bel"); !s.empty()) info.beep = s;
  info.backspace_sends_bs = terminfo_string("kbs") == "\b";
  info.keys = terminfo_keys();
  // tmux under its default TERM=screen takes them too, and GNU screen passes over them.
  const char* term = std::getenv("TERM");
  std::string_view name = term ? term : "";
  info.xterm_modes = !terminfo_string("BE").empty() || !terminfo_string("kUP5").empty() ||
                     name.rfind("screen", 0) == 0 || name.rfind("tmux", 0) == 0;
  return info;
}

}  // namespace qx::pc::term
