// The web console's keyboard: make and break codes become the key words and shift bytes of a
// US enhanced keyboard, live, with the lock keys, typematic repeat, Alt with keypad digits and
// Ctrl+Break.
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios/bda.h"
#include "pc/console/web/pc_keyboard.h"
#include "pc/machine.h"
#include "support/testing.h"

namespace qx::pc::web {
namespace {

// Presses and releases scripted keys on the emulated keyboard and checks the result where a
// program would read it, in the BIOS data area: the ring buffer of key words, the shift, lock and
// light bytes, and the break flag. Most checks go through type(), which plays steps on a running
// clock and then empties the buffer; tests of timing or of leftover words call press, release and
// tick themselves. The buffer keeps its words until drained, so each expectation covers everything
// stored since the last drain. A key's second number separates keys sharing a scan code: 0x45 is
// Num Lock with 0 and Pause with 2.
constexpr ScanKey kLShift{0x2A, 0}, kRShift{0x36, 0}, kLCtrl{0x1D, 0}, kRCtrl{0x1D, 1},
    kLAlt{0x38, 0}, kRAlt{0x38, 1}, kCaps{0x3A, 0}, kNum{0x45, 0}, kPause{0x45, 2}, kA{0x1E, 0},
    kX{0x2D, 0}, kOne{0x02, 0}, kEnter{0x1C, 0}, kGreyUp{0x48, 1}, kPad8{0x48, 0},
    kPad1{0x4F, 0}, kPad3{0x51, 0}, kPad0{0x52, 0}, kF1{0x3B, 0}, kF11{0x57, 0},
    kGreyIns{0x52, 1}, kGreyEnter{0x1C, 1}, kGreySlash{0x35, 1}, kPrintScreen{0x37, 1};

std::uint8_t bda(std::uint16_t offset) {
  return machine().memory.read8(FarPtr{bda::kSegment, offset});
}

// The words in the BIOS buffer, as stored, emptying it.
std::vector<std::uint16_t> drain() {
  // Head and tail are offsets in the BIOS segment, and equal values mean an empty buffer. Words
  // are two bytes, so head moves by 2 and goes back to the start of the buffer on reaching its
  // end.
  Machine& m = machine();
  std::vector<std::uint16_t> words;
  auto head = m.memory.read16(bda::kSegment, bda::kKbdHead);
  auto tail = m.memory.read16(bda::kSegment, bda::kKbdTail);
  while (head != tail) {
    words.push_back(m.memory.read16(bda::kSegment, head));
    head = std::uint16_t(head + 2 >= bda::kKbdBufferEnd ? bda::kKbdBuffer : head + 2);
  }
  // Moving head up to tail is what removes the words; without it the next drain would return them
  // again.
  m.memory.write16(bda::kSegment, bda::kKbdHead, tail);
  return words;
}

// Each test gets its own keyboard and clock, so no held key or repeat passes from one test to the
// next through them.
class WebKeyboard : public qx::testing::MachineTest {
 protected:
  // '+' presses, '-' releases.
  struct Step {
    char action;
    ScanKey key;
  };
  // Returns all words waiting in the buffer, including any stored before these steps. It never
  // calls tick, so it does not drive the typematic repeat; a step list may leave keys held for the
  // next call.
  std::vector<std::uint16_t> type(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.action == '+')
        kb.press(machine(), s.key, t);
      else
        kb.release(machine(), s.key, t);
      t += 10;
    }
    return drain();
  }
  PcKeyboard kb;
  std::int64_t t = 1000;
};

