// The web console's keyboard: what the BIOS keyboard interrupt makes of each make and break
// code, over the key-word tables of the US layout (pc/bios/keys.h).
#include "pc/console/web/pc_keyboard.h"

#include <string_view>

#include "pc/bios/bda.h"
#include "pc/bios/keys.h"
#include "pc/machine.h"

namespace qx::pc::web {

namespace {

// Make codes of scan code set 1.
constexpr std::uint8_t kLShift = 0x2A, kRShift = 0x36, kCtrl = 0x1D, kAlt = 0x38;
constexpr std::uint8_t kCaps = 0x3A, kNum = 0x45, kScroll = 0x46, kIns = 0x52;
constexpr std::uint8_t kE0 = 1, kE1 = 2;

// 0040:0018, 0040:0096 and 0040:0097.
constexpr std::uint8_t kF2LeftCtrl = 0x01, kF2LeftAlt = 0x02, kF2Kept = 0x0C;
constexpr std::uint8_t kF2ScrollHeld = 0x10, kF2NumHeld = 0x20, kF2CapsHeld = 0x40,
                       kF2InsHeld = 0x80;
constexpr std::uint16_t kFlags3 = 0x96, kLeds = 0x97;
constexpr std::uint8_t kF3RightCtrl = 0x04, kF3RightAlt = 0x08;
constexpr std::uint8_t kScrollOn = 0x10, kNumOn = 0x20, kCapsOn = 0x40, kInsOn = 0x80;

// The keypad's keys without E0h: their names in the key tables and the digit each types.
struct PadKey {
  std::uint8_t code;
  std::string_view name;
  int digit;  // -1: no digit
};
constexpr PadKey kPad[] = {
    {0x47, "home", 7}, {0x48, "up", 8},     {0x49, "pgup", 9},      {0x4B, "left", 4},
    {0x4C, "center", 5}, {0x4D, "right", 6}, {0x4F, "end", 1},      {0x50, "down", 2},
    {0x51, "pgdn", 3}, {0x52, "ins", 0},    {0x53, "del", -1},      {0x37, "greystar", -1},
    {0x4A, "greyminus", -1}, {0x4E, "greyplus", -1},
};

// The keys with E0h.
constexpr std::pair<std::uint8_t, std::string_view> kGrey[] = {
    {0x47, "greyhome"}, {0x48, "greyup"},   {0x49, "greypgup"}, {0x4B, "greyleft"},
    {0x4D, "greyright"}, {0x4F, "greyend"}, {0x50, "greydown"}, {0x51, "greypgdn"},
    {0x52, "greyins"},  {0x53, "greydel"},  {0x35, "greyslash"}, {0x1C, "greyenter"},
};

// The other keys without E0h that the key tables know by name.
constexpr std::pair<std::uint8_t, std::string_view> kNamed[] = {
    {0x01, "esc"}, {0x0E, "backspace"}, {0x0F, "tab"}, {0x1C, "enter"}, {0x57, "f11"}, {0x58, "f12"},
};

// The unshifted character of each typing key, read out of the key tables once.
struct TypingTable {
  char plain[0x80] = {};
  TypingTable() {
    for (int c = 0x20; c < 0x7F; ++c) {
      auto k = keys::char_key(char(c));
      if (k && k->shift == 0) plain[k->word >> 8] = char(c);
    }
  }
};
const TypingTable& typing() {
  static const TypingTable t;
  return t;
}

std::uint8_t bda8(Machine& m, std::uint16_t off) {
  return m.memory.read8(FarPtr{bda::kSegment, off});
}
void set_bda8(Machine& m, std::uint16_t off, std::uint8_t v) {
  m.memory.write8(FarPtr{bda::kSegment, off}, v);
}

bool is_modifier(ScanKey k) {
  return (k.prefix == 0 && (k.code == kLShift || k.code == kRShift)) ||
         (k.prefix <= kE0 && (k.code == kCtrl || k.code == kAlt));
}
bool is_lock(ScanKey k) {
  return k.prefix == 0 && (k.code == kCaps || k.code == kNum || k.code == kScroll);
}

}  // namespace

void PcKeyboard::write_state(Machine& m) {
  bool lshift = held(kLShift), rshift = held(kRShift);
  bool lctrl = held(kCtrl), rctrl = held(kCtrl, kE0);
  bool lalt = held(kAlt), ralt = held(kAlt, kE0);
  std::uint8_t f1 = bda8(m, bda::kShiftFlags1) & 0xF0;
  f1 |= (rshift ? keys::kShiftStateRightShift : 0) | (lshift ? keys::kShiftStateLeftShift : 0) |
        (lctrl || rctrl ? keys::kShiftStateCtrl : 0) | (lalt || ralt ? keys::kShiftStateAlt : 0);
  set_bda8(m, bda::kShiftFlags1, f1);
  std::uint8_t f2 = bda8(m, bda::kShiftFlags2) & kF2Kept;
  f2 |= (lctrl ? kF2LeftCtrl : 0) | (lalt ? kF2LeftAlt : 0) | (held(kScroll) ? kF2ScrollHeld : 0) |
        (held(kNum) ? kF2NumHeld : 0) | (held(kCaps) ? kF2CapsHeld : 0) |
        (held(kIns) || held(kIns, kE0) ? kF2InsHeld : 0);
  set_bda8(m, bda::kShiftFlags2, f2);
  std::uint8_t f3 = bda8(m, kFlags3) & std::uint8_t(~(kF3RightCtrl | kF3RightAlt));
  set_bda8(m, kFlags3, std::uint8_t(f3 | (rctrl ? kF3RightCtrl : 0) | (ralt ? kF3RightAlt : 0)));
  // The lights follow the lock states.
  std::uint8_t leds = bda8(m, kLeds) & 0xF8;
  set_bda8(m, kLeds, std::uint8_t(leds | (f1 >> 4 & 0x07)));
}

void PcKeyboard::press(Machine& m, ScanKey key, std::int64_t now) {
  bool was_held = held(key);
  held(key) = true;
  if (is_modifier(key)) {
    if (key.code == kAlt && !was_held && !alt_composing_) {
      alt_composing_ = true;
      set_bda8(m, bda::kAltKeypad, 0);
    }
  } else if (is_lock(key)) {
    // Ctrl+Scroll Lock is Break, as on the keyboards that had no Pause key.
    std::uint8_t f1 = bda8(m, bda::kShiftFlags1);
    if (key.code == kScroll && (f1 & keys::kShiftStateCtrl)) {
      strike(m, ScanKey{0x46, kE0}, false);
    } else if (!was_held) {
      std::uint8_t bit = key.code == kCaps ? kCapsOn : key.code == kNum ? kNumOn : kScrollOn;
      set_bda8(m, bda::kShiftFlags1, std::uint8_t(f1 ^ bit));
    }
  } else {
    strike(m, key, false);
    bool repeats = key.prefix != kE1 && !(key.prefix == kE0 && key.code == kScroll) &&
                   key.code != kIns;
    if (repeats) {
      repeating_ = key;
      next_repeat_ms_ = now + kRepeatDelayMs;
    }
  }
  write_state(m);
}

void PcKeyboard::release(Machine& m, ScanKey key, std::int64_t) {
  held(key) = false;
  if (repeating_ == key) repeating_.reset();
  if (key.code == kAlt && alt_composing_ && !held(kAlt) && !held(kAlt, kE0)) {
    alt_composing_ = false;
    std::uint8_t composed = bda8(m, bda::kAltKeypad);
    set_bda8(m, bda::kAltKeypad, 0);
    write_state(m);
    if (composed != 0) {
      m.keyboard.push_key(m, keys::composed_key(composed).word, bda8(m, bda::kShiftFlags1));
    }
  }
  write_state(m);
}

void PcKeyboard::release_all(Machine& m) {
  held_.fill(false);
  repeating_.reset();
  alt_composing_ = false;
  set_bda8(m, bda::kAltKeypad, 0);
  write_state(m);
}

void PcKeyboard::tick(Machine& m, std::int64_t now) {
  if (!repeating_ || now < next_repeat_ms_) return;
  strike(m, *repeating_, true);
  // A program that kept the console waiting gets one repeat, not the ones it missed.
  next_repeat_ms_ += kRepeatPeriodMs;
  if (next_repeat_ms_ <= now) next_repeat_ms_ = now + kRepeatPeriodMs;
  write_state(m);
}

std::optional<std::int64_t> PcKeyboard::deadline_ms() const {
  if (!repeating_) return std::nullopt;
  return next_repeat_ms_;
}

void PcKeyboard::strike(Machine& m, ScanKey key, bool repeat) {
  const std::uint8_t f1 = bda8(m, bda::kShiftFlags1);
  const bool shift = f1 & (keys::kShiftStateLeftShift | keys::kShiftStateRightShift);
  const bool ctrl = f1 & keys::kShiftStateCtrl, alt = f1 & keys::kShiftStateAlt;
  unsigned mods = (shift ? unsigned(keys::kShift) : 0u) | (ctrl ? unsigned(keys::kCtrl) : 0u) |
                  (alt ? unsigned(keys::kAlt) : 0u);
  auto deliver = [&](std::optional<keys::KeyStroke> k) {
    if (!k) return;  // no key word for this combination: the BIOS drops it
    m.keyboard.push_key(m, k->word, bda8(m, bda::kShiftFlags1));  // with a toggle just made
  };
  // Pause with Ctrl, as the enhanced keyboard sends it, and Ctrl+Scroll Lock: Break. Pause alone
  // would hold the program until the next key, which a console of this machine does not do.
  if ((key.prefix == kE1 && ctrl) || (key.prefix == kE0 && key.code == kScroll)) {
    if (!alt) deliver(keys::named_key("break", mods));
    return;
  }
  if (key.prefix == kE0) {
    for (auto [code, name] : kGrey) {
      if (code != key.code) continue;
      if (code == kIns && !ctrl && !alt && !repeat)
        set_bda8(m, bda::kShiftFlags1, std::uint8_t(f1 ^ kInsOn));
      deliver(keys::named_key(name, mods));
    }
    return;  // Print Screen, the Windows keys and the others give no key word
  }
  if (key.prefix != 0) return;
  for (const auto& pad : kPad) {
    if (pad.code != key.code) continue;
    if (alt && !ctrl && pad.digit >= 0) {
      std::uint8_t v = bda8(m, bda::kAltKeypad);
      set_bda8(m, bda::kAltKeypad, std::uint8_t(v * 10 + pad.digit));
      return;
    }
    bool digits = bool(f1 & kNumOn) != shift;
    bool is_digit_key = pad.digit >= 0 || pad.code == 0x53;
    unsigned pad_mods = mods & ~unsigned(keys::kShift);
    if (digits && is_digit_key && !ctrl && !alt) pad_mods |= keys::kShift;
    if (!is_digit_key) pad_mods = mods;
    if (pad.code == kIns && !(pad_mods & keys::kShift) && !ctrl && !alt && !repeat)
      set_bda8(m, bda::kShiftFlags1, std::uint8_t(f1 ^ kInsOn));
    deliver(keys::named_key(pad.name, pad_mods));
    return;
  }
  if (key.code >= 0x3B && key.code <= 0x44) {
    deliver(keys::named_key("f" + std::to_string(key.code - 0x3B + 1), mods));
    return;
  }
  for (auto [code, name] : kNamed) {
    if (code == key.code) {
      deliver(keys::named_key(name, mods));
      return;
    }
  }
  char plain = key.code < 0x80 ? typing().plain[key.code] : 0;
  if (plain == 0) return;
  if (plain >= 'a' && plain <= 'z' && (f1 & kCapsOn) && !ctrl && !alt) mods ^= keys::kShift;
  deliver(keys::char_key(plain, mods));
}

}  // namespace qx::pc::web
