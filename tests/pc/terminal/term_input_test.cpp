// The input decoder on byte strings: terminal sequences to BIOS key words and shift bytes, the
// wait that tells Esc from a sequence, bracketed paste, chords, and input it must survive.
#include "pc/console/term_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/console/term_info.h"

namespace qx::pc::term {
namespace {

using Kind = InputEvent::Kind;

InputEvent K(std::uint16_t word, std::uint8_t shift = 0) {
  return InputEvent{Kind::Key, KeyPress{word, shift}, 0};
}
constexpr std::uint8_t S = keys::kShiftStateLeftShift, C = keys::kShiftStateCtrl,
                       A = keys::kShiftStateAlt;

std::string show(const std::vector<InputEvent>& events) {
  std::string s;
  for (const auto& e : events) {
    char buf[40];
    if (e.kind == Kind::Key)
      std::snprintf(buf, sizeof buf, "[%04X/%02X]", e.key.word, e.key.shift);
    else
      std::snprintf(buf, sizeof buf, "[event %d %c]", int(e.kind), e.drive ? e.drive : '-');
    s += buf;
  }
  return s;
}

std::string printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    char buf[8];
    if (c < 0x20 || c >= 0x7F)
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
    else
      std::snprintf(buf, sizeof buf, "%c", c);
    s += buf;
  }
  return s;
}

// All bytes arrive at once, then the wait for a lone Esc runs out.
std::vector<InputEvent> decode(const std::string& bytes, InputDecoder decoder = InputDecoder{}) {
  std::vector<InputEvent> out;
  decoder.feed(bytes, 0, out);
  decoder.expire(1000, out);
  return out;
}

struct Case {
  std::string bytes;
  std::vector<InputEvent> want;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(show(c.want), show(decode(c.bytes))) << "bytes " << printable(c.bytes);
}

// The cursor and editing keys are the grey ones: E0h in the low byte, the same word with Shift.
TEST(TermInput, CursorAndEditingKeysWithModifiers) {
  check({
      {"\x1b[A", {K(0x48E0)}},       {"\x1bOA", {K(0x48E0)}},
      {"\x1b[B", {K(0x50E0)}},       {"\x1b[D", {K(0x4BE0)}},
      {"\x1b[1;2A", {K(0x48E0, S)}}, {"\x1b[1;5A", {K(0x8DE0, C)}},
      {"\x1b[1;3A", {K(0x9800, A)}}, {"\x1b[1;5C", {K(0x74E0, C)}},
      {"\x1b[1;5D", {K(0x73E0, C)}}, {"\x1b[1;6D", {K(0x73E0, C | S)}},
      {"\x1b[1;3D", {K(0x9B00, A)}}, {"\x1b[H", {K(0x47E0)}},
      {"\x1bOH", {K(0x47E0)}},       {"\x1b[1~", {K(0x47E0)}},
      {"\x1b[7~", {K(0x47E0)}},      {"\x1b[1;5H", {K(0x77E0, C)}},
      {"\x1b[1;2H", {K(0x47E0, S)}}, {"\x1b[F", {K(0x4FE0)}},
      {"\x1bOF", {K(0x4FE0)}},       {"\x1b[4~", {K(0x4FE0)}},
      {"\x1b[1;5F", {K(0x75E0, C)}}, {"\x1b[1;2F", {K(0x4FE0, S)}},
      {"\x1b[5~", {K(0x49E0)}},      {"\x1b[5;5~", {K(0x84E0, C)}},
      {"\x1b[6~", {K(0x51E0)}},      {"\x1b[6;5~", {K(0x76E0, C)}},
      {"\x1b[6;3~", {K(0xA100, A)}}, {"\x1b[2~", {K(0x52E0)}},
      {"\x1b[2;2~", {K(0x52E0, S)}}, {"\x1b[2;5~", {K(0x92E0, C)}},
      {"\x1b[3~", {K(0x53E0)}},      {"\x1b[3;2~", {K(0x53E0, S)}},
      {"\x1b[3;5~", {K(0x93E0, C)}}, {"\x1b[3;3~", {K(0xA300, A)}},
      {"\x1b[1;9A", {K(0x9800, A)}},  // Meta counts as Alt
  });
}

