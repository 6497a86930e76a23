// The terminal input decoder: xterm key sequences (CSI, SS3, modifier parameters, CSI u and
// modifyOtherKeys), control bytes, UTF-8, bracketed paste and the chord prefix, and the key words
// of a US-layout enhanced PC keyboard.
#include "pc/console/term_input.h"

#include <cctype>

#include "pc/bios/keyboard.h"
#include "pc/bios/keys.h"
#include "pc/console/cp437.h"

namespace qx::pc::term {

namespace {

// The terminal's keys by their names in the BIOS key table. The cursor and editing keys are
// those of the grey cursor block, as on the enhanced keyboard a terminal's keyboard stands for.
struct NamedKey {
  KeyName name;
  const char* label;      // as the key tester shows it
  const char* bios_name;  // in keys::named_key
};

constexpr NamedKey kNamedKeys[] = {
    {KeyName::Enter, "Enter", "enter"},  {KeyName::Esc, "Esc", "esc"},
    {KeyName::Tab, "Tab", "tab"},        {KeyName::Backspace, "Backspace", "backspace"},
    {KeyName::Up, "Up", "greyup"},       {KeyName::Down, "Down", "greydown"},
    {KeyName::Left, "Left", "greyleft"}, {KeyName::Right, "Right", "greyright"},
    {KeyName::Home, "Home", "greyhome"}, {KeyName::End, "End", "greyend"},
    {KeyName::PgUp, "PgUp", "greypgup"}, {KeyName::PgDn, "PgDn", "greypgdn"},
    {KeyName::Ins, "Ins", "greyins"},    {KeyName::Del, "Del", "greydel"},
    {KeyName::F1, "F1", "f1"},           {KeyName::F2, "F2", "f2"},
    {KeyName::F3, "F3", "f3"},           {KeyName::F4, "F4", "f4"},
    {KeyName::F5, "F5", "f5"},           {KeyName::F6, "F6", "f6"},
    {KeyName::F7, "F7", "f7"},           {KeyName::F8, "F8", "f8"},
    {KeyName::F9, "F9", "f9"},           {KeyName::F10, "F10", "f10"},
    {KeyName::F11, "F11", "f11"},        {KeyName::F12, "F12", "f12"},
};

const NamedKey* find_named(KeyName name) {
  for (const auto& k : kNamedKeys)
    if (k.name == name) return &k;
  return nullptr;
}

// xterm numbers the modifiers Shift 1, Alt 2, Ctrl 4; the key table Shift, Ctrl, Alt.
unsigned table_modifiers(std::uint8_t mods) {
  return (mods & kModShift ? keys::kShift : 0u) | (mods & kModCtrl ? keys::kCtrl : 0u) |
         (mods & kModAlt ? keys::kAlt : 0u);
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
std::uint8_t mods_from_param(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  return std::uint8_t((bits & 7) | (bits & 8 ? kModAlt : 0));
}

// The key a Unicode key code names in CSI u and modifyOtherKeys reports.
std::optional<TermKey> key_from_code(int code, std::uint8_t mods) {
  switch (code) {
    case 13:
      return TermKey{KeyName::Enter, 0, mods};
    case 27:
      return TermKey{KeyName::Esc, 0, mods};
    case 9:
      return TermKey{KeyName::Tab, 0, mods};
    case 8:
    case 127:
      return TermKey{KeyName::Backspace, 0, mods};
    default:
      break;
  }
  if (code >= 32 && code < 0xE000) return TermKey{KeyName::Char, char32_t(code), mods};
  return std::nullopt;  // private-use codes: keys a PC keyboard lacks
}

std::optional<KeyName> csi_final_key(char f) {
  switch (f) {
    case 'A':
      return KeyName::Up;
    case 'B':
      return KeyName::Down;
    case 'C':
      return KeyName::Right;
    case 'D':
      return KeyName::Left;
    case 'H':
      return KeyName::Home;
    case 'F':
      return KeyName::End;
    case 'P':
      return KeyName::F1;
    case 'Q':
      return KeyName::F2;
    case 'R':
      return KeyName::F3;
    case 'S':
      return KeyName::F4;
    default:
      return std::nullopt;
  }
}

std::optional<KeyName> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyName::Home;
    case 2:
      return KeyName::Ins;
    case 3:
      return KeyName::Del;
    case 4:
    case 8:
      return KeyName::End;
    case 5:
      return KeyName::PgUp;
    case 6:
      return KeyName::PgDn;
    case 11:
      return KeyName::F1;
    case 12:
      return KeyName::F2;
    case 13:
      return KeyName::F3;
    case 14:
      return KeyName::F4;
    case 15:
      return KeyName::F5;
    case 17:
      return KeyName::F6;
    case 18:
      return KeyName::F7;
    case 19:
      return KeyName::F8;
    case 20:
      return KeyName::F9;
    case 21:
      return KeyName::F10;
    case 23:
      return KeyName::F11;
    case 24:
      return KeyName::F12;
    default:
      return std::nullopt;
  }
}

// VT220 numbering, which the Linux console and rxvt keep: Shift with F1-F10 sends F11-F20, so
// F13-F20 (CSI 25~ ... 34~) are Shift+F3 ... Shift+F10; Shift+F1 and Shift+F2 send what F11 and
// F12 send and cannot be told from them.
std::optional<KeyName> vt220_shifted_key(int n) {
  switch (n) {
    case 25:
      return KeyName::F3;
    case 26:
      return KeyName::F4;
    case 28:
      return KeyName::F5;
    case 29:
      return KeyName::F6;
    case 31:
      return KeyName::F7;
    case 32:
      return KeyName::F8;
    case 33:
      return KeyName::F9;
    case 34:
      return KeyName::F10;
    default:
      return std::nullopt;
  }
}

constexpr int kPasteStart = 200;
constexpr std::string_view kPasteEndBytes = "\x1b[201~";

// The numbers of a CSI parameter string; an empty field is -1, a sub-parameter after ':' is
// skipped. Values are capped so that long digit strings cannot overflow.
std::vector<int> csi_numbers(std::string_view params) {
  std::vector<int> fields(1, -1);
  bool sub = false;
  for (char c : params) {
    if (c == ';') {
      fields.push_back(-1);
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (!sub && c >= '0' && c <= '9') {
      int& f = fields.back();
      f = f < 0 ? c - '0' : (f > 99999 ? f : f * 10 + (c - '0'));
    }
  }
  return fields;
}

int field(const std::vector<int>& f, std::size_t i, int fallback) {
  return i < f.size() && f[i] >= 0 ? f[i] : fallback;
}

// Length of the UTF-8 character starting with b, or 0 for a byte that cannot start one.
std::size_t utf8_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// One UTF-8 character at the start of s: bytes used (0 = cut short, more may come), with the
// character, or none for bytes that are not UTF-8 (dropped one at a time).
std::size_t read_utf8(std::string_view s, std::optional<char32_t>& ch) {
  std::size_t n = utf8_length(static_cast<unsigned char>(s[0]));
  if (n > 1 && s.size() < n) {
    bool continuing = true;
    for (std::size_t i = 1; i < s.size(); ++i)
      continuing = continuing && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    if (continuing) return 0;
  }
  std::size_t pos = 0;
  ch = decode_utf8(s, pos);
  return ch ? pos : 1;
}

// A key from one control byte or printable character (no ESC).
std::optional<TermKey> plain_byte_key(unsigned char b, bool backspace_sends_bs) {
  switch (b) {
    case 0x00:
      return TermKey{KeyName::Char, U'2', kModCtrl};
    case 0x08:
      if (backspace_sends_bs) return TermKey{KeyName::Backspace};
      return TermKey{KeyName::Char, U'h', kModCtrl};
    case 0x09:
      return TermKey{KeyName::Tab};
    case 0x0A:
      return TermKey{KeyName::Enter, 0, kModCtrl};  // Ctrl+Enter in the old encoding
    case 0x0D:
      return TermKey{KeyName::Enter};
    case 0x1C:
      return TermKey{KeyName::Char, U'\\', kModCtrl};
    case 0x1D:
      return TermKey{KeyName::Char, U']', kModCtrl};
    case 0x1E:
      return TermKey{KeyName::Char, U'6', kModCtrl};
    case 0x1F:
      return TermKey{KeyName::Char, U'-', kModCtrl};
    case 0x7F:
      return TermKey{KeyName::Backspace};
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) return TermKey{KeyName::Char, char32_t('a' + b - 1), kModCtrl};
  if (b >= 0x20 && b < 0x7F) return TermKey{KeyName::Char, char32_t(b), 0};
  return std::nullopt;
}

bool is_chord_prefix(const TermKey& k) {
  return k.name == KeyName::Char && k.ch == U']' && (k.mods & kModCtrl) && !(k.mods & kModAlt);
}

}  // namespace

std::optional<KeyPress> bios_key(const TermKey& key) {
  unsigned mods = table_modifiers(key.mods);
  if (key.name != KeyName::Char) {
    const NamedKey* k = find_named(key.name);
    return k ? (keys::named_key(k->bios_name, mods)) : std::nullopt;
  }
  if (key.ch < 0x80) return (keys::char_key(char(key.ch), mods));
  // A character with no key of its own arrives as composed on the keypad with Alt.
  if (auto byte = unicode_to_cp437(key.ch); byte && *byte >= 0x20)
    return (keys::composed_key(*byte));
  return std::nullopt;
}

std::string key_name(std::uint16_t word, std::uint8_t shift) {
  if (word == keys::kCtrlBreakWord) return "Ctrl+Break";
  // Either Shift key counts as the one the consoles set.
  std::uint8_t want =
      std::uint8_t((shift & 0x03 ? keys::kShiftStateLeftShift : 0) | (shift & 0x0C));
  // A grey key's word names the keypad key of the same scan code too (Ctrl+Up 8D00h).
  auto same_word = [word](std::uint16_t buffered) {
    std::uint16_t standard = buffered;
    bool keypad = (buffered & 0xFF) == keys::kGreyChar && (buffered & 0xFF00) == word;
    return buffered == word || enhanced_key_word(buffered) == word || keypad ||
           (standard_key_word(standard) && standard == word);
  };
  const std::uint8_t mod_sets[] = {0,
                                   kModShift,
                                   kModCtrl,
                                   kModAlt,
                                   kModCtrl | kModShift,
                                   kModAlt | kModShift,
                                   kModCtrl | kModAlt};
  std::string fallback;
  auto consider = [&](const TermKey& k, std::string_view base) {
    auto press = bios_key(k);
    if (!press || !same_word(press->word)) return false;
    std::string name;
    if (k.mods & kModCtrl) name += "Ctrl+";
    if (k.mods & kModAlt) name += "Alt+";
    if (k.mods & kModShift) name += "Shift+";
    name += base;
    bool exact = press->shift == want;
    if (exact || fallback.empty()) fallback = name;
    return exact;
  };
  for (const auto& nk : kNamedKeys)
    for (std::uint8_t m : mod_sets)
      if (consider(TermKey{nk.name, 0, m}, nk.label)) return fallback;
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    bool letter = std::isalpha(int(c));
    for (std::uint8_t m : {std::uint8_t(0), kModCtrl, kModAlt, std::uint8_t(kModCtrl | kModAlt)}) {
      // A letter with Ctrl or Alt is named by its key cap; a typed character by itself.
      std::string base =
          c == ' ' ? "Space" : std::string(1, char(m && letter ? std::toupper(int(c)) : c));
      if (consider(TermKey{KeyName::Char, c, m}, base)) return fallback;
    }
  }
  return fallback;
}

