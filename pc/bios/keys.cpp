// The key-word tables of the US layout. Each row gives the buffer word for the key alone and
// with Shift, Ctrl and Alt; kNone marks a combination the BIOS drops.
#include "pc/bios/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace qx::pc::keys {

namespace {

// One above the largest 16-bit word, so it can't be mistaken for a real key word, not even for 0,
// which is Ctrl+Break. The table fields are 32 bits wide to hold it.
constexpr std::uint32_t kNone = 0x10000;

struct Row {
  std::uint32_t plain, shift, ctrl, alt;
};

// Names are kept in lower case, since named_key lowers its input before it compares.
struct NamedRow {
  std::string_view name;
  Row words;
};

// Alt with Esc, Enter, Backspace, Tab and the punctuation keys exists only on the enhanced
// keyboard: those with a scan code up to 84h hold character F0h (see kEnhancedOnlyChar).
constexpr NamedRow kNamed[] = {
    {"esc", {0x011B, 0x011B, 0x011B, 0x01F0}},
    {"enter", {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0}},
    {"backspace", {0x0E08, 0x0E08, 0x0E7F, 0x0EF0}},
    {"tab", {0x0F09, 0x0F00, 0x9400, 0xA500}},
    {"space", {0x3920, 0x3920, 0x3920, 0x3920}},
    // The keypad's cursor keys (NumLock off): Shift gives the digit.
    {"ins", {0x5200, 0x5230, 0x9200, kNone}},
    {"del", {0x5300, 0x532E, 0x9300, kNone}},
    {"home", {0x4700, 0x4737, 0x7700, kNone}},
    {"end", {0x4F00, 0x4F31, 0x7500, kNone}},
    {"pgup", {0x4900, 0x4939, 0x8400, kNone}},
    {"pgdn", {0x5100, 0x5133, 0x7600, kNone}},
    {"up", {0x4800, 0x4838, 0x8D00, kNone}},
    {"down", {0x5000, 0x5032, 0x9100, kNone}},
    {"left", {0x4B00, 0x4B34, 0x7300, kNone}},
    {"right", {0x4D00, 0x4D36, 0x7400, kNone}},
    {"center", {0x4C00, 0x4C35, 0x8F00, kNone}},
    // The grey cursor block: character E0h, the same word with Shift.
    {"greyins", {0x52E0, 0x52E0, 0x92E0, 0xA200}},
    {"greydel", {0x53E0, 0x53E0, 0x93E0, 0xA300}},
    {"greyhome", {0x47E0, 0x47E0, 0x77E0, 0x9700}},
    {"greyend", {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}},
    {"greypgup", {0x49E0, 0x49E0, 0x84E0, 0x9900}},
    {"greypgdn", {0x51E0, 0x51E0, 0x76E0, 0xA100}},
    {"greyup", {0x48E0, 0x48E0, 0x8DE0, 0x9800}},
    {"greydown", {0x50E0, 0x50E0, 0x91E0, 0xA000}},
    {"greyleft", {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}},
    {"greyright", {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}},
    // The keypad's other keys.
    {"greyenter", {0xE00D, 0xE00D, 0xE00A, 0xA600}},
    {"greyslash", {0xE02F, 0xE02F, 0x9500, 0xA400}},
    {"greystar", {0x372A, 0x372A, 0x9600, 0x37F0}},
    {"greyminus", {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0}},
    {"greyplus", {0x4E2B, 0x4E2B, 0x9000, 0x4EF0}},
    {"f11", {0x8500, 0x8700, 0x8900, 0x8B00}},
    {"f12", {0x8600, 0x8800, 0x8A00, 0x8C00}},
};

// Other spellings of the names above.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"escape", "esc"},          {"return", "enter"},        {"bs", "backspace"},
    {"insert", "ins"},          {"delete", "del"},          {"pageup", "pgup"},
    {"pagedown", "pgdn"},       {"grayins", "greyins"},     {"graydel", "greydel"},
    {"grayhome", "greyhome"},   {"grayend", "greyend"},     {"graypgup", "greypgup"},
    {"graypgdn", "greypgdn"},   {"grayup", "greyup"},       {"graydown", "greydown"},
    {"grayleft", "greyleft"},   {"grayright", "greyright"}, {"grayenter", "greyenter"},
    {"grayslash", "greyslash"}, {"graystar", "greystar"},   {"grayminus", "greyminus"},
    {"grayplus", "greyplus"},
};

// The typing keys: scan code, character alone and with Shift, Ctrl word, Alt word.
struct TypingKey {
  // Only the plain and shifted characters are combined with this scan code, by char_key. The Ctrl
  // and Alt fields hold whole words, because their high byte may differ from it: Alt+1 is 0x7800
  // though the key's scan code is 0x02.
  std::uint8_t scan;
  char plain, shifted;
  std::uint32_t ctrl, alt;
};

constexpr TypingKey kTyping[] = {
    {0x02, '1', '!', kNone, 0x7800},  {0x03, '2', '@', 0x0300, 0x7900},
    {0x04, '3', '#', kNone, 0x7A00},  {0x05, '4', '$', kNone, 0x7B00},
    {0x06, '5', '%', kNone, 0x7C00},  {0x07, '6', '^', 0x071E, 0x7D00},
    {0x08, '7', '&', kNone, 0x7E00},  {0x09, '8', '*', kNone, 0x7F00},
    {0x0A, '9', '(', kNone, 0x8000},  {0x0B, '0', ')', kNone, 0x8100},
    {0x0C, '-', '_', 0x0C1F, 0x8200}, {0x0D, '=', '+', kNone, 0x8300},
    {0x1A, '[', '{', 0x1A1B, 0x1AF0}, {0x1B, ']', '}', 0x1B1D, 0x1BF0},
    {0x27, ';', ':', kNone, 0x27F0},  {0x28, '\'', '"', kNone, 0x28F0},
    {0x29, '`', '~', kNone, 0x29F0},  {0x2B, '\\', '|', 0x2B1C, 0x2BF0},
    {0x33, ',', '<', kNone, 0x33F0},  {0x34, '.', '>', kNone, 0x34F0},
    {0x35, '/', '?', kNone, 0x35F0},  {0x39, ' ', ' ', 0x3920, 0x3920},
};

