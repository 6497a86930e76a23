// The record manager as a resident program of the emulated PC: the int 7Bh entry that reads a
// program's parameter block at DS:DX, and, with the multi-user setting, the multiplex entry
// int 2Fh AH=ABh and the one-tick wait of int 7Fh.
//
// Parameter block, 28 bytes: data buffer (far), data length, position block + 38 (far),
// position block (far), operation, key buffer (far), key length (255), key number, status
// word (far), interface identifier 6176h. Every buffer is checked against the memory it is in
// before a byte is read or written: a buffer that does not fit gives a status, never a write
// beside it.
//
// Multi-user path: AX=AB00h answers AL=4Dh. AL=1 (DS:DX the parameter block) is a first
// request and returns the process identifier in BX; AL=2 carries it in BX. AL on return is 0
// when the request was carried out, nonzero for "busy, send again" (the database stayed busy
// past a short wait; nothing was done). int 7Fh AX=0200h waits one clock tick.
#pragma once

#include <cstdint>
#include <memory>

#include "qx/pc.h"
#include "recman/engine.h"

namespace qx::pc {
class Machine;
}

namespace qx::recman {

namespace pg {
class PgStorage;
}

inline constexpr std::uint8_t kInterrupt = 0x7B;
inline constexpr std::uint16_t kEntryOffset = 0x33;  // the vector offset that says "loaded"
inline constexpr std::uint16_t kInterfaceId = 0x6176;
inline constexpr std::size_t kParameterBlockBytes = 28;
inline constexpr std::uint8_t kMultiplex = 0x2F, kMultiplexId = 0xAB, kMultiplexAnswer = 0x4D;
inline constexpr std::uint8_t kWaitInterrupt = 0x7F;
inline constexpr std::uint8_t kBusyAnswer = 0x01;
// How long a request waits for a busy database: long on the direct path, short on the
// multi-user path, which answers "busy, send again" instead.
inline constexpr int kDirectBusyWaitMs = 5000;
inline constexpr int kMultiUserBusyWaitMs = 100;

class Resident {
 public:
  // A new program run: every open of the last one ends; with the setting on, the manager
  // takes a little DOS memory and hooks its interrupts.
  void reset(pc::Machine& machine, const pc::Settings& settings);
  bool loaded() const { return segment_ != 0; }
  Engine& engine() { return engine_; }

 private:
  // refuse: a status to answer without carrying the request out (0: carry it out).
  void serve(pc::Registers& r, bool multi_user, Status refuse = status::kOk);
  void multiplex(pc::Registers& r);
  void unload();

  pc::Machine* m_ = nullptr;
  Engine engine_;
  pg::PgStorage* server_ = nullptr;  // the server backend, when the settings name one
  std::uint16_t segment_ = 0;
  pc::FarPtr previous_7b_{}, previous_2f_{}, previous_7f_{};
  bool multi_user_ = false;
  std::uint16_t process_id_ = 0;
};

// The one resident of this process.
Resident& resident();

}  // namespace qx::recman
