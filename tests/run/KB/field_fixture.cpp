/*
 * Drives the field editor from a queue of scripted keys and reads the result back from emulated
 * memory. Scripts become ScriptKey entries in script_, and the console moves them to the BIOS
 * keyboard buffer while EDIT_FIELD waits. The console holds references to the fixture's queue and
 * end flag, so it must be removed before the fixture goes. A run resets the machine, refills the
 * shared variables, queues keys and only then calls the editor; screen, cursor and beeps are read
 * afterwards.
 */
#include "field_fixture.h"

#include <memory>
#include <stdexcept>

#include "pc/bios/bda.h"
#include "pc/machine.h"
#include "qx/routines/field.h"

namespace qx::testing {

namespace {

// Hands the script's keys to the BIOS buffer one at a time: the next key goes in only when the
// buffer is empty, with its own shift byte, so the key wait sees each key with its shift state.
class ScriptConsole : public pc::Console {
 public:
  // Both arguments are kept as references, so keys queued or a flag changed after SetUp still take
  // effect.
  ScriptConsole(std::deque<ScriptKey>& script, const bool& end_with_script)
      : script_(script), end_with_script_(end_with_script) {}
  void idle(pc::Machine& m, int) override {
    if (!feed(m) && end_with_script_) throw pc::NoMoreKeys();
  }
  bool wait_for_key(pc::Machine& m) override { return feed(m); }
  void tone(pc::Machine&, double, double) override {}
  void status(pc::Machine&, const char*) override {}

 private:
  // Returns true when a key is waiting or was just pushed, and false only when the buffer and the
  // script are both empty.
  bool feed(pc::Machine& m) {
    if (!m.keyboard.buffer_empty(m)) return true;
    if (script_.empty()) return false;
    ScriptKey k = script_.front();
    script_.pop_front();
    // A nonzero word wins over the key text: Shift with keypad Ins carries 0x5230, which
    // key_word("0") could not give.
    m.keyboard.push_key(m, k.word != 0 ? k.word : key_word(k.key), k.shift);
    return true;
  }
  std::deque<ScriptKey>& script_;
  const bool& end_with_script_;
};

}  // namespace

// Character 0 with scan 82 gives 0x5200, and "A" gives 0x0041 with no scan code. The casts to
// uint8_t keep characters from 0x80 up from being sign-extended.
std::uint16_t key_word(const Text& key) {
  if (key.size() == 2 && key[0] == '\0')
    return static_cast<std::uint16_t>(std::uint8_t(key[1]) << 8);
  return key.empty() ? 0 : std::uint8_t(key[0]);
}

void fill_program_shared(bool colour) {
  Shared& s = shared();
  set_start_up_values(s);
  s.COLOUR_DISPLAY = colour ? 1 : 0;
  s.ATTR_NORMAL = 0x07;
  s.ATTR_INVERSE = 0x70;
  s.ATTR_BRIGHT = 0x0F;
  s.ATTR_FIELD = 0x1F;
  s.ATTR_FIELD_EDIT = 0;  // the editor fills its two slots when they are 0
  s.ATTR_FIELD_DONE = 0;
  s.DOS_MAJOR = 5;
}

void FieldTest::SetUp() {
  MachineTest::SetUp();
  fill_program_shared();
  pc::machine().set_console(std::make_unique<ScriptConsole>(script_, end_with_script_));
}

// The console refers to members of this fixture, so it must not outlive them.
void FieldTest::TearDown() {
  pc::machine().set_console(nullptr);
}

Text named_key(std::string_view name) {
  static const std::pair<std::string_view, int> kScans[] = {
      {"INS", 82},   {"DEL", 83},  {"UP", 72},  {"DOWN", 80}, {"LEFT", 75},
      {"RIGHT", 77}, {"HOME", 71}, {"END", 79}, {"CL", 115},  {"CR", 116},
      {"F1", 59},    {"PGUP", 73}, {"PGDN", 81}};
  if (name == "ESC") return "\x1B";
  if (name == "ENTER") return "\r";
  if (name == "BS") return "\b";
  for (auto& [n, scan] : kScans)
    if (n == name) return ext(scan);
  throw std::invalid_argument("no key named " + std::string(name));
}

// {UP}a becomes three characters: 0, 72 and "a". Shift names such as {S-DEL} are not understood
// here and make named_key throw.
Text key_texts(std::string_view script) {
  Text out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      out += script[i];
      continue;
    }
    std::size_t close = script.find('}', i);
    out += named_key(script.substr(i + 1, close - i - 1));
    i = close;
  }
  return out;
}

