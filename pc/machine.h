// The one emulated PC of the process: memory, ports, the native handlers behind far addresses,
// and the devices and resident programs, each a member reset together for a new program run.
//
// Reset order matters: memory and the vector table first, then the BIOS (data area, video,
// keyboard, clock), then DOS (its arena, drives and handles), then expanded memory and the
// resident programs, which take DOS memory and hook vectors, and last the library's own state.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pc/bios/keyboard.h"
#include "pc/bios/video.h"
#include "pc/clock.h"
#include "pc/console/console.h"
#include "pc/dos/dos.h"
#include "pc/ems/ems.h"
#include "pc/memory.h"
#include "pc/resident/companion.h"
#include "pc/speaker.h"
#include "qx/pc.h"

namespace qx::pc {

// Where native handlers of the BIOS and the emulated services live: the ROM area F000:xxxx.
inline constexpr std::uint16_t kRomSegment = 0xF000;
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

class Machine {
 public:
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void reset(const Settings& settings);
  const Settings& settings() const { return settings_; }

  Memory memory;
  Video video;
  Keyboard keyboard;
  Clock clock;
  Speaker speaker;
  Dos dos;
  Ems ems;
  Companion companion;

  // Interrupts and far calls.
  FarPtr vector(std::uint8_t n) const {
    return FarPtr{memory.read16(n * 4u + 2), memory.read16(n * 4u)};
  }
  void set_vector(std::uint8_t n, FarPtr p);
  // Inline: an interrupt is a read of its vector, a compare with what the vector held when its
  // handler was last looked up, and the handler's call.
  void interrupt(std::uint8_t n, Registers& regs) {
    std::uint32_t raw;  // offset, then segment: the table lies at 0000:0000, inside memory
    std::memcpy(&raw, memory.data() + n * 4u, 4);
    CachedVector& c = vector_cache_[n];
    if (c.raw != raw || c.generation != native_generation_) [[unlikely]]
      return interrupt_uncached(n, raw, regs);
    note_work();
    run_native(c.handler, regs);
  }
  // int 67h from the library. While the vector still leads to the manager's own handler, the
  // manager answers at once, as that handler would, without the general dispatch; a program
  // that hooked the vector or replaced the handler gets the call the usual way.
  void ems_interrupt(Registers& regs) {
    if (!ems_vector_native()) [[unlikely]]
      return interrupt(0x67, regs);
    note_work();
    ems.answer(*this, regs);
  }
  // Function 44h (map `page` of `handle` into `physical`) as ems_interrupt() would answer it
  // when the page is already there: true, and the call is made, when it is; false, and nothing
  // happened, when the call must go the whole way. The library's store asks this before every
  // use of a page, so it builds no registers for it.
  bool ems_map_in_place(std::uint8_t physical, std::uint16_t handle, std::uint16_t page) {
    if (!ems_vector_native() || !ems.mapped_here(physical, handle, page)) return false;
    note_work();
    return true;
  }
  void far_call(FarPtr entry, Registers& regs) {
    note_work();
    run_native(find_native(entry.linear()), regs);
  }
  void install_native(FarPtr entry, NativeHandler handler);
  bool has_native(FarPtr entry) const;
  FarPtr allocate_rom_entry(std::uint16_t bytes);

  // Ports: a device claims the ports it answers; unclaimed ports read FFh and ignore writes.
  using PortReader = std::function<std::uint8_t(std::uint16_t)>;
  using PortWriter = std::function<void(std::uint16_t, std::uint8_t)>;
  void claim_port(std::uint16_t port, PortReader reader, PortWriter writer = nullptr);
  std::uint8_t port_in(std::uint16_t port);
  void port_out(std::uint16_t port, std::uint8_t value);

  bool interrupts_enabled = true;

  // The front end. It outlives resets: a reset is a new program run on the same screen.
  void set_console(std::unique_ptr<Console> console);
  Console* console() { return console_.get(); }
  // A keyboard poll found no key: let the console show the screen and wait briefly for input
  // (only look, when the program has just said it is idle and the console waited then).
  void idle_poll();
  // The program is idle (int 2Fh AX=1680h): the console may block until a key arrives or the
  // next timer tick, the soonest a time-out measured on the clock can see a change.
  void release_time_slice();
  // A blocking key read found the buffer empty; throws NoMoreKeys when none can come.
  void wait_for_key();
  void console_tone(double frequency_hz, double seconds);
  // Counts interrupts and port reads; about every 50 ms of such work the console gets busy().
  void note_work() {
    if (console_ && (++work_calls_ & kWorkCallsPerCheck) == 0) check_busy();
  }
  void console_status(const char* text);

