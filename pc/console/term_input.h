// The terminal console's input decoder: bytes from the terminal, with the time they arrived,
// to BIOS key words and shift bytes. No input or output of its own, so that every sequence can
// be checked in a test.
//
// Two steps: bytes become terminal keys (a key name or a character, with the Shift/Alt/Ctrl
// bits of xterm's modifier parameter), then a terminal key becomes the word the BIOS of a
// US-layout enhanced keyboard stores for it.
//
// Design notes on the decoder's state:
//  1. pending holds the bytes of a sequence not yet complete (an escape sequence or a UTF-8
//     character) and is never longer than kMaxSequence. A sequence the decoder cannot read, or
//     one longer than kMaxSequence, is dropped whole, whether it arrives at once or in pieces.
//  2. A lone ESC (or ESC and one more byte of a sequence) is a key only once kEscapeWaitMs have
//     passed without the next byte: then it is Esc (or Alt with that byte).
//  3. Between the paste brackets, every byte is text: characters arrive as typed, line ends as
//     Enter, and nothing in the text is taken for a key sequence or a chord.
//  4. After the chord prefix (Ctrl+]) the next key is read as a chord, never delivered as it is.
//     The chords S and ^ add Shift or Ctrl to the next key that is delivered (next_mods_);
//     Up (or PgUp) and Down (or PgDn) choose the rows a terminal too short for the screen shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/keys.h"

namespace qx::pc::term {

// Modifier bits as xterm numbers them (its parameter m is 1 + these bits).
inline constexpr std::uint8_t kModShift = 1;
inline constexpr std::uint8_t kModAlt = 2;
inline constexpr std::uint8_t kModCtrl = 4;

inline constexpr int kEscapeWaitMs = 25;
inline constexpr std::size_t kMaxSequence = 64;

// clang-format off
enum class KeyName : std::uint8_t {
  Char,  // a character key: ch holds its character
  Enter, Esc, Tab, Backspace,
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
// clang-format on

// A key as the terminal reports it.
struct TermKey {
  KeyName name = KeyName::Char;
  char32_t ch = 0;  // Unicode, for KeyName::Char
  std::uint8_t mods = 0;
  bool operator==(const TermKey&) const = default;
};

// A key as the BIOS stores it: scan code * 256 + character, and the shift byte that goes with it.
using KeyPress = keys::KeyStroke;

// The BIOS key for a terminal key, or nothing when a PC keyboard has no such key (Ctrl+1).
std::optional<KeyPress> bios_key(const TermKey& key);

// A readable name of a BIOS key word ("Ctrl+Right", "Shift+F5", "a"), or "" when unknown.
std::string key_name(std::uint16_t word, std::uint8_t shift);

// What the decoder found: a key for the keyboard buffer, or a chord's action for the console.
struct InputEvent {
  enum class Kind : std::uint8_t {
    Key,
    SwapDiskette,
    Quit,
    ChordStarted,
    ChordCancelled,
    ModifierAdded,  // the next key comes with the modifiers of pending_modifiers()
    ShowUpperRows,  // a terminal too short for the screen: show its top rows
    ShowLowerRows,  // ... its bottom rows
  };
  Kind kind = Kind::Key;
  KeyPress key;
  char drive = 0;  // for SwapDiskette
  bool operator==(const InputEvent&) const = default;
};

// A key sequence that terminfo gives for the terminal in use.
struct KeySequence {
  std::string bytes;
  TermKey key;
};

class InputDecoder {
 public:
  // terminfo_keys are tried before the xterm forms; backspace_sends_bs says the terminal's
  // Backspace sends 08h (terminfo kbs), so 08h is Backspace and not Ctrl+H.
  explicit InputDecoder(std::vector<KeySequence> terminfo_keys = {},
                        bool backspace_sends_bs = false);

  // Bytes that arrived at now_ms (a monotonic clock in milliseconds).
  void feed(std::string_view bytes, std::int64_t now_ms, std::vector<InputEvent>& out);
  // Time has passed without input: settles a lone ESC once its wait is over.
  void expire(std::int64_t now_ms, std::vector<InputEvent>& out);
  // When expire() has something to settle, or nothing.
  std::optional<std::int64_t> deadline_ms() const;

  bool chord_pending() const { return chord_; }
  // Modifiers (kMod...) that chords have set for the next key.
  std::uint8_t pending_modifiers() const { return next_mods_; }

 private:
  // Reads keys from the start of pending_; stops at an incomplete sequence unless forced.
  void drain(bool forced, std::vector<InputEvent>& out);
  // One key from the start of pending_: bytes used (0 = incomplete), the key if any.
  std::size_t read_key(bool forced, std::optional<TermKey>& key);
  std::size_t read_paste(std::vector<InputEvent>& out);
  void deliver(const TermKey& key, std::vector<InputEvent>& out);
  void deliver_char(char32_t ch, std::vector<InputEvent>& out);

  std::vector<KeySequence> terminfo_keys_;
  bool backspace_sends_bs_;
  std::string pending_;
  std::int64_t last_byte_ms_ = 0;
  bool paste_ = false;
  // Dropping the rest of a sequence longer than kMaxSequence, and which part of it comes next.
  enum class Discard : std::uint8_t { None, Parameters, Intermediates };
  Discard discard_ = Discard::None;
  bool paste_cr_ = false;  // the last pasted byte was CR: an LF after it is the same line end
  bool chord_ = false;
  std::uint8_t next_mods_ = 0;
};

}  // namespace qx::pc::term
