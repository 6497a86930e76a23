// The gateway to the resident companion. The companion is found only through the current
// timer-interrupt vector: its handler's entry has the word 2342h in the two bytes before it,
// and its service entry lies 3 bytes after the entry. The service takes the function code in
// AX and the data in DX, and returns them in the same registers.
#include "pc/machine.h"
#include "qx/routines/windows.h"
#include "run/frame/export.h"

namespace qx {

namespace {
constexpr std::uint8_t kTimerInterrupt = 0x08;
constexpr std::uint16_t kSignature = 0x2342;
constexpr std::uint16_t kServiceOffset = 3;
constexpr Int kAbsent = 1;
}  // namespace

void RESIDENT_CALL(Int& function, Int& data) {
  pc::Registers r;
  r.set_ah(0x35);  // get interrupt vector
  r.set_al(kTimerInterrupt);
  pc::machine().interrupt(0x21, r);
  const pc::FarPtr handler{r.es, r.bx};
  if (pc::machine().memory.read16(handler.segment, std::uint16_t(handler.offset - 2)) !=
      kSignature) {
    function = kAbsent;
    return;
  }
  pc::Registers call;
  call.ax = std::uint16_t(function);
  call.dx = std::uint16_t(data);
  pc::machine().far_call(
      pc::FarPtr{handler.segment, std::uint16_t(handler.offset + kServiceOffset)}, call);
  function = Int(call.ax);
  data = Int(call.dx);
}
QX_EXPORT(8, RESIDENT_CALL);

}  // namespace qx
