// The key wait with its idle time-out, the keyboard peek beneath it, and the error beep. The
// keyboard is reached through int 16h and the BIOS data area, the time through the clock.
#include <cmath>

#include "pc/bios/bda.h"
#include "pc/machine.h"
#include "qx/number.h"
#include "qx/routines/services.h"
#include "qx/shared.h"
#include "run/frame/export.h"

namespace qx {

namespace {

constexpr std::uint8_t kEnhancedKeyboardBit = 0x10;  // 0040:0096 bit 4: a 101-key keyboard
constexpr Int kBreakScan = 0x46;                     // Ctrl+Break's key word is 0000h

constexpr double kSecondsPerDay = 86400.0;

// Seconds from the start of an idle period to now, both as seconds since midnight. A start
// more than half a day ahead of now lies before the midnight just passed; a start a little
// ahead (a single-precision start rounded up) counts as its distance, so it never fires early.
double idle_elapsed(double start, double now) {
  double elapsed = now - start;
  if (elapsed < -kSecondsPerDay / 2) elapsed += kSecondsPerDay;
  return std::fabs(elapsed);
}

// The standard key read: takes the next key out of the buffer through int 16h 00h, or gives ""
// when none is there. Keys only an enhanced keyboard has are dropped by these services.
Text read_key() {
  pc::Registers r;
  r.set_ah(0x01);
  pc::interrupt(0x16, r);
  if (r.zf) return Text();
  r = pc::Registers{};
  r.set_ah(0x00);
  pc::interrupt(0x16, r);
  if (r.ax == 0) return Text{'\0', static_cast<char>(kBreakScan)};
  if (r.al() == 0) return Text{'\0', static_cast<char>(r.ah())};
  return Text(1, static_cast<char>(r.al()));
}

// Tells the machine the program has nothing to do until a key comes, as programs told a
// multitasker (int 2Fh AX=1680h): the machine may then wait for the key or the next tick
// instead of returning at once to a loop that would poll again.
void release_time_slice() {
  pc::Registers r;
  r.ax = 0x1680;
  pc::interrupt(0x2F, r);
}

}  // namespace

void ERROR_BEEP() {
  auto& m = pc::machine();
  m.speaker.sound(m, 900, 0.1);
  m.speaker.sound(m, 700, 1);
}
QX_EXPORT(12, ERROR_BEEP);

void KEY_PEEK(Int& shift, Int& scan, Int& character) {
  // The enhanced peek only when no Alt+keypad character is being composed.
  bool enhanced = (pc::peek8(pc::bda::kSegment, pc::bda::kKbdFlags3) & kEnhancedKeyboardBit) &&
                  pc::peek8(pc::bda::kSegment, pc::bda::kAltKeypad) == 0;
  pc::Registers r;
  r.set_ah(enhanced ? 0x11 : 0x01);
  pc::interrupt(0x16, r);
  if (r.zf) {
    shift = scan = character = 0;
    return;
  }
  if (r.ax == 0) {
    scan = kBreakScan;
    character = 0;
  } else {
    scan = r.ah();
    character = r.al();
  }
  pc::Registers s;
  s.set_ah(0x02);
  pc::interrupt(0x16, s);
  shift = s.al();
}
QX_EXPORT(89, KEY_PEEK);

void WAIT_KEY(Text& key) {
  auto& s = shared();
  auto& clock = pc::machine().clock;
  s.KB_SCAN = 0;
  s.KB_ASCII = 0;
  s.KB_TIMEOUT = 0;
  double minutes = read_number(s.IDLE_MINUTES);
  bool idle = s.IDLE_ON != 0 && minutes > 0;
  for (;;) {
    if (idle) {
      double now = clock.seconds_since_midnight();
      // Written as "not within" so that a start that is no number at all fires and restarts.
      if (!(idle_elapsed(s.IDLE_START, now) <= minutes * 60)) {
        s.KB_TIMEOUT = 1;
        s.IDLE_START = static_cast<Single>(now);
      }
    }
    KEY_PEEK(s.KB_SHIFT, s.KB_SCAN, s.KB_ASCII);
    bool seen = s.KB_SCAN != 0 || s.KB_ASCII != 0;
    if (!seen && s.KB_TIMEOUT != 1) {
      release_time_slice();
      continue;
    }
    key = seen ? read_key() : Text();
    // A key the enhanced peek saw but the standard read dropped (F11, F12) is no key: waiting
    // goes on rather than return "" as though the time-out had fired.
    if (!key.empty() || s.KB_TIMEOUT == 1) return;
  }
}
QX_EXPORT(13, WAIT_KEY);

}  // namespace qx