 private:
  Settings settings_;
  std::unique_ptr<Console> console_;
  static constexpr std::uint32_t kWorkCallsPerCheck = 63;  // the clock is read once per 64 calls
  std::uint32_t work_calls_ = 0;
  std::int64_t last_console_ms_ = 0;
  std::uint16_t idle_tail_ = 0;
  bool released_ = false;  // the console waited at the program's last idle call
  double idle_without_console_seconds_ = 0;
  void check_busy();
  // Native handlers by linear address. Each sits in its own allocation, so that a handler that
  // replaces itself (a program hooking a vector inside a call) keeps running: the replaced one
  // waits in retired_ until the outermost call returns. A small direct-mapped cache in front of
  // the map makes the usual call (the same few vectors again and again) a compare and a load.
  std::unordered_map<std::uint32_t, std::unique_ptr<NativeHandler>> natives_;
  std::vector<std::unique_ptr<NativeHandler>> retired_;
  int call_depth_ = 0;
  struct CachedNative {
    std::uint32_t linear = 0xFFFFFFFF;  // no address is this
    NativeHandler* handler = nullptr;
  };
  static constexpr std::size_t kNativeCacheSize = 64;
  std::array<CachedNative, kNativeCacheSize> native_cache_{};
  static std::size_t cache_slot(std::uint32_t linear) {
    return (linear ^ (linear >> 6) ^ (linear >> 12)) & (kNativeCacheSize - 1);
  }
  // What each interrupt's vector held when its handler was looked up, and that handler (null:
  // no code there). Good while no handler has been installed since (the generation).
  struct CachedVector {
    std::uint32_t raw = 0;
    std::uint32_t generation = 0xFFFFFFFF;
    NativeHandler* handler = nullptr;
  };
  // Whether the int 67h vector still leads to the manager's handler as it was installed.
  bool ems_vector_native() const {
    std::uint32_t raw;
    std::memcpy(&raw, memory.data() + 0x67 * 4u, 4);
    const CachedVector& c = vector_cache_[0x67];
    return c.raw == raw && c.generation == native_generation_ && c.handler != nullptr &&
           c.handler == ems_native_;
  }

  std::array<CachedVector, 256> vector_cache_{};
  std::uint32_t native_generation_ = 0;
  NativeHandler* ems_native_ = nullptr;  // the manager's handler as installed, while it stays
  void natives_changed();
  [[gnu::noinline]] void interrupt_uncached(std::uint8_t n, std::uint32_t raw, Registers& regs);
  void run_native(NativeHandler* handler, Registers& regs) {
    if (handler == nullptr) return;  // no code behind the address: returns at once
    struct Depth {
      Machine& m;
      explicit Depth(Machine& machine) : m(machine) { ++m.call_depth_; }
      ~Depth() {
        if (--m.call_depth_ == 0 && !m.retired_.empty()) m.retire_after_call();
      }
    } depth(*this);
    (*handler)(regs);
  }
  NativeHandler* find_native(std::uint32_t linear) {
    const CachedNative& c = native_cache_[cache_slot(linear)];
    return c.linear == linear ? c.handler : find_native_slow(linear);
  }
  NativeHandler* find_native_slow(std::uint32_t linear);
  [[gnu::noinline]] void retire_after_call();
  std::uint16_t next_rom_offset_ = 0;
  // Port dispatch is on the path of every retrace wait: a flat table points each port at its
  // handlers (null for a port nobody claimed). They live in a deque, which never moves an
  // element, so a handler that claims another port while it runs stays where it is.
  struct PortHandlers {
    std::uint16_t port;
    PortReader reader;
    PortWriter writer;
  };
  std::deque<PortHandlers> port_handlers_;
  std::array<PortHandlers*, 0x10000> port_table_{};
};

namespace detail {
extern Machine* the_machine;  // null until the first use
Machine& first_machine();
}  // namespace detail

// The machine of this process. The first use resets it with default settings. Inline: every
// video and memory access of the library comes through here.
inline Machine& machine() {
  Machine* m = detail::the_machine;
  return m ? *m : detail::first_machine();
}

// Library modules register how their state goes back to its start; every reset runs the hooks
// after the devices, in the order they were added.
void add_reset_hook(std::function<void()> hook);

}  // namespace qx::pc
