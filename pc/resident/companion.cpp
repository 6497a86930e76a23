// The resident companion: its load at a reset and its service entry.
#include "pc/resident/companion.h"

#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr std::uint8_t kTimerInterrupt = 0x08;
constexpr std::uint8_t kIret = 0xCF;
}  // namespace

void Companion::reset(Machine& m, const Settings& settings) {
  code_segment_ = 0;
  lent_bytes_ = 0;
  previous_timer_ = {};
  if (!settings.companion) return;

  // Its own block: one paragraph of code, then the memory it lends.
  Registers r;
  r.set_ah(0x48);
  r.bx = std::uint16_t(1 + (std::uint32_t(settings.companion_bytes) + 15) / 16);
  m.interrupt(0x21, r);
  if (r.cf) return;  // too little memory: the companion does not stay resident
  code_segment_ = r.ax;
  lent_bytes_ = settings.companion_bytes;

  const FarPtr handler{code_segment_, kHandlerOffset};
  const FarPtr service{code_segment_, kServiceOffset};
  m.memory.write16(code_segment_, 0, kSignature);
  m.memory.write8(handler, kIret);
  m.memory.write8(service, kIret);

  r = {};
  r.set_ah(0x35);  // get the vector it chains to
  r.set_al(kTimerInterrupt);
  m.interrupt(0x21, r);
  previous_timer_ = FarPtr{r.es, r.bx};
  m.install_native(handler, [this, &m](Registers& regs) { m.far_call(previous_timer_, regs); });
  m.install_native(service, [this](Registers& regs) { serve(regs); });
  r = {};
  r.set_ah(0x25);  // set vector
  r.set_al(kTimerInterrupt);
  r.ds = handler.segment;
  r.dx = handler.offset;
  m.interrupt(0x21, r);
}

void Companion::serve(Registers& r) const {
  switch (r.ax) {
    case kFunctionSize:
      r.dx = lent_bytes_;
      break;
    case kFunctionSegment:
      r.dx = lent_segment();
      break;
    default:
      r.ax = kUnknownFunction;
      break;
  }
}

}  // namespace qx::pc
