// A program run as the package's programs make one: a fresh machine with drive C: over a folder
// that holds the package's error and help files, the start-up duties of a program done through
// the library's exports, keys from a key script, and a resident keyboard hook that keeps the
// screen as it stood each time the program took a key. Only the public headers are used.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/files.h"
#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace qx::acceptance {

namespace pc = qx::pc;

inline Text ext(int scan) {
  return Text{'\0', char(scan)};
}
// A name or path as DOS takes it from the DOS services: ended by character 0.
inline Text dos_name(std::string_view s) {
  return Text(s) + '\0';
}

// The package's two colour schemes, entries 1 to 38, and the entry each attribute slot takes.
inline constexpr std::array<Int, 38> kColourList = {
    16, 17,  18, 19,  20,  21, 22,  23,  24,  25,  26,  27,  28,  29, 30, 31, 79,  113, 33,
    49, 124, 95, 126, 112, 31, 137, 138, 139, 156, 127, 142, 143, 48, 63, 15, 111, 191, 110};
inline constexpr std::array<Int, 38> kMonochromeList = {
    7,   7,   7,   7,   7,   7,   7,   7,   15,  15,  15,  15,  15,  15, 15, 15,  112, 112, 112,
    112, 112, 112, 112, 112, 143, 143, 143, 143, 143, 143, 143, 143, 7,  15, 112, 112, 143, 112};
struct SlotEntry {
  Int Shared::*slot;
  int entry;
};
inline constexpr SlotEntry kSlotEntries[] = {
    {&Shared::ATTR_NORMAL, 8},  {&Shared::ATTR_INVERSE, 24},    {&Shared::ATTR_BRIGHT, 16},
    {&Shared::ATTR_FIELD, 8},   {&Shared::ATTR_FIELD_EDIT, 24}, {&Shared::ATTR_FIELD_DONE, 16},
    {&Shared::ATTR_BOX, 33},    {&Shared::ATTR_BOX_KEY, 35},    {&Shared::ATTR_BOX_HIGH, 34},
    {&Shared::ATTR_AUX_A, 19},  {&Shared::ATTR_AUX_B, 18},      {&Shared::ATTR_AUX_C, 20},
    {&Shared::ATTR_STATUS, 13}, {&Shared::ATTR_MESSAGE, 38},    {&Shared::ATTR_MESSAGE_ALT, 17},
    {&Shared::ATTR_BLINK, 37},
};

// The screen at one moment: the dump, and every row's characters and attributes as bytes.
struct Screen {
  std::string dump;
  std::array<std::string, 25> text;
  std::array<std::string, 25> attributes;

  static Screen now() {
    Screen s;
    s.dump = pc::screen_dump();
    for (int row = 1; row <= 25; ++row) {
      s.text[row - 1] = pc::screen_row(row);
      for (int column = 1; column <= 80; ++column)
        s.attributes[row - 1] += char(pc::screen_attribute(row, column));
    }
    return s;
  }
  // Characters of a row from a column on.
  std::string at(int row, int column, int count) const {
    return text[row - 1].substr(column - 1, count);
  }
  std::uint8_t attribute(int row, int column) const {
    return std::uint8_t(attributes[row - 1][column - 1]);
  }
  // True when count cells from (row, column) all have the attribute.
  bool all_in(int row, int column, int count, Int attribute) const {
    for (int c = column; c < column + count; ++c)
      if (this->attribute(row, c) != std::uint8_t(attribute)) return false;
    return true;
  }
  // Characters and attributes of every cell, without the cursor.
  bool same_cells(const Screen& other) const {
    return text == other.text && attributes == other.attributes;
  }
};

// A resident hook on an interrupt, as a program could install one: before each call that
// `when` picks it keeps the screen, and runs `also`; then it hands the call on to the handler
// that was there before.
class InterruptWatch {
 public:
  InterruptWatch(std::uint8_t vector, std::function<bool(const pc::Registers&)> when,
                 std::function<void()> also = {})
      : vector_(vector), old_(pc::get_vector(vector)), when_(std::move(when)), also_(also) {
    const pc::FarPtr entry = pc::allocate_rom_entry();
    pc::install_native(entry, [this](pc::Registers& r) {
      if (when_(r)) {
        screens_.push_back(Screen::now());
        if (also_) also_();
      }
      pc::far_call(old_, r);
    });
    pc::set_vector(vector_, entry);
  }
  ~InterruptWatch() { pc::set_vector(vector_, old_); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The screen as it stood at picked call i (from 0).
  const Screen& at_key(std::size_t i) const { return screens_.at(i); }
  std::size_t keys() const { return screens_.size(); }
  const std::vector<Screen>& screens() const { return screens_; }
  void clear() { screens_.clear(); }

 private:
  std::uint8_t vector_;
  pc::FarPtr old_;
  std::function<bool(const pc::Registers&)> when_;
  std::function<void()> also_;
  std::vector<Screen> screens_;
};

// The screen each time the program takes a key (int 16h functions 00h and 10h).
class KeyWatch : public InterruptWatch {
 public:
  explicit KeyWatch(std::function<void()> also = {})
      : InterruptWatch(
            0x16, [](const pc::Registers& r) { return r.ah() == 0x00 || r.ah() == 0x10; },
            std::move(also)) {}
};

class ProgramRun : public qx::testing::MachineTest {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s;
    s.drives['C'] = pc::DriveSpec{{drive_c_.path().string()}, false};
    return s;
  }