InputDecoder::InputDecoder(std::vector<KeySequence> terminfo_keys, bool backspace_sends_bs)
    : backspace_sends_bs_(backspace_sends_bs) {
  // Only escape sequences: single control bytes are read by the rules above.
  for (auto& k : terminfo_keys)
    if (k.bytes.size() > 1 && k.bytes[0] == '\x1b' && k.bytes.size() <= kMaxSequence)
      terminfo_keys_.push_back(std::move(k));
}

void InputDecoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<InputEvent>& out) {
  expire(now_ms, out);
  pending_ += bytes;
  last_byte_ms_ = now_ms;
  drain(false, out);
}

void InputDecoder::expire(std::int64_t now_ms, std::vector<InputEvent>& out) {
  if (!pending_.empty() && now_ms - last_byte_ms_ >= kEscapeWaitMs) drain(true, out);
}

std::optional<std::int64_t> InputDecoder::deadline_ms() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + kEscapeWaitMs;
}

void InputDecoder::drain(bool forced, std::vector<InputEvent>& out) {
  while (!pending_.empty()) {
    std::size_t used;
    if (discard_ != Discard::None) {
      // The rest of a sequence too long to keep, read as the scanner in read_key reads it:
      // parameter bytes, intermediate bytes, then the final byte; anything else ends it and is
      // read as usual.
      unsigned char b = static_cast<unsigned char>(pending_[0]);
      bool param = b >= 0x30 && b <= 0x3F && discard_ == Discard::Parameters;
      bool intermediate = b >= 0x20 && b <= 0x2F;
      bool final = b >= 0x40 && b <= 0x7E;
      if (intermediate) discard_ = Discard::Intermediates;
      if (!(param || intermediate)) discard_ = Discard::None;
      if (!(param || intermediate || final)) continue;
      used = 1;
    } else if (paste_) {
      used = read_paste(out);
      if (used == 0 && forced) used = 1;  // a partial end marker that never finished
    } else {
      std::optional<TermKey> key;
      used = read_key(forced, key);
      if (used && key) deliver(*key, out);
    }
    if (used == 0) break;
    pending_.erase(0, used);
  }
}