TEST(TermInput, FunctionKeysWithModifiers) {
  check({
      {"\x1bOP", {K(0x3B00)}},
      {"\x1bOS", {K(0x3E00)}},
      {"\x1b[11~", {K(0x3B00)}},
      {"\x1b[[A", {K(0x3B00)}},
      {"\x1b[[E", {K(0x3F00)}},
      {"\x1b[15~", {K(0x3F00)}},
      {"\x1b[21~", {K(0x4400)}},
      {"\x1b[23~", {K(0x8500)}},
      {"\x1b[24;2~", {K(0x8800, S)}},
      {"\x1b[1;2P", {K(0x5400, S)}},
      {"\x1bO2P", {K(0x5400, S)}},
      {"\x1b[1;5Q", {K(0x5F00, C)}},
      {"\x1b[1;3S", {K(0x6B00, A)}},
      {"\x1b[15;2~", {K(0x5800, S)}},
      {"\x1b[15;5~", {K(0x6200, C)}},
      {"\x1b[17;3~", {K(0x6D00, A)}},
      {"\x1b[21;5~", {K(0x6700, C)}},
      {"\x1b[21;3~", {K(0x7100, A)}},
      // VT220 numbering (the Linux console, rxvt): F13-F20 are Shift+F3-F10.
      {"\x1b[25~", {K(0x5600, S)}},
      {"\x1b[34~", {K(0x5D00, S)}},
      // rxvt's Ctrl (^) and Ctrl+Shift (@) forms.
      {"\x1b[11^", {K(0x5E00, C)}},
      {"\x1b[28^", {K(0x6200, C | S)}},
      {"\x1b[23@", {K(0x8900, C | S)}},
      {"\x1b[2^", {K(0x92E0, C)}},
  });
}

// The decoder as the console builds it from the terminfo entry of each terminal.
TEST(TermInput, TerminfoEntriesGiveTheirTerminalsKeys) {
  struct TermCase {
    const char* term;
    std::string bytes;
    InputEvent want;
  } cases[] = {
      {"xterm-256color", "\x1bOH", K(0x47E0)},
      {"xterm-256color", "\x1b[1;2P", K(0x5400, S)},
      {"xterm-256color", "\x1b[1;5P", K(0x5E00, C)},
      {"linux", "\x1b[[A", K(0x3B00)},
      {"linux", "\x1b[23~", K(0x8500)},  // F11, and Shift+F1 sends the same
      {"linux", "\x1b[25~", K(0x5600, S)},
      {"linux", "\x1b[34~", K(0x5D00, S)},
      {"linux", "\x1b\t", K(0x0F00, S)},
      {"rxvt", "\x1b[23$", K(0x8700, S)},
      {"rxvt", "\x1b[11^", K(0x5E00, C)},
      {"rxvt", "\x1b[25^", K(0x6000, C | S)},
      {"rxvt", "\x1b[7$", K(0x47E0, S)},
  };
  const char* saved = std::getenv("TERM");
  std::string before = saved ? saved : "";
  for (const auto& c : cases) {
    ::setenv("TERM", c.term, 1);
    TermInfo info = learn_terminal(1);
    ASSERT_TRUE(info.known) << c.term;
    InputDecoder d(info.keys, info.backspace_sends_bs);
    EXPECT_EQ(show({c.want}), show(decode(c.bytes, d))) << c.term << " " << printable(c.bytes);
  }
  if (saved)
    ::setenv("TERM", before.c_str(), 1);
  else
    ::unsetenv("TERM");
}

TEST(TermInput, EnterEscTabBackspaceAndTheirModifiedForms) {
  check({
      {"\r", {K(0x1C0D)}},
      {"\n", {K(0x1C0A, C)}},
      {"\x1b[13;5u", {K(0x1C0A, C)}},
      {"\x1b[27;5;13~", {K(0x1C0A, C)}},
      {"\x1b[13;2u", {K(0x1C0D, S)}},
      {"\x1b\r", {K(0x1CF0, A)}},
      {"\x1b", {K(0x011B)}},
      {"\x1b[27;5u", {K(0x011B, C)}},
      {"\x1b[27;5;27~", {K(0x011B, C)}},
      {"\x1b\x1b", {K(0x011B), K(0x011B)}},
      {"\t", {K(0x0F09)}},
      {"\x1b[Z", {K(0x0F00, S)}},
      {"\x1b[9;5u", {K(0x9400, C)}},
      {"\x1b[27;5;9~", {K(0x9400, C)}},
      {"\x7f", {K(0x0E08)}},
      {"\x1b[127;5u", {K(0x0E7F, C)}},
      {"\x1b\x7f", {K(0x0EF0, A)}},
  });
}