  void SetUp() override {
    for (const char* name : {"QX_ERR.FIL", "QX_HLP.hlp"})
      std::filesystem::copy_file(std::filesystem::path(QX_BINARY_DIR "/data/") / name,
                                 drive_c_.path() / name);
    MachineTest::SetUp();
    pc::use_key_script("");
  }
  void TearDown() override { pc::use_key_script(""); }

  // What a program does before its first screen, field or file call.
  static void start_up() {
    Shared& s = shared();
    set_start_up_values(s);
    s.DATAVEX_ON = 0;
    pc::Registers r;
    r.set_ah(0x30);  // DOS version: major in AL
    pc::interrupt(0x21, r);
    s.DOS_MAJOR = r.al();
    s.IDLE_ON = 0;
    s.IDLE_MINUTES = "";
    s.IDLE_START = Single(pc::seconds_since_midnight());
    // Bits 4 and 5 of the equipment word both set: the 80-column monochrome adapter.
    const bool mono = (pc::peek16(0x0040, 0x0010) & 0x30) == 0x30;
    s.COLOUR_DISPLAY = mono ? 0 : 1;
    const auto& list = mono ? kMonochromeList : kColourList;
    for (int i = 1; i <= 38; ++i) s.COLOUR_TABLE[i] = list[std::size_t(i - 1)];
    for (const SlotEntry& e : kSlotEntries) s.*e.slot = s.COLOUR_TABLE[e.entry];
    Int video = mono ? Int(0xB000) : Int(-1);  // colour: write without the retrace wait
    call(26, video);
    // The window stack in the memory the resident companion lends, when it is there.
    Int function = 0, lent = 0;
    call(8, function, lent);
    if (function == 1) {
      call(30);
    } else {
      Int attribute = 0, size = 0, status = -1;
      call(29, attribute, size, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(size, lent - 40);
    }
  }

  // The program's own screen: every cell differs from its neighbours, so that a restore that
  // is off by a cell, a row or an attribute shows. The cursor is hidden, as dialogs leave it.
  static void draw_background() {
    Int page = 0;
    for (Int row = 1; row <= 25; ++row) {
      Text line;
      for (int column = 1; column <= 80; ++column) line += char(33 + (row * 7 + column) % 90);
      Int column = 1, attribute = row % 2 ? shared().ATTR_NORMAL : shared().ATTR_STATUS;
      call(22, page, line, row, column, attribute);
    }
    pc::Registers r;
    r.set_ah(0x01);
    r.cx = 0x2607;
    pc::interrupt(0x10, r);
  }

  static void keys(std::string_view script) { pc::use_key_script(script); }
  // ERROR_BEEP sounds two tones.
  static std::size_t beeps() { return pc::tones().size() / 2; }

  const std::filesystem::path& drive_c() const { return drive_c_.path(); }

  qx::testing::TempDir drive_c_;
};

// The decorated message a message box shows on row 13, from its first "***" to its last.
inline std::string message_line(const Screen& screen) {
  const std::string& row = screen.text[12];
  const auto first = row.find("***"), last = row.rfind("***");
  if (first == std::string::npos || last == first) return "";
  return row.substr(first, last + 3 - first);
}

// The run-time error a failing operation raises (0 when it does not fail).
inline int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A program's error handler: the message number MAP_ERROR gives, and the box SHOW_MESSAGE
// showed (the screen when it took the key that dismissed it). The screen must come back.
struct Reported {
  Int message = 0;
  Screen box;
  std::string buf128_while_shown;
};
inline Reported report(int error, const Text& name) {
  Reported out;
  const Screen before = Screen::now();
  KeyWatch watch([&] { out.buf128_while_shown = shared().BUF128; });
  shared().BUF128 = "left over";
  pc::use_key_script("Enter");
  Int number = Int(error);
  Text name_arg = name;
  call(4, number, name_arg);
  out.message = number;
  Text insert = name;
  call(5, number, insert);
  EXPECT_TRUE(pc::key_script_done()) << error;
  EXPECT_EQ(insert, "") << error;
  EXPECT_EQ(shared().BUF128, Text(128, '\0')) << error;
  EXPECT_TRUE(Screen::now().same_cells(before)) << error << "\n" << pc::screen_dump();
  if (watch.keys() == 1) out.box = watch.at_key(0);
  EXPECT_EQ(watch.keys(), 1u) << error;
  return out;
}

}  // namespace qx::acceptance