// Scan codes of the letters A to Z.
constexpr std::uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Picks one word by precedence, Alt over Ctrl over Shift, but reports the shift state of all the
// modifiers held: Ctrl+Shift+Home gives the Ctrl word 0x7700 with shift byte 0x06.
std::optional<KeyStroke> pick(const Row& row, unsigned modifiers) {
  std::uint32_t w = (modifiers & kAlt)     ? row.alt
                    : (modifiers & kCtrl)  ? row.ctrl
                    : (modifiers & kShift) ? row.shift
                                           : row.plain;
  // Must come before the narrowing below, which would turn kNone into 0, the Ctrl+Break word.
  if (w == kNone) return std::nullopt;
  return KeyStroke{std::uint16_t(w), shift_state(modifiers)};
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters where char is signed: std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The modifier bits are not the BIOS bits, so each is mapped on its own: kShift | kAlt (5) gives
// 0x0A.
std::uint8_t shift_state(unsigned modifiers) {
  std::uint8_t s = 0;
  if (modifiers & kShift) s |= kShiftStateLeftShift;
  if (modifiers & kCtrl) s |= kShiftStateCtrl;
  if (modifiers & kAlt) s |= kShiftStateAlt;
  return s;
}

// Tries the aliases, the table, "break", F1 to F10 and last a single character, in that order. F11
// and F12 are table rows, so they are found before the F-key parser, which would refuse them.
std::optional<KeyStroke> named_key(std::string_view name, unsigned modifiers) {
  std::string n = lower(name);
  // The loop needs no exit after a match, as no replacement name is itself an alias.
  for (const auto& [alias, real] : kAliases)
    if (n == alias) n = real;
  for (const auto& row : kNamed)
    if (row.name == n) return pick(row.words, modifiers);
  if (n == "break") {
    if (modifiers & kAlt) return std::nullopt;
    // Ctrl is implied: plain "break" gives word 0 with shift byte 0x04.
    return KeyStroke{kCtrlBreakWord, shift_state(modifiers | kCtrl)};
  }
  // F1 to F10: 3Bh.. alone, 54h.. with Shift, 5Eh.. with Ctrl, 68h.. with Alt.
  if (n.size() >= 2 && n[0] == 'f') {
    int k = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      // The test on k before each further digit keeps a long number from overflowing: "f999" stops
      // at its third digit, when k is 99.
      if (!std::isdigit(static_cast<unsigned char>(n[i])) || k > 10) return std::nullopt;
      k = k * 10 + (n[i] - '0');
    }
    // Refuses zero, numbers above 10 and a leading zero, as in "f05".
    if (k < 1 || k > 10 || n[1] == '0') return std::nullopt;
    // The scan codes of a group run in sequence and the character byte is 0: F5 is 0x3B + 4 =
    // 0x3F, word 0x3F00, and with Shift 0x54 + 4 = 0x58, word 0x5800.
    auto fn = [k](std::uint32_t first) { return (first + std::uint32_t(k) - 1) << 8; };
    return pick(Row{fn(0x3B), fn(0x54), fn(0x5E), fn(0x68)}, modifiers);
  }
  // The name is already in lower case, so "A" gives the word for 'a' unless kShift is passed.
  if (n.size() == 1) return char_key(n[0], modifiers);
  return std::nullopt;
}

// Control characters that have a key of their own go through named_key, whose table holds those
// names, so the two functions don't call each other endlessly. A character that no branch or table
// row matches, such as '\n', gives nothing.
std::optional<KeyStroke> char_key(char c, unsigned modifiers) {
  switch (c) {
    case '\r':
      return named_key("enter", modifiers);
    case '\t':
      return named_key("tab", modifiers);
    case '\b':
      return named_key("backspace", modifiers);
    case 0x1B:
      return named_key("esc", modifiers);
    default:
      break;
  }
  if (std::isalpha(static_cast<unsigned char>(c))) {
    bool upper = std::isupper(static_cast<unsigned char>(c));
    int index = std::tolower(static_cast<unsigned char>(c)) - 'a';
    // An upper-case letter adds Shift to the modifiers, but Ctrl or Alt still decides the word:
    // 'C' with kCtrl gives 0x2E03 and shift byte 0x06.
    if (upper) modifiers |= kShift;
    std::uint32_t scan = std::uint32_t(kLetterScan[index]) << 8;
    // Ctrl gives the letter's place in the alphabet as its character, 1 for A to 26 for Z; Alt
    // gives character 0.
    return pick(Row{scan | std::uint32_t('a' + index), scan | std::uint32_t('A' + index),
                    scan | std::uint32_t(index + 1), scan},
                modifiers);
  }
  for (const auto& key : kTyping) {
    if (c != key.plain && c != key.shifted) continue;
    // '!' implies Shift and gives 0x0221, the same as '1' with kShift. Space has equal plain and
    // shifted characters, so the second test keeps it from gaining a Shift nobody asked for.
    if (c == key.shifted && c != key.plain) modifiers |= kShift;
    std::uint32_t scan = std::uint32_t(key.scan) << 8;
    return pick(
        Row{scan | std::uint8_t(key.plain), scan | std::uint8_t(key.shifted), key.ctrl, key.alt},
        modifiers);
  }
  return std::nullopt;
}

}  // namespace qx::pc::keys