TEST(TermInput, CharactersWithTheirScanCodes) {
  check({
      {"a", {K(0x1E61)}},
      {"A", {K(0x1E41, S)}},
      {"z", {K(0x2C7A)}},
      {"q", {K(0x1071)}},
      {"m", {K(0x326D)}},
      {"1", {K(0x0231)}},
      {"0", {K(0x0B30)}},
      {"!", {K(0x0221, S)}},
      {"@", {K(0x0340, S)}},
      {")", {K(0x0B29, S)}},
      {"-", {K(0x0C2D)}},
      {"_", {K(0x0C5F, S)}},
      {"=", {K(0x0D3D)}},
      {"+", {K(0x0D2B, S)}},
      {"[", {K(0x1A5B)}},
      {"}", {K(0x1B7D, S)}},
      {";", {K(0x273B)}},
      {":", {K(0x273A, S)}},
      {"'", {K(0x2827)}},
      {"\"", {K(0x2822, S)}},
      {"`", {K(0x2960)}},
      {"~", {K(0x297E, S)}},
      {"\\", {K(0x2B5C)}},
      {"|", {K(0x2B7C, S)}},
      {",", {K(0x332C)}},
      {"<", {K(0x333C, S)}},
      {".", {K(0x342E)}},
      {"/", {K(0x352F)}},
      {"?", {K(0x353F, S)}},
      {" ", {K(0x3920)}},
      // Characters of code page 437 without a key of their own: scan code 0.
      {"\xc3\xa9", {K(0x0082)}},
      {"\xe2\x95\x94", {K(0x00C9)}},
      // Not in code page 437, or not UTF-8: nothing.
      {"\xe2\x82\xac", {}},
      {"\xff", {}},
  });
}

TEST(TermInput, CtrlAndAltWithCharacters) {
  check({
      {"\x01", {K(0x1E01, C)}},
      {"\x1a", {K(0x2C1A, C)}},
      {"\x03", {K(0x2E03, C)}},
      {"\x08", {K(0x2308, C)}},  // Ctrl+H, not Backspace
      {std::string(1, '\0'), {K(0x0300, C)}},
      {"\x1c", {K(0x2B1C, C)}},
      {"\x1e", {K(0x071E, C)}},
      {"\x1f", {K(0x0C1F, C)}},
      {"\x1b[97;5u", {K(0x1E01, C)}},
      {"\x1b[27;5;97~", {K(0x1E01, C)}},
      {"\x1b[97;6u", {K(0x1E01, C | S)}},
      {"\x1b[49;5u", {}},  // Ctrl+1: no such key on a PC
      {"\x1b"
       "a",
       {K(0x1E00, A)}},
      {"\x1b"
       "A",
       {K(0x1E00, A | S)}},
      {"\x1b[97;3u", {K(0x1E00, A)}},
      {"\x1b"
       "1",
       {K(0x7800, A)}},
      {"\x1b"
       "0",
       {K(0x8100, A)}},
      {"\x1b-", {K(0x8200, A)}},
      {"\x1b=", {K(0x8300, A)}},
      {"\x1b/", {K(0x35F0, A)}},
      {"\x1b\x01", {K(0x1E00, C | A)}},
  });
}

TEST(TermInput, TerminfoSequencesComeFirst) {
  // A terminal whose Backspace sends 08h, and whose F1 is a sequence of its own.
  InputDecoder d({{"\x1b[M", TermKey{KeyName::F1, 0, 0}}}, true);
  EXPECT_EQ(show({K(0x0E08)}), show(decode("\x08", d)));
  EXPECT_EQ(show({K(0x3B00)}), show(decode("\x1b[M", d)));
  // A sequence that is only the start of a terminfo one waits for the rest, then falls back.
  InputDecoder e({{"\x1b[[Z9", TermKey{KeyName::F9, 0, 0}}});
  EXPECT_EQ(show({K(0x4300)}), show(decode("\x1b[[Z9", e)));
  EXPECT_EQ(show({K(0x0F00, S), K(0x0A39, 0)}), show(decode("\x1b[Z9", e)));
}