TEST_F(WebKeyboard, KeyWordsOfKeysWithModifiersAndLocks) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::uint16_t> words;
  };
  // A word is the scan code in the high byte and the character in the low one: 1E61h is key 1Eh
  // with 'a'. Keys without a character have 00h there, and the grey arrow has E0h. With Alt held,
  // the keypad digits build a decimal number, 1, 13, then 130 = 82h, which is stored as 0082h; a
  // total of 0 stores nothing.
  const std::vector<Case> cases = {
      {"a", {{'+', kA}, {'-', kA}}, {0x1E61}},
      {"Shift+a", {{'+', kLShift}, {'+', kA}, {'-', kA}, {'-', kLShift}}, {0x1E41}},
      {"right Shift+1", {{'+', kRShift}, {'+', kOne}, {'-', kOne}, {'-', kRShift}}, {0x0221}},
      {"Ctrl+a (right Ctrl)", {{'+', kRCtrl}, {'+', kA}, {'-', kA}, {'-', kRCtrl}}, {0x1E01}},
      {"Alt+x (right Alt)", {{'+', kRAlt}, {'+', kX}, {'-', kX}, {'-', kRAlt}}, {0x2D00}},
      {"Ctrl+Enter", {{'+', kLCtrl}, {'+', kEnter}, {'-', kEnter}, {'-', kLCtrl}}, {0x1C0A}},
      {"grey Up, keypad 8 without Num Lock", {{'+', kGreyUp}, {'-', kGreyUp}, {'+', kPad8}, {'-', kPad8}},
       {0x48E0, 0x4800}},
      {"keypad 8 with Shift gives the digit", {{'+', kLShift}, {'+', kPad8}, {'-', kPad8}, {'-', kLShift}},
       {0x4838}},
      {"grey Enter and grey /", {{'+', kGreyEnter}, {'-', kGreyEnter}, {'+', kGreySlash}, {'-', kGreySlash}},
       {0xE00D, 0xE02F}},
      {"F1, Shift+F1, F11", {{'+', kF1}, {'-', kF1}, {'+', kLShift}, {'+', kF1}, {'-', kF1}, {'-', kLShift},
        {'+', kF11}, {'-', kF11}},
       {0x3B00, 0x5400, 0x8500}},
      {"Alt+1 on the row, not the keypad", {{'+', kLAlt}, {'+', kOne}, {'-', kOne}, {'-', kLAlt}}, {0x7800}},
      {"Alt with keypad 1 3 0 is character 130", {{'+', kLAlt}, {'+', kPad1}, {'-', kPad1}, {'+', kPad3},
        {'-', kPad3}, {'+', kPad0}, {'-', kPad0}, {'-', kLAlt}},
       {0x0082}},
      {"Alt with keypad 0 alone gives nothing", {{'+', kLAlt}, {'+', kPad0}, {'-', kPad0}, {'-', kLAlt}}, {}},
      {"Print Screen gives no key word", {{'+', kPrintScreen}, {'-', kPrintScreen}}, {}},
      {"modifiers alone give no key word", {{'+', kLShift}, {'+', kLCtrl}, {'-', kLCtrl}, {'-', kLShift}}, {}},
  };
  // All cases share one keyboard, so each must let go of what it pressed, or a held modifier would
  // change the words of the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(type(c.steps), c.words);
    EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0) << "all released";
  }
}

TEST_F(WebKeyboard, ShiftBytesFollowTheKeysHeldNow) {
  struct Case {
    ScanKey key;
    std::uint8_t flags1, flags2, flags3;  // 0040:0017 low half, 0040:0018 low bits, 0040:0096
  };
  // The first byte tells the two Shifts apart but not the two Ctrls or Alts. Either Ctrl gives 04h
  // there; the left one adds 01h in the second byte, the right one 04h in the third.
  const Case cases[] = {
      {kLShift, 0x02, 0x00, 0x00}, {kRShift, 0x01, 0x00, 0x00}, {kLCtrl, 0x04, 0x01, 0x00},
      {kRCtrl, 0x04, 0x00, 0x04},  {kLAlt, 0x08, 0x02, 0x00},   {kRAlt, 0x08, 0x00, 0x08},
  };
  for (const Case& c : cases) {
    kb.press(machine(), c.key, t);
    EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, c.flags1) << int(c.key.code);
    EXPECT_EQ(bda(bda::kShiftFlags2) & 0x03, c.flags2) << int(c.key.code);
    EXPECT_EQ(bda(0x96) & 0x0C, c.flags3) << int(c.key.code);
    kb.release(machine(), c.key, t);
    EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0);
    EXPECT_EQ(bda(bda::kShiftFlags2) & 0x03, 0);
    EXPECT_EQ(bda(0x96) & 0x0C, 0);
  }
  // Both Shifts, then one let go: the other still holds.
  kb.press(machine(), kLShift, t);
  kb.press(machine(), kRShift, t);
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0x03);
  kb.release(machine(), kLShift, t);
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0x01);
  // The right Shift alone must still make a capital, so the word is 1E41h and not 1E61h.
  EXPECT_EQ(type({{'+', kA}, {'-', kA}}), std::vector<std::uint16_t>{0x1E41});
  kb.release(machine(), kRShift, t);
  // A key word stored while the right Ctrl is held leaves the shift bytes saying so.
  kb.press(machine(), kRCtrl, t);
  type({{'+', kA}, {'-', kA}});
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0x04);
  EXPECT_EQ(bda(bda::kShiftFlags2) & 0x03, 0x00);
  EXPECT_EQ(bda(0x96) & 0x0C, 0x04);
}

