// The record manager's interrupt entries over the engine.
#include "recman/resident.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "pc/machine.h"
#include "recman/pg/pg_storage.h"
#include "recman/sqlite/side_locks.h"
#include "recman/sqlite/sqlite_storage.h"

namespace qx::recman {

namespace {

// How many bytes from seg:off can be addressed without leaving the segment or memory.
std::uint32_t room_at(pc::FarPtr p) {
  std::uint32_t in_segment = 0x10000u - p.offset;
  std::uint32_t linear = (std::uint32_t(p.segment) << 4) + p.offset;
  std::uint32_t in_memory = linear >= pc::Memory::kSize ? 0 : pc::Memory::kSize - linear;
  return in_segment < in_memory ? in_segment : in_memory;
}

pc::FarPtr far_at(const pc::Memory& mem, std::uint32_t linear) {
  return pc::FarPtr{mem.read16(linear + 2), mem.read16(linear)};
}

Sync sync_of(pc::RecordSync s) {
  switch (s) {
    case pc::RecordSync::Normal:
      return Sync::kNormal;
    case pc::RecordSync::Off:
      return Sync::kOff;
    default:
      return Sync::kFull;
  }
}

// The operations that read the data buffer's contents.
bool reads_data(std::uint16_t raw) {
  std::uint16_t base = raw % 100;
  return base == op::kInsert || base == op::kUpdate || base == op::kCreate ||
         base == op::kGetDirect || base == op::kUnlock;
}
// The operations that write into the data buffer (a get's key-only form does not).
bool writes_data(std::uint16_t raw) {
  std::uint16_t base = raw % 100;
  return (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kStat ||
         base == op::kGetPosition || base == op::kGetDirect;
}
// The operations that need no position block.
bool needs_block(std::uint16_t raw) {
  std::uint16_t base = raw % 100;
  return !(base == op::kCreate || base == op::kStop || base == op::kBeginTransaction ||
           base == op::kEndTransaction || base == op::kAbortTransaction);
}

}  // namespace

Resident& resident() {
  // Lives for the process, as the machine does; its files are closed when the process ends
  // normally (a crash or kill leaves them to SQLite's recovery, which loses nothing).
  static Resident* r = [] {
    auto* fresh = new Resident;
    std::atexit([] { resident().engine().close_all(); });
    return fresh;
  }();
  return *r;
}

void Resident::reset(pc::Machine& m, const pc::Settings& settings) {
  engine_.close_all();
  m_ = &m;
  segment_ = 0;
  process_id_ = 0;
  multi_user_ = false;
  EngineOptions options;
  options.sync = sync_of(settings.record_sync);
  options.busy_wait_ms = kDirectBusyWaitMs;
  options.lock_wait_ms = int(settings.record_lock_wait_seconds) * 1000;
  engine_.set_options(options);
  engine_.remove_added_storages();
  server_ = nullptr;
  if (!settings.record_manager) return;
  if (!settings.record_server.empty() && !settings.record_server_drives.empty()) {
    auto server = std::make_unique<pg::PgStorage>(settings.record_server,
                                                   settings.record_server_drives);
    server_ = server.get();
    engine_.add_storage(std::move(server));
  }

  pc::Registers r;
  r.set_ah(0x48);  // its own small block, so that the vector points into memory it owns
  r.bx = 4;
  m.interrupt(0x21, r);
  if (r.cf) return;  // no memory: not loaded, as on a full PC
  segment_ = r.ax;
  const pc::FarPtr entry{segment_, kEntryOffset};
  m.memory.write8(entry, 0xCF);  // IRET
  m.install_native(entry, [this](pc::Registers& regs) { serve(regs, false); });
  previous_7b_ = m.vector(kInterrupt);
  m.set_vector(kInterrupt, entry);
  // DOS refuses its own opens of the databases that this process holds (see
  // Dos::share_entry) or that a record manager in another process has open.
  m.dos.set_resident_files([this](const std::string& host, dev_t dev, ino_t ino) {
    return engine_.holds(std::uint64_t(dev), std::uint64_t(ino)) || sqlite::SideLocks::in_use(host);
  });
  if (server_) {
    // Programs look for answer files with find first: the server's files show on their drives.
    m.dos.set_resident_listing([this](char drive, const std::string& dir) {
      std::vector<pc::Dos::ResidentEntry> out;
      Location where;
      where.drive = drive;
      if (!server_->serves(where)) return out;
      for (const auto& f : server_->list(drive, dir)) out.push_back({f.name, f.size});
      return out;
    });
  }

  if (settings.multi_user) {
    multi_user_ = true;
    // Both inside the manager's 64-byte block, after the int 7Bh entry.
    const pc::FarPtr mux{segment_, kEntryOffset + 4};
    const pc::FarPtr wait{segment_, kEntryOffset + 8};
    m.memory.write8(mux, 0xCF);
    m.memory.write8(wait, 0xCF);
    previous_2f_ = m.vector(kMultiplex);
    previous_7f_ = m.vector(kWaitInterrupt);
    m.install_native(mux, [this](pc::Registers& regs) { multiplex(regs); });
    m.install_native(wait, [this](pc::Registers& regs) {
      if (regs.ax != 0x0200) return m_->far_call(previous_7f_, regs);
      // One tick of the PC's clock, slept on the host so that the other station can finish.
      double tick = 1.0 / pc::Clock::kTicksPerSecond;
      if (m_->clock.is_virtual()) m_->clock.advance(tick);
      std::this_thread::sleep_for(std::chrono::microseconds(long(tick * 1e6)));
    });
    m.set_vector(kMultiplex, mux);
    m.set_vector(kWaitInterrupt, wait);
  }
}

void Resident::unload() {
  if (!segment_) return;
  m_->set_vector(kInterrupt, previous_7b_);
  if (multi_user_) {
    m_->set_vector(kMultiplex, previous_2f_);
    m_->set_vector(kWaitInterrupt, previous_7f_);
  }
  pc::Registers r;
  r.set_ah(0x49);
  r.es = segment_;
  m_->interrupt(0x21, r);
  segment_ = 0;
  multi_user_ = false;
}

void Resident::multiplex(pc::Registers& r) {
  if (r.ah() != kMultiplexId) return m_->far_call(previous_2f_, r);
  switch (r.al()) {
    case 0x00:
      r.set_al(kMultiplexAnswer);
      return;
    case 0x01:
    case 0x02: {
      // One program run is one process of the station; a request with another identifier
      // than the one handed out is refused.
      bool known = r.al() == 0x01 || (process_id_ != 0 && r.bx == process_id_);
      if (process_id_ == 0) process_id_ = std::uint16_t(::getpid() % 0xFFFE + 1);
      serve(r, true, known ? status::kOk : status::kInvalidInterface);
      r.bx = process_id_;
      return;
    }
    default:
      return;
  }
}

void Resident::serve(pc::Registers& r, bool multi_user, Status refuse) {
  pc::Memory& mem = m_->memory;
  const pc::FarPtr params{r.ds, r.dx};
  // On the multi-user path AL says whether to send the request again: every answer but "busy"
  // comes back with AL 0, or the call routine would send a refused request again for ever.
  auto give = [&](Status s) {
    r.ax = s;
    if (multi_user) r.set_al(0);
  };
  if (room_at(params) < kParameterBlockBytes) return give(status::kInvalidInterface);
  std::uint32_t at = params.linear();
  const pc::FarPtr data_ptr = far_at(mem, at + 0);
  std::uint16_t data_length = mem.read16(at + 4);
  const pc::FarPtr fcb_ptr = far_at(mem, at + 6);
  const pc::FarPtr block_ptr = far_at(mem, at + 10);
  std::uint16_t operation = mem.read16(at + 14);
  const pc::FarPtr key_ptr = far_at(mem, at + 16);
  std::uint8_t key_length = mem.read8(at + 20);
  auto key_number = std::int8_t(mem.read8(at + 21));
  const pc::FarPtr status_ptr = far_at(mem, at + 22);
  std::uint16_t id = mem.read16(at + 26);

  bool status_ok = room_at(status_ptr) >= 2;
  auto finish = [&](Status s) {
    if (status_ok) mem.write16(status_ptr.linear(), s);
    give(s);
  };
  if (id != kInterfaceId || refuse) return finish(status::kInvalidInterface);
  if (!status_ok) return give(status::kInvalidInterface);
  if (!segment_) return finish(status::kNotLoaded);

  Request req;
  req.op = operation;
  req.data_length = data_length;
  req.key_number = key_number;
  // Only the operations that use the data buffer look at its room: a close does not care what
  // the data length word holds.
  // Get position writes its 4 bytes without reading the data length.
  const std::uint32_t data_room = operation % 100 == op::kGetPosition ? 4 : data_length;
  if ((reads_data(operation) || writes_data(operation)) && room_at(data_ptr) < data_room)
    return finish(status::kDataBufferTooShort);
  if (reads_data(operation) && data_length) {
    req.data.resize(data_length);
    mem.read(data_ptr.linear(), req.data.data(), data_length);
  }
  if (needs_block(operation)) {
    if (room_at(block_ptr) < kPositionBlockBytes ||
        fcb_ptr.linear() != ((block_ptr.linear() + 38) & pc::Memory::kMask))
      return finish(status::kPositionBlockTooShort);
    mem.read(block_ptr.linear(), req.block.data(), kPositionBlockBytes);
  }
  std::uint32_t key_room = room_at(key_ptr);
  if (key_room > key_length) key_room = key_length;
  req.key.resize(key_room);
  if (key_room) mem.read(key_ptr.linear(), req.key.data(), key_room);

  engine_.set_busy_wait(multi_user ? kMultiUserBusyWaitMs : kDirectBusyWaitMs);
  auto locate = [this](const std::string& name, Location& out) -> Status {
    pc::Dos::HostFile f;
    switch (m_->dos.resident_file(name, f)) {
      case 0:
        break;
      case pc::dos_error::kNotReady:
        return status::kIoError;
      case pc::dos_error::kFileNotFound:
      case pc::dos_error::kPathNotFound:
        return status::kFileNotFound;
      default:
        return status::kInvalidFileName;
    }
    out.host_path = f.host;
    out.drive = f.drive;
    out.dos_path = f.dos_path;
    out.write_protected = f.write_protected;
    out.read_only = f.read_only;
    return status::kOk;
  };
  Reply reply = engine_.call(req, locate);
  if (reply.status == status::kBusy) {
    if (multi_user) {
      r.set_al(kBusyAnswer);
      return;
    }
    reply.status = status::kFileInUse;
  }
  // The engine never hands back more than the buffers hold; the checks stay as a guard.
  if (reply.block_changed && needs_block(operation))
    mem.write(block_ptr.linear(), req.block.data(), kPositionBlockBytes);
  if (reply.key && reply.key->size() <= key_room)
    mem.write(key_ptr.linear(), reply.key->data(), reply.key->size());
  if (reply.data && reply.data->size() <= data_room && room_at(data_ptr) >= data_room)
    mem.write(data_ptr.linear(), reply.data->data(), reply.data->size());
  if (reply.data_length) mem.write16(at + 4, *reply.data_length);
  finish(reply.status);
  if (reply.stop) unload();
}

}  // namespace qx::recman

// The entry the machine's start-up calls at every reset.
extern "C" __attribute__((visibility("default"))) void qx_recman_install(
    qx::pc::Machine& machine, const qx::pc::Settings& settings) {
  qx::recman::resident().reset(machine, settings);
}
