// The speaker: every tone is kept; its length passes on the clock.
#include "pc/speaker.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "pc/machine.h"

namespace qx::pc {

namespace {
// A tone longer than this is cut short on the real clock, so a wild length cannot hang a run.
constexpr double kLongestToneSeconds = 10;

// Sleeps for a length of time, bounded; nothing for a length that is not a positive number.
void wait_out(double seconds) {
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(
      std::chrono::duration<double>(std::min(seconds, kLongestToneSeconds)));
}
}  // namespace

void Speaker::reset(Machine&, const Settings&) {
  tones_.clear();
}

void Speaker::sound(Machine& m, double frequency_hz, double ticks) {
  tones_.push_back(Tone{frequency_hz, ticks});
  double seconds = ticks / Clock::kTicksPerSecond;
  // The console sounds it on either clock: a person at a terminal on the virtual one hears it too.
  m.console_tone(frequency_hz, seconds);
  if (m.clock.is_virtual())
    m.clock.advance(seconds);
  else
    wait_out(seconds);
}

}  // namespace qx::pc