TEST(TermInput, EscIsToldFromASequenceByTime) {
  std::vector<InputEvent> out;
  InputDecoder d;
  d.feed("\x1b", 0, out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(d.deadline_ms());
  EXPECT_EQ(kEscapeWaitMs, *d.deadline_ms());
  d.expire(kEscapeWaitMs - 1, out);
  EXPECT_TRUE(out.empty());
  d.feed("[A", 10, out);  // the rest came in time: one key
  EXPECT_EQ(show({K(0x48E0)}), show(out));
  EXPECT_FALSE(d.deadline_ms());

  out.clear();
  d.feed("\x1b", 100, out);
  d.expire(100 + kEscapeWaitMs, out);
  EXPECT_EQ(show({K(0x011B)}), show(out));

  out.clear();
  d.feed("\x1b", 200, out);
  d.feed("[A", 200 + kEscapeWaitMs + 5, out);  // too late: Esc, then [ and A as typed
  EXPECT_EQ(show({K(0x011B), K(0x1A5B), K(0x1E41, S)}), show(out));

  out.clear();
  d.feed("\x1b[", 300, out);  // Esc and [ typed together, nothing after
  d.expire(400, out);
  EXPECT_EQ(show({K(0x1AF0, A)}), show(out));
}

TEST(TermInput, SequencesSplitAcrossReadsStillDecode) {
  const std::string bytes = "\x1b[1;5C\x1b[15~\xc3\xa9\x1b[200~x\x1b[201~";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    std::vector<InputEvent> out;
    InputDecoder d;
    d.feed(bytes.substr(0, cut), 0, out);
    d.feed(bytes.substr(cut), 1, out);
    d.expire(1000, out);
    EXPECT_EQ(show({K(0x74E0, C), K(0x3F00), K(0x0082), K(0x2D78)}), show(out)) << "cut " << cut;
  }
}

TEST(TermInput, PasteArrivesAsTypedCharacters) {
  check({
      {"\x1b[200~ab\r\nc\x1b[201~", {K(0x1E61), K(0x3062), K(0x1C0D), K(0x2E63)}},
      {"\x1b[200~a\nb\rc\x1b[201~", {K(0x1E61), K(0x1C0D), K(0x3062), K(0x1C0D), K(0x2E63)}},
      // Nothing in the text is a key sequence, a control key or a chord.
      {"\x1b[200~\x1b[A\x1d"
       "x\x03\t\xc3\xa9\x1b[201~",
       {K(0x1A5B), K(0x1E41, S), K(0x2D78), K(0x0F09), K(0x0082)}},
      // After the paste, keys are keys again.
      {"\x1b[200~q\x1b[201~\x1b[A", {K(0x1071), K(0x48E0)}},
  });
}

TEST(TermInput, ChordsForKeysATerminalCannotSend) {
  InputEvent started{Kind::ChordStarted, {}, 0};
  InputEvent cancelled{Kind::ChordCancelled, {}, 0};
  InputEvent added{Kind::ModifierAdded, {}, 0};
  check({
      {"\x1d\x1b", {started, K(0x011B, C)}},
      {"\x1d\r", {started, K(0x1C0A, C)}},
      {"\x1d\t", {started, K(0x9400, C)}},
      {"\x1d"
       "c",
       {started, K(0x0000, C)}},
      {"\x1d"
       "C",
       {started, K(0x0000, C)}},
      {"\x1d\x03", {started, K(0x0000, C)}},
      {"\x1d"
       "a",
       {started, InputEvent{Kind::SwapDiskette, {}, 'A'}}},
      {"\x1d"
       "b",
       {started, InputEvent{Kind::SwapDiskette, {}, 'B'}}},
      {"\x1d"
       "x",
       {started, InputEvent{Kind::Quit, {}, 0}}},
      {"\x1d"
       "5",
       {started, K(0x3F00)}},
      {"\x1d"
       "0",
       {started, K(0x4400)}},
      {"\x1d\x1d", {started, K(0x1B1D, C)}},
      {"\x1d"
       "z"
       "z",
       {started, cancelled, K(0x2C7A)}},
      {"\x1d\x1b[A", {started, InputEvent{Kind::ShowUpperRows, {}, 0}}},
      {"\x1d\x1b[6~", {started, InputEvent{Kind::ShowLowerRows, {}, 0}}},
      {"\x1d\x1b[B", {started, InputEvent{Kind::ShowLowerRows, {}, 0}}},
      {"\x1d\x1b[C", {started, cancelled}},
      // One-shot modifiers for the next key, which a chord may give too.
      {"\x1d"
       "s\x1b[2~",
       {started, added, K(0x52E0, S)}},
      {"\x1d^\x1b[5~", {started, added, K(0x84E0, C)}},
      {"\x1d"
       "s\x1d^\x1b[H",
       {started, added, started, added, K(0x77E0, C | S)}},
      {"\x1d"
       "s\x1d"
       "3",
       {started, added, started, K(0x5600, S)}},
      {"\x1d"
       "s\x1d"
       "z"
       "z",
       {started, added, started, cancelled, K(0x2C7A)}},
  });
}