std::size_t InputDecoder::read_key(bool forced, std::optional<TermKey>& key) {
  std::string_view s = pending_;
  key.reset();
  unsigned char b0 = static_cast<unsigned char>(s[0]);
  if (b0 != 0x1B) {
    if (b0 < 0x80) {
      key = plain_byte_key(b0, backspace_sends_bs_);
      return 1;
    }
    std::optional<char32_t> ch;
    std::size_t n = read_utf8(s, ch);
    if (n == 0) return forced ? s.size() : 0;
    if (ch) key = TermKey{KeyName::Char, *ch, 0};
    return n;
  }

  // terminfo's sequences first: the longest that matches, or wait while one may still match.
  std::size_t best = 0;
  bool may_grow = false;
  for (const auto& k : terminfo_keys_) {
    if (s.substr(0, k.bytes.size()) == k.bytes) {
      if (k.bytes.size() > best) {
        best = k.bytes.size();
        key = k.key;
      }
    } else if (k.bytes.substr(0, s.size()) == s) {
      may_grow = true;
    }
  }
  if (may_grow && !forced && best == 0) return 0;
  if (best) return best;

  if (s.size() == 1) {
    if (!forced) return 0;
    key = TermKey{KeyName::Esc};
    return 1;
  }
  char b1 = s[1];
  if (b1 == '[' || b1 == 'O') {
    if (s.size() == 2) {
      if (!forced) return 0;
      key = TermKey{KeyName::Char, char32_t(b1), kModAlt};
      return 2;
    }
    if (b1 == '[' && s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A ... E
      if (s.size() == 3) return forced ? 3 : 0;
      if (s[3] >= 'A' && s[3] <= 'E') key = TermKey{KeyName(int(KeyName::F1) + (s[3] - 'A')), 0, 0};
      return 4;
    }
    // Parameter bytes, intermediate bytes, then the final byte.
    std::size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    std::size_t params_end = i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i >= s.size()) {
      if (forced) return s.size();
      if (s.size() < kMaxSequence) return 0;
      // Too long: dropped to its end, however it arrives.
      discard_ = params_end != i ? Discard::Intermediates : Discard::Parameters;
      return s.size();
    }
    char f = s[i];
    std::size_t used = i + 1;
    if (f < 0x40 || f > 0x7E) return i;  // broken off by a control byte: dropped up to it
    if (used > kMaxSequence) return used;
    std::string_view params = s.substr(2, params_end - 2);
    bool intermediates = params_end != i;
    if (intermediates || (!params.empty() && params[0] >= '<' && params[0] <= '?'))
      return used;  // replies and private forms: not keys
    auto f_nums = csi_numbers(params);
    if (b1 == 'O') {
      // SS3: F1-F4 and cursor keys, perhaps with the modifier as the only or the last number.
      std::uint8_t mods = mods_from_param(field(f_nums, f_nums.size() - 1, 1));
      if (auto name = csi_final_key(f))
        key = TermKey{*name, 0, mods};
      else if (f == 'M')
        key = TermKey{KeyName::Enter, 0, mods};
      return used;
    }
    std::uint8_t mods = mods_from_param(field(f_nums, 1, 1));
    if (auto name = csi_final_key(f)) {
      key = TermKey{*name, 0, mods};
    } else if (f == 'Z') {
      key = TermKey{KeyName::Tab, 0, std::uint8_t(mods | kModShift)};
    } else if (f == 'u') {
      key = key_from_code(field(f_nums, 0, 0), mods);
    } else if (f == '~' || f == '^' || f == '@') {
      int n = field(f_nums, 0, 0);
      // rxvt ends the sequence with ^ for Ctrl and @ for Ctrl+Shift.
      std::uint8_t m = std::uint8_t(mods | (f == '^'   ? kModCtrl
                                            : f == '@' ? kModCtrl | kModShift
                                                       : 0));
      if (f == '~' && n == 27) {
        key = key_from_code(field(f_nums, 2, 0), mods);  // modifyOtherKeys
      } else if (f == '~' && n == kPasteStart) {
        paste_ = true;
        paste_cr_ = false;
      } else if (auto name = tilde_key(n)) {
        key = TermKey{*name, 0, m};
      } else if (auto shifted = vt220_shifted_key(n)) {
        key = TermKey{*shifted, 0, std::uint8_t(m | kModShift)};
      }
    }
    return used;
  }
  if (b1 == '\x1b') {
    key = TermKey{KeyName::Esc};
    return 1;
  }
  // ESC before a key: that key with Alt, as terminals send Meta.
  std::optional<TermKey> inner;
  unsigned char b = static_cast<unsigned char>(b1);
  std::size_t n = 1;
  if (b < 0x80) {
    inner = plain_byte_key(b, backspace_sends_bs_);
  } else {
    std::optional<char32_t> ch;
    n = read_utf8(s.substr(1), ch);
    if (n == 0) return forced ? s.size() : 0;
    if (ch) inner = TermKey{KeyName::Char, *ch, 0};
  }
  if (inner) {
    inner->mods |= kModAlt;
    key = inner;
  }
  return 1 + n;
}

