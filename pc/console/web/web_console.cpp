// The web console's machine side: frames out, keys in (design notes in web_console.h).
#include "pc/console/web/web_console.h"

#include <algorithm>
#include <chrono>

#include "pc/console/capture.h"
#include "pc/console/cp437.h"
#include "pc/console/diskette.h"
#include "pc/machine.h"

namespace qx::pc::web {

namespace {

// The steady clock does not jump when the system time is changed, and wait() measures its timeout
// on the same clock, so these values can be compared with the keyboard's deadlines.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Frame frame_of(Machine& m) {
  Screen s = capture_screen(m);
  Frame f;
  // Each cell packs the attribute into the high byte and the character into the low one: attribute
  // 07h with character 41h gives 0741h.
  for (int i = 0; i < kCells; ++i)
    f.cells[std::size_t(i)] = std::uint16_t(s.cells[std::size_t(i)].attribute << 8 |
                                            s.cells[std::size_t(i)].character);
  // The captured cursor position counts from 1 and the frame's from 0, so row 1 becomes 0. A
  // cursor outside the screen on either axis gets FFh in both fields.
  bool on_screen = s.cursor_row >= 1 && s.cursor_row <= kRows && s.cursor_column >= 1 &&
                   s.cursor_column <= kColumns;
  f.cursor_row = on_screen ? std::uint8_t(s.cursor_row - 1) : 0xFF;
  f.cursor_column = on_screen ? std::uint8_t(s.cursor_column - 1) : 0xFF;
  // The shape word holds the start line in its high byte and the end line in its low one: 0607h
  // gives 6 and 7.
  f.cursor_start = std::uint8_t(s.cursor_shape >> 8);
  f.cursor_end = std::uint8_t(s.cursor_shape);
  f.monochrome = s.monochrome;
  f.shift1 = m.memory.read8(FarPtr{0x40, 0x17});
  f.shift2 = m.memory.read8(FarPtr{0x40, 0x18});
  return f;
}

}  // namespace

std::string drives_message(const Machine& m) {
  std::vector<std::pair<char, int>> drives;
  // A drive with a single folder has nothing to swap to, so it is left out.
  for (const auto& [letter, spec] : m.settings().drives)
    if (spec.diskette && spec.folders.size() > 1) drives.emplace_back(letter, int(spec.folders.size()));
  return encode_drives(drives);
}

WebConsole::WebConsole(Machine& m, std::uint16_t port) : server_(port, drives_message(m)) {
  server_.publish(frame_of(m));  // a page opened before the first poll sees the screen too
}

// A forced flush skips the interval check but still restarts the interval: after one at 1000 ms,
// an unforced call at 1010 does nothing and one at 1016 publishes.
void WebConsole::flush(Machine& m, bool now) {
  std::int64_t t = now_ms();
  if (!now && t - last_flush_ms_ < kFrameMs) return;
  last_flush_ms_ = t;
  server_.publish(frame_of(m));
}

void WebConsole::apply_input(Machine& m) {
  std::vector<ClientMessage> input = server_.take_input();
  for (const ClientMessage& msg : input) {
    std::int64_t t = now_ms();
    switch (msg.kind) {
      case ClientMessage::Kind::KeyDown:
        keyboard_.press(m, msg.key, t);
        break;
      case ClientMessage::Kind::KeyUp:
        keyboard_.release(m, msg.key, t);
        break;
      case ClientMessage::Kind::ReleaseAll:
        keyboard_.release_all(m);
        break;
      case ClientMessage::Kind::Swap:
        status(m, swap_next_diskette(m, msg.drive).c_str());
        break;
    }
  }
  // This runs even when no message came, because a held key's repeat falls due without one. It
  // follows the loop so that releases in this batch are applied first.
  keyboard_.tick(m, now_ms());
  // The page shows the shift bytes: keys held or let go show at once.
  if (!input.empty()) flush(m, true);
}

// At 1000 ms, with until_ms 1050 and a key repeat due at 1030, the wait is 30 ms; a deadline
// already past gives 0. Whether input came or time ran out is not looked at, since apply_input
// handles both.
void WebConsole::wait(Machine& m, std::int64_t until_ms) {
  if (auto d = keyboard_.deadline_ms()) until_ms = std::min(until_ms, *d);
  std::int64_t left = std::max<std::int64_t>(0, until_ms - now_ms());
  server_.wait_input(std::chrono::steady_clock::now() + std::chrono::milliseconds(left));
  apply_input(m);
}

void WebConsole::idle(Machine& m, int wait_ms) {
  flush(m, false);
  apply_input(m);
  // The buffer is tested after the input is applied, so a key that has just arrived is not held up
  // by a wait. Any input ends the wait early, even a key release.
  if (wait_ms > 0 && m.keyboard.buffer_empty(m)) wait(m, now_ms() + wait_ms);
}

void WebConsole::busy(Machine& m) {
  flush(m, false);
  apply_input(m);
}

bool WebConsole::wait_for_key(Machine& m) {
  flush(m, true);
  for (;;) {
    apply_input(m);
    if (!m.keyboard.buffer_empty(m)) return true;
    // The shift bytes change while keys are held: the page shows them.
    flush(m, true);
    // A wake need not mean a key in the buffer: a release or a diskette swap also ends the wait,
    // so the loop tests again. The minute only bounds one round.
    wait(m, now_ms() + 60000);
  }
}

void WebConsole::tone(Machine& m, double frequency_hz, double seconds) {
  flush(m, true);  // the tone goes with what the program has drawn
  server_.broadcast(encode_tone(frequency_hz, seconds));
}

void WebConsole::status(Machine&, const char* text) {
  server_.broadcast(encode_message(cp437_to_utf8(text ? text : "")),
                    std::chrono::milliseconds(kStatusMs));
}

}  // namespace qx::pc::web
