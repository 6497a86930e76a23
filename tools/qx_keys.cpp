// The key tester: for every key pressed, what a program of the machine receives from the BIOS,
// read through int 16h (10h for the key word, 02h for the shift byte) and drawn into
// video memory like any program's screen, so the console shows it as it shows programs.
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "pc/bios/bda.h"
#include "pc/bios/keyboard.h"
#include "pc/console/term_input.h"
#include "qx/pc.h"
#include "qx/program.h"

namespace {

using qx::pc::Registers;

constexpr int kColumns = 80;
constexpr int kFirstListRow = 7;  // 0-based rows of the list of keys, newest first
constexpr int kLastListRow = 23;
constexpr int kFooterRow = 24;

constexpr std::uint8_t kTitleAttr = 0x1F;
constexpr std::uint8_t kTextAttr = 0x07;
constexpr std::uint8_t kHeadAttr = 0x0E;
constexpr std::uint8_t kNewestAttr = 0x0F;
constexpr std::uint8_t kFooterAttr = 0x03;
constexpr std::uint16_t kEscWord = 0x011B;

const char* const kUsage =
    "Usage: qx_keys [options]\n"
    "Shows, for every key you press, the key word, scan code, character and shift byte\n"
    "exactly as the programs receive them from the BIOS (int 16h 10h and 02h).\n"
    "Press Esc twice in a row to end (or Ctrl+] then X).";

void put(int row, int column, std::string_view text, std::uint8_t attr) {
  std::uint16_t segment = qx::pc::video_segment();
  for (char c : text) {
    if (column >= kColumns) break;
    std::uint16_t offset = std::uint16_t((row * kColumns + column) * 2);
    qx::pc::poke16(segment, offset, std::uint16_t(attr << 8 | std::uint8_t(c)));
    ++column;
  }
}

void clear_row(int row, std::uint8_t attr) {
  put(row, 0, std::string(kColumns, ' '), attr);
}

std::string hex(unsigned value, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*Xh", digits, value);
  return buf;
}

// The keys held, from the shift byte at 0040:0017.
std::string held(std::uint8_t shift) {
  static const char* const kNames[] = {"RShift", "LShift", "Ctrl", "Alt",
                                       "Scroll", "Num",    "Caps", "Ins"};
  std::string out;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(shift & (1 << bit))) continue;
    if (!out.empty()) out += ' ';
    out += kNames[bit];
  }
  return out.empty() ? "-" : out;
}

struct Seen {
  std::uint16_t word;  // as the enhanced read gives it
  std::uint8_t shift;
  std::uint16_t stored;  // as the buffer held it
};

std::string name_of(const Seen& k) {
  std::string name = qx::pc::term::key_name(k.word, k.shift);
  // Scan code 0 with a character: what Alt and its code on the keypad give.
  if (name.empty() && (k.word >> 8) == 0 && (k.word & 0xFF) != 0)
    name = "Alt+" + std::to_string(k.word & 0xFF) + " on the keypad";
  return name.empty() ? "?" : name;
}

void draw_frame() {
  clear_row(0, kTitleAttr);
  put(0, 1, "qx_keys: every key as the programs receive it", kTitleAttr);
  put(1, 1, "Esc twice in a row ends.  Ctrl+] then a key: the keys a terminal cannot send.",
      kTextAttr);
  put(3, 1, "Press a key.", kNewestAttr);
  put(6, 1, "Key word   Scan  Char  Shown  Shift  Held                Key", kHeadAttr);
  clear_row(kFooterRow, kFooterAttr);
  put(kFooterRow, 1, "0 keys", kFooterAttr);
}

void draw(const std::deque<Seen>& seen, int count, bool esc_pending) {
  const Seen& last = seen.front();
  clear_row(3, kTextAttr);
  clear_row(4, kTextAttr);
  put(3, 1, "Last key: " + name_of(last), kNewestAttr);
  std::uint16_t standard = last.stored;
  std::string standard_text =
      qx::pc::standard_key_word(standard) ? hex(standard, 4) : std::string("skipped");
  put(4, 1,
      "enhanced read (10h) " + hex(last.word, 4) + "   standard read (00h) " + standard_text +
          "   shift byte (02h) " + hex(last.shift, 2),
      kTextAttr);
  for (int i = 0; i <= kLastListRow - kFirstListRow; ++i) {
    int row = kFirstListRow + i;
    clear_row(row, kTextAttr);
    if (std::size_t(i) >= seen.size()) continue;
    const Seen& k = seen[std::size_t(i)];
    std::uint8_t attr = i == 0 ? kNewestAttr : kTextAttr;
    put(row, 1, hex(k.word, 4), attr);
    put(row, 12, hex(k.word >> 8, 2), attr);
    put(row, 18, hex(k.word & 0xFF, 2), attr);
    put(row, 25, std::string(1, char(k.word & 0xFF)),
        attr);  // the character as the screen shows it
    put(row, 31, hex(k.shift, 2), attr);
    put(row, 38, held(k.shift), attr);
    put(row, 58, name_of(k), attr);
  }
  clear_row(kFooterRow, kFooterAttr);
  std::string footer = std::to_string(count) + (count == 1 ? " key" : " keys");
  if (esc_pending) footer += "   Esc again to end.";
  put(kFooterRow, 1, footer, kFooterAttr);
}

}  // namespace

int main(int argc, char** argv) {
  qx::start_program(argc, argv, {"qx_keys", kUsage, qx::no_arguments("qx_keys")});
  Registers hide;
  hide.ax = 0x0100;
  hide.cx = 0x2000;  // start line bit 5: no cursor
  qx::pc::interrupt(0x10, hide);
  draw_frame();

  std::deque<Seen> seen;
  int count = 0;
  bool esc_pending = false;
  for (;;) {
    // The enhanced read takes the key at the buffer's head, which stays put while it waits; the
    // word stored there is what the standard read works from (F0h marks enhanced-only keys).
    namespace bda = qx::pc::bda;
    std::uint16_t head = qx::pc::peek16(bda::kSegment, bda::kKbdHead);
    Registers key;
    key.ax = 0x1000;
    qx::pc::interrupt(0x16, key);
    std::uint16_t stored = qx::pc::peek16(bda::kSegment, head);
    if (qx::pc::enhanced_key_word(stored) != key.ax) stored = key.ax;  // Ctrl+Break empties it
    Registers shift;
    shift.ax = 0x0200;
    qx::pc::interrupt(0x16, shift);
    Seen k{key.ax, shift.al(), stored};
    seen.push_front(k);
    if (seen.size() > std::size_t(kLastListRow - kFirstListRow + 1)) seen.pop_back();
    ++count;
    bool plain_esc = k.word == kEscWord && (k.shift & 0x0F) == 0;
    if (plain_esc && esc_pending) break;
    esc_pending = plain_esc;
    draw(seen, count, esc_pending);
  }
  return 0;
}