TEST_F(WebKeyboard, LockKeysToggleTheirStateTheLightsAndTheKeys) {
  type({{'+', kCaps}});
  EXPECT_EQ(bda(bda::kShiftFlags2) & 0x40, 0x40) << "Caps Lock held";
  type({{'-', kCaps}});
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x40, 0x40);
  EXPECT_EQ(bda(0x97) & 0x07, 0x04) << "Caps Lock light";
  // Caps Lock swaps the case of letters, so Shift brings back the small one (61h), while the digit
  // 1 stays 31h.
  EXPECT_EQ(type({{'+', kA}, {'-', kA}, {'+', kLShift}, {'+', kA}, {'-', kA}, {'-', kLShift}, {'+', kOne},
                  {'-', kOne}}),
            (std::vector<std::uint16_t>{0x1E41, 0x1E61, 0x0231}));
  type({{'+', kNum}, {'-', kNum}});
  // Both lights are on: 04h for Caps Lock and 02h for Num Lock.
  EXPECT_EQ(bda(0x97) & 0x07, 0x06);
  // Shift reverses Num Lock on the keypad: 38h is the digit 8, and 00h the arrow again.
  EXPECT_EQ(type({{'+', kPad8}, {'-', kPad8}, {'+', kLShift}, {'+', kPad8}, {'-', kPad8}, {'-', kLShift}}),
            (std::vector<std::uint16_t>{0x4838, 0x4800}));
  type({{'+', kCaps}, {'-', kCaps}, {'+', kNum}, {'-', kNum}});
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x60, 0);
  // A state the program set is the one the key toggles.
  machine().memory.write8(FarPtr{bda::kSegment, bda::kShiftFlags1}, 0x40);
  // The keyboard last left Caps Lock off, so toggling a private copy would end with 40h set;
  // toggling the byte in memory ends with it clear.
  type({{'+', kCaps}, {'-', kCaps}});
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x40, 0);
  // Insert toggles its state and is a key too.
  EXPECT_EQ(type({{'+', kGreyIns}, {'-', kGreyIns}}), std::vector<std::uint16_t>{0x52E0});
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x80, 0x80);
}

TEST_F(WebKeyboard, CtrlBreakEmptiesTheBufferAndSetsTheBreakFlag) {
  type({{'+', kA}, {'-', kA}});
  // Pressed directly because type() would drain the word. This 1E61h must be gone after
  // Ctrl+Break, leaving only 0000h.
  kb.press(machine(), kA, t);
  kb.release(machine(), kA, t);
  kb.press(machine(), kLCtrl, t);
  kb.press(machine(), kPause, t);
  EXPECT_EQ(drain(), std::vector<std::uint16_t>{0x0000});
  EXPECT_EQ(bda(bda::kBreakFlag) & 0x80, 0x80);
  kb.release(machine(), kPause, t);
  kb.release(machine(), kLCtrl, t);
  // Pause alone stores nothing.
  EXPECT_TRUE(type({{'+', kPause}, {'-', kPause}}).empty());
}

TEST_F(WebKeyboard, TheLastKeyHeldRepeatsWithTheShiftStateOfEachRepeat) {
  Machine& m = machine();
  // Starting at time 0 makes the first deadline equal to the delay itself.
  kb.press(m, kA, 0);
  EXPECT_EQ(kb.deadline_ms(), PcKeyboard::kRepeatDelayMs);
  kb.tick(m, PcKeyboard::kRepeatDelayMs - 1);
  // The one word comes from the press, not from a repeat.
  EXPECT_EQ(drain().size(), 1u) << "no repeat before the delay";
  kb.tick(m, PcKeyboard::kRepeatDelayMs);
  // One millisecond short of the second repeat, so only the tick before it stores a word.
  kb.tick(m, PcKeyboard::kRepeatDelayMs + PcKeyboard::kRepeatPeriodMs - 1);
  EXPECT_EQ(drain(), std::vector<std::uint16_t>{0x1E61});
  // Shift pressed while a is held: the next repeats are capitals; Shift itself never repeats.
  std::int64_t at = PcKeyboard::kRepeatDelayMs + PcKeyboard::kRepeatPeriodMs;
  // Shift goes down 5 ms before the repeat falls due and must neither stop it nor take it over.
  kb.press(m, kLShift, at - 5);
  kb.tick(m, at);
  EXPECT_EQ(drain(), std::vector<std::uint16_t>{0x1E41});
  // Another key pressed takes the repeat over; releasing it ends the repeat.
  kb.press(m, kX, at + 1);
  EXPECT_EQ(drain(), std::vector<std::uint16_t>{0x2D58});
  kb.release(m, kX, at + 2);
  // The a key was never released, yet letting go of x does not hand the repeat back to it.
  EXPECT_FALSE(kb.deadline_ms());
  kb.tick(m, at + 5000);
  EXPECT_TRUE(drain().empty());
  // A program that kept the console waiting for seconds gets one repeat, not dozens.
  kb.press(m, kOne, 10000);
  // Drops the word of the press itself, so the count below is of repeats alone.
  drain();
  kb.tick(m, 20000);
  // A tick 1 ms after the late one must add nothing: the missed periods are not made up.
  kb.tick(m, 20001);
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(WebKeyboard, ReleasingAllLetsGoOfEverythingWithoutAKey) {
  Machine& m = machine();
  kb.press(m, kLAlt, t);
  kb.press(m, kPad1, t);  // a character half composed
  kb.press(m, kLShift, t);
  // The 1 typed so far must be dropped along with the keys; otherwise the late release of Alt
  // below could store it as a character.
  kb.release_all(m);
  EXPECT_EQ(bda(bda::kShiftFlags1) & 0x0F, 0);
  EXPECT_EQ(bda(bda::kAltKeypad), 0);
  EXPECT_FALSE(kb.deadline_ms());
  kb.release(m, kLAlt, t);
  EXPECT_TRUE(drain().empty());
}

}  // namespace
}  // namespace qx::pc::web