std::size_t InputDecoder::read_paste(std::vector<InputEvent>& out) {
  std::string_view s = pending_;
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (b == 0x1B) {
    if (s.substr(0, kPasteEndBytes.size()) == kPasteEndBytes) {
      paste_ = false;
      paste_cr_ = false;
      return kPasteEndBytes.size();
    }
    if (kPasteEndBytes.substr(0, s.size()) == s) return 0;
    return 1;  // an escape inside pasted text is not a key
  }
  bool was_cr = paste_cr_;
  paste_cr_ = b == '\r';
  if (b == '\r' || (b == '\n' && !was_cr)) {
    deliver(TermKey{KeyName::Enter}, out);
    return 1;
  }
  if (b == '\t') {
    deliver(TermKey{KeyName::Tab}, out);
    return 1;
  }
  if (b < 0x20 || b == 0x7F) return 1;
  std::optional<char32_t> ch;
  std::size_t n = read_utf8(s, ch);
  if (n == 0) return 0;
  if (ch) deliver_char(*ch, out);
  return n;
}

void InputDecoder::deliver_char(char32_t ch, std::vector<InputEvent>& out) {
  if (auto press = bios_key(TermKey{KeyName::Char, ch, 0}))
    out.push_back(InputEvent{InputEvent::Kind::Key, *press, 0});
}

