// Test support for the field editor: a fresh machine whose shared variables hold what a program
// of the package puts there at start-up (key texts, character sets, attribute slots), a scripted
// keyboard that hands the editor one key at a time with its own shift state, and a look at the
// screen.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "qx/pc.h"
#include "qx/shared.h"
#include "support/testing.h"

namespace qx::testing {

// Named key texts of a program, for expected results.
Text named_key(std::string_view name);

// Key texts written in the script notation of FieldTest::keys, joined.
Text key_texts(std::string_view script);

// Two-character key texts as the key wait returns them.
inline Text ext(int scan) {
  return Text{'\0', static_cast<char>(scan)};
}

// Fills the shared variables a program sets at start-up.
void fill_program_shared(bool colour = true);

// The BIOS key word of a key text: a character, or character 0 and a scan code.
std::uint16_t key_word(const Text& key);

struct ScriptKey {
  Text key;                // the key text
  std::uint8_t shift = 0;  // the shift byte while the key is down (bit 0/1: right/left Shift)
  std::uint16_t word = 0;  // the BIOS key word when it is not the key text's own
};

inline constexpr std::uint8_t kLeftShift = 0x02;

// One entry: the arguments, the keys, and what EDIT_FIELD should hand back.
struct EditCase {
  const char* name;
  const char* value;
  const char* layout;
  const char* options;
  const char* exits;  // in the script notation of FieldTest::keys
  Int position;
  const char* script;
  const char* want_value;
  const char* want_exit;
  Int want_position;
  int want_beeps;
};

// A field-entry test: the keys of `script` reach the BIOS buffer one at a time, each with its
// own shift state, as a person would type them; a script that has run out ends the run (the
// BIOS throws pc::NoMoreKeys).
class FieldTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new program run on the same console: fresh machine, shared variables, empty script.
  void fresh_run();

  // Queues keys written as a script: ordinary characters as themselves, named keys in braces
  // ({ESC} {ENTER} {BS} {INS} {DEL} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {CL} {CR} for
  // Ctrl+Left/Right, {F1}), "S-" before a name for Shift ({S-DEL}), {S-PAD0} for Shift with the
  // keypad's Ins key giving "0".
  void keys(std::string_view script);
  void press(const Text& key, std::uint8_t shift = 0, std::uint16_t word = 0);

  // What EDIT_FIELD handed back.
  struct Entry {
    Text value;
    Text layout;
    Text options;
    Text exit;
    Int position = 0;
  };
  Entry edit(Text value, Text layout, Text options, Text exits, Int position = 1);

  // Runs each case in a program run of its own and checks value, exit key, position, beeps,
  // and that the entry took every key of its script.
  void run_cases(std::span<const EditCase> cases);

  // Whether the script ran out while the editor waited for a key (the entry is then cut off
  // in the middle, with the field still shown as it is being edited).
  bool edit_until_keys_run_out(Text value, Text layout, Text options, Text exits = "",
                               Int position = 1);

  // The characters of row `row` from `column` on, `count` of them, on page 0 of B800h.
  std::string screen_text(int row, int column, int count) const;
  std::uint8_t attribute_at(int row, int column) const;
  // The cursor of page 0 as the BIOS keeps it (1-based), and whether its shape shows it.
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const;
  int cursor_first_line() const;

  std::size_t beeps() const;
  std::size_t keys_left() const { return script_.size(); }

  std::deque<ScriptKey> script_;
  bool end_with_script_ = true;  // false: polls without a key just find none (time-out tests)
};

}  // namespace qx::testing