// The script is emptied in place, so the console's reference stays good. end_with_script_ keeps
// its value.
void FieldTest::fresh_run() {
  pc::reset(machine_settings());
  fill_program_shared();
  script_.clear();
}

void FieldTest::keys(std::string_view script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      press(Text(1, script[i]));
      continue;
    }
    std::size_t close = script.find('}', i);
    std::string_view name = script.substr(i + 1, close - i - 1);
    i = close;
    // Must come before the general "S-" branch, where named_key would throw on "PAD0".
    if (name == "S-PAD0")
      press("0", kLeftShift, 0x5230);
    else if (name.substr(0, 2) == "S-")
      press(named_key(name.substr(2)), kLeftShift);
    else
      press(named_key(name));
  }
}

void FieldTest::press(const Text& key, std::uint8_t shift, std::uint16_t word) {
  script_.push_back({key, shift, word});
}

// EDIT_FIELD changes its arguments in place, so the by-value parameters double as results: exits
// goes in as the list of ending keys and comes back as the key that ended the entry.
FieldTest::Entry FieldTest::edit(Text value, Text layout, Text options, Text exits, Int position) {
  EDIT_FIELD(value, layout, options, exits, position);
  return Entry{value, layout, options, exits, position};
}

void FieldTest::run_cases(std::span<const EditCase> cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to precede keys(), because it clears the script.
    fresh_run();
    keys(c.script);
    Entry e = edit(c.value, c.layout, c.options, key_texts(c.exits), c.position);
    EXPECT_EQ(e.value, c.want_value);
    EXPECT_EQ(e.exit, key_texts(c.want_exit));
    EXPECT_EQ(e.position, c.want_position);
    EXPECT_EQ(beeps(), std::size_t(c.want_beeps));
    EXPECT_EQ(keys_left(), 0u);
  }
}

bool FieldTest::edit_until_keys_run_out(Text value, Text layout, Text options, Text exits,
                                        Int position) {
  try {
    EDIT_FIELD(value, layout, options, exits, position);
  } catch (const pc::NoMoreKeys&) {
    return true;
  }
  return false;
}

// A cell is two bytes, character then attribute, and a row is 160 bytes: row 2, column 5 starts at
// 168. A count that passes column 80 reads on into the next row.
std::string FieldTest::screen_text(int row, int column, int count) const {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += static_cast<char>(
        pc::peek8(pc::bda::kColourVideoSegment,
                  static_cast<std::uint16_t>((row - 1) * 160 + (column - 1 + i) * 2)));
  return out;
}

std::uint8_t FieldTest::attribute_at(int row, int column) const {
  return pc::peek8(pc::bda::kColourVideoSegment,
                   static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2 + 1));
}

int FieldTest::cursor_row() const {
  return pc::peek8(pc::bda::kSegment, pc::bda::kCursorPos + 1) + 1;
}
int FieldTest::cursor_column() const {
  return pc::peek8(pc::bda::kSegment, pc::bda::kCursorPos) + 1;
}
// The high byte of the shape word holds the first scan line in bits 0 to 4; bit 5 hides the
// cursor.
int FieldTest::cursor_first_line() const {
  return pc::peek8(pc::bda::kSegment, pc::bda::kCursorShape + 1) & 0x1F;
}
bool FieldTest::cursor_visible() const {
  return (pc::peek8(pc::bda::kSegment, pc::bda::kCursorShape + 1) & 0x20) == 0;
}

// Counts only 900 Hz tones; other sounds are ignored.
std::size_t FieldTest::beeps() const {
  std::size_t n = 0;
  for (const pc::Tone& t : pc::machine().speaker.tones())
    if (t.frequency_hz == 900) ++n;
  return n;
}

}  // namespace qx::testing
