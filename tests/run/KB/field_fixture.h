// Test support for the field editor: a fresh machine whose shared variables hold what a program
// of the package puts there at start-up (key texts, character sets, attribute slots), a scripted
// keyboard that hands the editor one key at a time with its own shift state, and a look at the
// screen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "qx/pc.h"
#include "qx/shared.h"
#include "support/testing.h"

namespace qx::testing {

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
};

inline constexpr std::uint8_t kLeftShift = 0x02;

// A field-entry test: the keys of `script` reach the BIOS buffer one at a time, each with its
// own shift state, as a person would type them; a script that has run out ends the run (the
// BIOS throws pc::NoMoreKeys).
class FieldTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Queues keys: each character of `typed` as an ordinary key.
  void type(const Text& typed);
  void press(const Text& key, std::uint8_t shift = 0);
  void press_shifted(const Text& key) { press(key, kLeftShift); }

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
};

}  // namespace qx::testing