void InputDecoder::deliver(const TermKey& key, std::vector<InputEvent>& out) {
  using Kind = InputEvent::Kind;
  auto emit_key = [&](std::optional<KeyPress> press) {
    if (press) out.push_back(InputEvent{Kind::Key, *press, 0});
  };
  if (paste_) {
    emit_key(bios_key(key));
    return;
  }
  // A key delivered takes the modifiers that chords set for it.
  auto emit = [&](TermKey k) {
    k.mods |= next_mods_;
    next_mods_ = 0;
    emit_key(bios_key(k));
  };
  if (!chord_) {
    if (is_chord_prefix(key)) {
      chord_ = true;
      out.push_back(InputEvent{Kind::ChordStarted, {}, 0});
    } else {
      emit(key);
    }
    return;
  }
  chord_ = false;
  switch (key.name) {
    case KeyName::Esc:
    case KeyName::Enter:
    case KeyName::Tab:
    case KeyName::Backspace:
      emit(TermKey{key.name, 0, kModCtrl});
      return;
    case KeyName::Char:
      break;
    case KeyName::Up:
    case KeyName::PgUp:
      out.push_back(InputEvent{Kind::ShowUpperRows, {}, 0});
      return;
    case KeyName::Down:
    case KeyName::PgDn:
      out.push_back(InputEvent{Kind::ShowLowerRows, {}, 0});
      return;
    default:
      next_mods_ = 0;
      out.push_back(InputEvent{Kind::ChordCancelled, {}, 0});
      return;
  }
  if (is_chord_prefix(key)) {
    emit(key);
    return;
  }
  char32_t c = key.ch < 128 ? char32_t(std::tolower(int(key.ch))) : key.ch;
  if (c >= '0' && c <= '9') {
    int n = c == '0' ? 9 : int(c - '1');
    emit(TermKey{KeyName(int(KeyName::F1) + n), 0, 0});
  } else if (c == 's' || c == '^') {
    next_mods_ |= c == 's' ? kModShift : kModCtrl;
    out.push_back(InputEvent{Kind::ModifierAdded, {}, 0});
  } else if (c == 'c') {
    next_mods_ = 0;
    emit_key(keys::named_key("break", 0));
  } else if (c == 'a' || c == 'b') {
    out.push_back(InputEvent{Kind::SwapDiskette, {}, char(std::toupper(int(c)))});
  } else if (c == 'x') {
    out.push_back(InputEvent{Kind::Quit, {}, 0});
  } else {
    next_mods_ = 0;
    out.push_back(InputEvent{Kind::ChordCancelled, {}, 0});
  }
}

}  // namespace qx::pc::term