TEST(TermInput, UnknownAndBrokenInputIsDroppedSafely) {
  check({
      {"\x1b[?1;2c"
       "x",
       {K(0x2D78)}},  // a device-attributes reply
      {"\x1b[<0;5;5M"
       "x",
       {K(0x2D78)}},  // a mouse report
      {"\x1b[99~"
       "x",
       {K(0x2D78)}},  // no such key
      {"\x1b[1;5E"
       "x",
       {K(0x2D78)}},  // the number pad's middle key
      {"\x1b[2$~"
       "x",
       {K(0x2D78)}},  // intermediates
      {"\x1b[1;5\x03"
       "x",
       {K(0x2E03, C), K(0x2D78)}},  // broken off by a control byte
      {"\x1b[57399u"
       "x",
       {K(0x2D78)}},  // a private-use key code
      {"\x1b[201~"
       "x",
       {K(0x2D78)}},  // a paste end without a start
      {"\x1b[999999999999999999;5A", {K(0x8DE0, C)}},
      {"\x1b[" + std::string(200, '1') + "~x", {K(0x2D78)}},
      {"\xc3", {}},  // UTF-8 cut short
      {"\xed\xa0\x80"
       "x",
       {K(0x2D78)}},  // a surrogate
      {"\xc0\xaf"
       "x",
       {K(0x2D78)}},  // overlong
  });
  // A sequence that never ends is not kept beyond its bound.
  std::vector<InputEvent> out;
  InputDecoder d;
  d.feed("\x1b[" + std::string(kMaxSequence, '1'), 0, out);
  EXPECT_FALSE(d.deadline_ms());
  d.feed("1;5A", 1, out);  // its end: still part of the sequence dropped
  d.feed("x", 2, out);
  EXPECT_EQ(show({K(0x2D78)}), show(out));
  // The same sequence arriving at once is dropped just the same.
  EXPECT_EQ(show({K(0x2D78)}), show(decode("\x1b[" + std::string(kMaxSequence, '1') + "1;5Ax")));
}

TEST(TermInput, KeyNames) {
  struct NameCase {
    std::uint16_t word;
    std::uint8_t shift;
    const char* name;
  } cases[] = {
      {0x4800, 0, "Up"},
      {0x4800, S, "Shift+Up"},
      {0x7400, C, "Ctrl+Right"},
      {0x0F00, S, "Shift+Tab"},
      {0x1E01, C, "Ctrl+A"},
      {0x3F00, 0, "F5"},
      {0x1C0D, 0, "Enter"},
      {0x1C0A, C, "Ctrl+Enter"},
      {0x011B, C, "Ctrl+Esc"},
      {0x1E61, 0, "a"},
      {0x1E41, S, "A"},
      {0x3920, 0, "Space"},
      {0x0000, C, "Ctrl+Break"},
      {0x1E00, A, "Alt+A"},
      {0x0082, 0, ""},
      {0x1E00, C | A, "Ctrl+Alt+A"},
      {0x8D00, C, "Ctrl+Up"},      // the keypad's Ctrl+Up too
      {0x4800, 0x01, "Shift+Up"},  // the right Shift key too
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, key_name(c.word, c.shift)) << std::hex << c.word << "/" << int(c.shift);
}

}  // namespace
}  // namespace qx::pc::term
