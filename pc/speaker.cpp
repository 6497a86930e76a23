#include "pc/speaker.h"

#include <chrono>
#include <thread>

#include "pc/machine.h"

namespace qx::pc {

void Speaker::reset(Machine&, const Settings&) { tones_.clear(); }

void Speaker::sound(Machine& m, double frequency_hz, double ticks) {
  tones_.push_back(Tone{frequency_hz, ticks});
  double seconds = ticks / Clock::kTicksPerSecond;
  if (m.clock.is_virtual()) {
    m.clock.advance(seconds);
  } else {
    m.console_tone(frequency_hz, seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

}  // namespace qx::pc
