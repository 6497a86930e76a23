// Test support for the dialogs (menus, busy box, messages, help viewer): a fresh machine with
// drive C on a temporary folder, the shared variables a program sets at start-up, the window
// stack prepared, keys from a key script, and the screen read back as pictures.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/capture.h"
#include "pc/console/cp437.h"
#include "pc/machine.h"
#include "qx/pc.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "support/testing.h"

namespace qx::testing {

// Attribute slots, all different, so that every cell tells which slot drew it.
inline constexpr Int kNormal = 0x07, kInverse = 0x70, kBright = 0x0F, kBox = 0x1F, kBoxKey = 0x30,
                     kBoxHigh = 0x1E, kMessage = 0x1B, kMessageAlt = 0x4F, kBlink = 0x8E;

// The legend of attribute pictures: one letter per slot.
inline const std::map<std::uint8_t, char> kLegend = {
    {kNormal, 'n'},  {kInverse, 'i'}, {kBright, 'b'},     {kBox, 'x'},   {kBoxKey, 'K'},
    {kBoxHigh, 'h'}, {kMessage, 'm'}, {kMessageAlt, 'M'}, {kBlink, 'B'},
};

inline Text ext(int scan) {
  return Text{'\0', char(scan)};
}

class DialogTest : public MachineTest {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s;
    s.drives['C'] = pc::DriveSpec{{dir_.path().string()}, false};
    return s;
  }

  void SetUp() override {
    MachineTest::SetUp();
    pc::use_key_script("");
    Shared& s = shared();
    s.VERSION = "3.0";
    s.KEY_ESC = "\x1b";
    s.KEY_ENTER = "\r";
    s.KEY_UP = ext(72);
    s.KEY_DOWN = ext(80);
    s.KEY_LEFT = ext(75);
    s.KEY_RIGHT = ext(77);
    s.KEY_HOME = ext(71);
    s.KEY_END = ext(79);
    s.KEY_PGUP = ext(73);
    s.KEY_PGDN = ext(81);
    s.KEY_CTRL_HOME = ext(119);
    s.KEY_CTRL_END = ext(117);
    s.KEY_CTRL_PGUP = ext(132);
    s.KEY_CTRL_PGDN = ext(118);
    s.KEY_F1 = ext(59);
    s.COLOUR_DISPLAY = 1;
    s.DOS_MAJOR = 5;
    s.ATTR_NORMAL = kNormal;
    s.ATTR_INVERSE = kInverse;
    s.ATTR_BRIGHT = kBright;
    s.ATTR_BOX = kBox;
    s.ATTR_BOX_KEY = kBoxKey;
    s.ATTR_BOX_HIGH = kBoxHigh;
    s.ATTR_MESSAGE = kMessage;
    s.ATTR_MESSAGE_ALT = kMessageAlt;
    s.ATTR_BLINK = kBlink;
    WINDOWS_INIT();
  }

  void TearDown() override { pc::use_key_script(""); }

  static void keys(std::string_view script) { pc::use_key_script(script); }
  static bool keys_done() { return pc::key_script_done(); }
  // ERROR_BEEP sounds two tones.
  static std::size_t beeps() { return pc::tones().size() / 2; }

  // Gives every cell of the screen its own character and attribute, hides the cursor and
  // returns the dump, so that any cell a dialog leaves changed shows.
  static std::string fill_screen() {
    for (int i = 0; i < 2000; ++i)
      pc::poke16(0xB800, std::uint16_t(2 * i), std::uint16_t((33 + i % 94) | ((1 + i / 94) << 8)));
    hide_cursor();
    return pc::screen_dump();
  }
  // A blank screen in the normal attribute, the cursor hidden.
  static std::string blank_screen() {
    for (int i = 0; i < 2000; ++i) pc::poke16(0xB800, std::uint16_t(2 * i), 0x0720);
    hide_cursor();
    return pc::screen_dump();
  }
  static void hide_cursor() {
    pc::Registers r;
    r.set_ah(0x01);
    r.cx = 0x2607;
    pc::interrupt(0x10, r);
  }

  // The whole screen as 25 UTF-8 lines, blanks at the ends cut.
  static std::string screen_picture() { return pc::render_text(pc::capture_screen(pc::machine())); }
  // The attributes of the whole screen, one legend letter a cell ('?' when not in it, '.' for
  // the normal attribute), dots at the ends of lines cut.
  static std::string attribute_picture() {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
      std::string line;
      for (int column = 1; column <= 80; ++column) {
        auto it = kLegend.find(pc::screen_attribute(row, column));
        line += it == kLegend.end() ? '?' : it->first == kNormal ? '.' : it->second;
      }
      line.erase(line.find_last_not_of('.') + 1);
      out += line + '\n';
    }
    return out;
  }
  // Characters of one row as UTF-8, from column `column`, `count` of them.
  static std::string row_text(int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += pc::cp437_utf8(pc::screen_char(row, c));
    return out;
  }

  void write_file(const std::string& name, const std::string& bytes) const {
    dir_.write_file(name, bytes);
  }

  TempDir dir_;
};

// One record of an error file: the 16-bit length, the text, blank filler up to 60 bytes.
inline std::string error_record(std::string_view text, int length = -1) {
  std::string r(60, ' ');
  const int n = length < 0 ? int(text.size()) : length;
  r[0] = char(n & 0xFF);
  r[1] = char((n >> 8) & 0xFF);
  r.replace(2, text.size(), text);
  return r.substr(0, 60);
}

// An error file with the given messages and empty records between them.
inline std::string error_file(const std::map<int, std::string>& messages, int last = 300) {
  std::string file;
  for (int n = 1; n <= last; ++n) {
    auto it = messages.find(n);
    file += error_record(it == messages.end() ? "" : it->second);
  }
  return file;
}

// One record of a help file: title, 22 body lines (line i shown on row i + 2), footer and
// the two links.
inline std::string help_record(std::string_view title, const std::map<int, std::string>& lines,
                               std::string_view footer, int previous, int next) {
  std::string r(1872, ' ');
  r.replace(0, std::min<std::size_t>(title.size(), 28), title.substr(0, 28));
  for (const auto& [row, text] : lines)
    r.replace(28 + std::size_t(row - 2) * 80, text.size(), text);
  r.replace(1788, footer.size(), footer);
  auto word = [&](std::size_t at, int v) {
    r[at] = char(v & 0xFF);
    r[at + 1] = char((v >> 8) & 0xFF);
  };
  word(1868, previous);
  word(1870, next);
  return r;
}

}  // namespace qx::testing
