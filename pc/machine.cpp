// The machine object, its reset and the interrupt and port plumbing, and the public facade of
// qx/pc.h over them.
#include "pc/machine.h"

#include "pc/resident/record_manager.h"

#include <chrono>
#include <memory>
#include <stdexcept>

namespace qx::pc {

namespace {
std::vector<std::function<void()>>& reset_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
}  // namespace

void add_reset_hook(std::function<void()> hook) { reset_hooks().push_back(std::move(hook)); }

Machine::Machine() = default;

void Machine::reset(const Settings& settings) {
  settings_ = settings;
  memory.clear();
  if (call_depth_ > 0)  // a reset from inside a handler: the running ones stay alive
    for (auto& [linear, handler] : natives_) retired_.push_back(std::move(handler));
  natives_.clear();
  ems_native_ = nullptr;
  native_cache_ = {};
  natives_changed();
  idle_without_console_seconds_ = 0;
  for (const PortHandlers& h : port_handlers_) port_table_[h.port] = nullptr;
  port_handlers_.clear();
  next_rom_offset_ = 0;
  interrupts_enabled = true;
  clock.reset(*this, settings);
  speaker.reset(*this, settings);
  video.reset(*this, settings);
  keyboard.reset(*this, settings);
  dos.reset(*this, settings);
  ems.reset(*this, settings);
  if (ems.present()) ems_native_ = natives_.at(vector(0x67).linear()).get();
  companion.reset(*this, settings);
  reset_record_manager(*this, settings);
  for (auto& hook : reset_hooks()) hook();
}

void Machine::set_vector(std::uint8_t n, FarPtr p) {
  memory.write16(n * 4u, p.offset);
  memory.write16(n * 4u + 2, p.segment);
}

NativeHandler* Machine::find_native_slow(std::uint32_t linear) {
  auto it = natives_.find(linear);
  if (it == natives_.end()) return nullptr;  // not cached: the miss stays a map lookup
  native_cache_[cache_slot(linear)] = CachedNative{linear, it->second.get()};
  return it->second.get();
}

void Machine::retire_after_call() { retired_.clear(); }

void Machine::interrupt_uncached(std::uint8_t n, std::uint32_t raw, Registers& regs) {
  NativeHandler* handler = find_native(FarPtr{std::uint16_t(raw >> 16), std::uint16_t(raw)}.linear());
  vector_cache_[n] = CachedVector{raw, native_generation_, handler};
  note_work();
  run_native(handler, regs);
}

void Machine::natives_changed() {
  // Every interrupt looks its handler up again; on the rare wrap the cache starts afresh.
  if (++native_generation_ == CachedVector{}.generation) {
    vector_cache_ = {};
    native_generation_ = 0;
  }
}

void Machine::install_native(FarPtr entry, NativeHandler handler) {
  const std::uint32_t linear = entry.linear();
  auto fresh = std::make_unique<NativeHandler>(std::move(handler));
  native_cache_[cache_slot(linear)] = CachedNative{};
  natives_changed();
  auto& slot = natives_[linear];
  if (slot && slot.get() == ems_native_) ems_native_ = nullptr;
  if (slot && call_depth_ > 0) retired_.push_back(std::move(slot));
  slot = std::move(fresh);
}

bool Machine::has_native(FarPtr entry) const { return natives_.count(entry.linear()) != 0; }

FarPtr Machine::allocate_rom_entry(std::uint16_t bytes) {
  if (bytes == 0) bytes = 1;
  if (std::uint32_t(next_rom_offset_) + bytes > 0xFFF0)
    throw std::length_error("emulated ROM area full");
  FarPtr p{kRomSegment, next_rom_offset_};
  next_rom_offset_ = std::uint16_t((next_rom_offset_ + bytes + 15) & ~15u);
  memory.write8(p, 0xCF);  // IRET, for anyone who reads the code bytes
  return p;
}

void Machine::claim_port(std::uint16_t port, PortReader reader, PortWriter writer) {
  if (port_table_[port] == nullptr)
    port_table_[port] = &port_handlers_.emplace_back(PortHandlers{port, nullptr, nullptr});
  port_table_[port]->reader = std::move(reader);
  port_table_[port]->writer = std::move(writer);
}

std::uint8_t Machine::port_in(std::uint16_t port) {
  note_work();
  const PortHandlers* h = port_table_[port];
  if (h == nullptr || !h->reader) return 0xFF;
  return h->reader(port);
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
  const PortHandlers* h = port_table_[port];
  if (h != nullptr && h->writer) h->writer(port, value);
}

void Machine::set_console(std::unique_ptr<Console> console) {
  console_ = std::move(console);
  released_ = false;
}

// How long a poll that found no key lets the console wait for input: short enough that the
// program's polling loop stays responsive, long enough that it costs almost no CPU.
constexpr int kIdlePollMs = 5;

// How often a console hears of long work that does not poll the keyboard.
constexpr std::int64_t kBusyMs = 50;

namespace {
std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// With no console nobody can press a key: polls move the virtual clock on, so time-outs still
// come, and a run that polls this long without a key ends as a finished key script does.
constexpr double kIdleWithoutConsoleSeconds = 600;

void Machine::idle_poll() {
  if (!console_) {
    std::uint16_t tail = memory.read16(kBiosDataSegment, 0x1C);  // the keyboard buffer's tail
    if (tail != idle_tail_) idle_tail_ = tail, idle_without_console_seconds_ = 0;
    clock.advance(kIdlePollMs / 1000.0);
    idle_without_console_seconds_ += kIdlePollMs / 1000.0;
    if (idle_without_console_seconds_ > kIdleWithoutConsoleSeconds) {
      idle_without_console_seconds_ = 0;
      throw NoMoreKeys();
    }
    return;
  }
  // After a release the console has just waited: this poll only looks, so a program that says
  // it is idle wakes once per thing due rather than once per poll.
  console_->idle(*this, released_ ? 0 : kIdlePollMs);
  released_ = false;
  last_console_ms_ = steady_ms();
}

void Machine::release_time_slice() {
  if (!console_) return;
  released_ = console_->release(*this, clock.ms_until_next_tick());
  last_console_ms_ = steady_ms();
}

void Machine::check_busy() {
  std::int64_t now = steady_ms();
  if (now - last_console_ms_ < kBusyMs) return;
  last_console_ms_ = now;
  console_->busy(*this);
}

void Machine::wait_for_key() {
  if (!console_ || !console_->wait_for_key(*this)) throw NoMoreKeys();
}

void Machine::console_tone(double frequency_hz, double seconds) {
  if (console_) console_->tone(*this, frequency_hz, seconds);
}

void Machine::console_status(const char* text) {
  if (console_) console_->status(*this, text);
}

namespace detail {
Machine* the_machine = nullptr;

Machine& first_machine() {
  static Machine* m = [] {
    auto* fresh = new Machine;  // lives for the process, like the PC under a program
    the_machine = fresh;
    fresh->reset(Settings{});
    return fresh;
  }();
  return *m;
}
}  // namespace detail

// --- facade -----------------------------------------------------------------------------
void reset(const Settings& s) { machine().reset(s); }
const Settings& settings() { return machine().settings(); }

std::uint8_t peek8(std::uint16_t seg, std::uint16_t off) {
  return machine().memory.read8(FarPtr{seg, off});
}
std::uint16_t peek16(std::uint16_t seg, std::uint16_t off) {
  return machine().memory.read16(seg, off);
}
void poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  machine().memory.write8(FarPtr{seg, off}, v);
}
void poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  machine().memory.write16(seg, off, v);
}
void read_block(std::uint16_t seg, std::uint16_t off, void* dest, std::size_t n) {
  machine().memory.read(FarPtr{seg, off}.linear(), dest, n);
}
void write_block(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n) {
  machine().memory.write(FarPtr{seg, off}.linear(), src, n);
}

void interrupt(std::uint8_t n, Registers& regs) { machine().interrupt(n, regs); }
void far_call(FarPtr entry, Registers& regs) { machine().far_call(entry, regs); }
void install_native(FarPtr entry, NativeHandler h) { machine().install_native(entry, std::move(h)); }
FarPtr allocate_rom_entry(std::uint16_t bytes) { return machine().allocate_rom_entry(bytes); }
FarPtr get_vector(std::uint8_t n) { return machine().vector(n); }
void set_vector(std::uint8_t n, FarPtr p) { machine().set_vector(n, p); }

std::uint8_t port_in(std::uint16_t port) { return machine().port_in(port); }
void port_out(std::uint16_t port, std::uint8_t v) { machine().port_out(port, v); }
void cli() { machine().interrupts_enabled = false; }
void sti() { machine().interrupts_enabled = true; }
bool interrupts_enabled() { return machine().interrupts_enabled; }

}  // namespace qx::pc

namespace qx::pc {
void map_drive(char letter, DriveSpec spec) { machine().dos.map_drive(letter, spec); }
void swap_diskette(char letter) { machine().dos.swap_diskette(letter); }
}  // namespace qx::pc
