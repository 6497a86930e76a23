// DOS start-up for a program run (arena, PSP, environment, command tail, standard handles) and
// the int 21h dispatch, with the services on memory, vectors, version and errors.
#include "pc/dos/dos.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>

#include "pc/machine.h"

namespace qx::pc {

namespace {
// PSP layout.
constexpr std::uint16_t kPspTopOfMemory = 0x02;
constexpr std::uint16_t kPspInt22 = 0x0A;
constexpr std::uint16_t kPspParent = 0x16;
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspPrevious = 0x38;
constexpr std::uint16_t kPspVersion = 0x40;
constexpr std::uint16_t kPspDispatch = 0x50;
constexpr std::uint16_t kPspFcb1 = 0x5C;
constexpr std::uint16_t kPspFcb2 = 0x6C;
constexpr std::uint16_t kPspTail = 0x80;
constexpr std::size_t kTailMax = 126;
// The standard handles: 0-2 the console, 3 AUX, 4 PRN, as indices of the system file table.
constexpr std::uint8_t kSftAux = 0, kSftCon = 1, kSftPrn = 2;
constexpr std::size_t kSftEntries = 40;  // FILES=40
// Header of the block device driver that int 24h points BP:SI at for disk errors.
constexpr std::uint16_t kDiskDeviceHeader = 0x0000;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}
}  // namespace

void Dos::reset(Machine& m, const Settings& s) {
  m_ = &m;
  major_ = s.dos_major;
  minor_ = s.dos_minor;
  sharing_ = s.file_sharing && s.dos_major >= 3;
  ems_pages_ = s.ems_pages;
  drives_.clear();
  for (const auto& [letter, spec] : s.drives) map_drive(letter, spec);
  char def = char(std::toupper(std::uint8_t(s.default_drive)));
  default_drive_ = (def >= 'A' && def <= 'Z') ? def - 'A' : 2;
  for (auto& f : sft_)  // the files of the last run are closed with it
    if (f && f->fd >= 0) ::close(f->fd);
  sft_.assign(kSftEntries, std::nullopt);
  searches_.clear();
  resident_holds_ = nullptr;  // the resident programs install themselves again after DOS
  console_line_.clear();
  last_line_.clear();
  pending_scan_.reset();
  column_ = 0;
  call_regs_ = nullptr;
  last_error_ = 0;
  pending_fail_ = false;
  in_int24_ = false;

  // A block device header: no next driver, attribute 0 (block device).
  FarPtr header{kDosDataSegment, kDiskDeviceHeader};
  m.memory.write16(header.linear(), 0xFFFF);
  m.memory.write16(header.linear() + 2, 0xFFFF);
  m.memory.write16(header.linear() + 4, 0x0000);

  // Ctrl+C ends the program unless it takes int 23h; the PSP keeps the vector it starts with.
  FarPtr ctrl_c_exit = m.allocate_rom_entry(16);
  m.install_native(ctrl_c_exit, [](Registers&) { throw ProgramExit(0, false); });
  m.set_vector(0x23, ctrl_c_exit);

  arena_.reset(m.memory, kArenaFirstMcb, kArenaEnd);
  build_environment(s);
  build_psp(s);
  dta_ = FarPtr{psp_, kPspTail};

  for (auto [sft, device, refs] :
       {std::tuple{kSftAux, DeviceKind::Aux, 1}, std::tuple{kSftCon, DeviceKind::Con, 3},
        std::tuple{kSftPrn, DeviceKind::Prn, 1}}) {
    OpenFile f;
    f.device = device;
    f.mode = 0x02;
    f.refs = refs;
    sft_[sft] = f;
  }

  FarPtr entry = m.allocate_rom_entry(16);
  m.install_native(entry, [this](Registers& r) { int21(r); });
  m.set_vector(0x21, entry);
  FarPtr terminate = m.allocate_rom_entry(16);
  m.install_native(terminate, [](Registers&) { throw ProgramExit(0, false); });
  m.set_vector(0x20, terminate);
  FarPtr multiplex_entry = m.allocate_rom_entry(16);
  m.install_native(multiplex_entry, [this](Registers& r) { multiplex(r); });
  m.set_vector(0x2F, multiplex_entry);
  default_int24_ = m.allocate_rom_entry(16);
  m.install_native(default_int24_, [this](Registers& r) { default_critical_handler(r); });
  m.set_vector(0x24, default_int24_);
}

void Dos::build_environment(const Settings& s) {
  std::string block;
  auto add = [&](const std::string& name, const std::string& value) {
    block += upper(name) + "=" + value;
    block += '\0';
  };
  char def = char('A' + default_drive_);
  add("COMSPEC", std::string(1, def) + ":\\COMMAND.COM");
  if (!s.dos_path.empty()) add("PATH", s.dos_path);
  if (const char* v = std::getenv("QX_INS")) add("QX_INS", v);
  for (const auto& [name, value] : s.environment) add(name, value);
  block += '\0';
  // After the variables: a count of further strings (1) and the program's own path.
  block += '\x01';
  block += '\0';
  block += std::string(1, def) + ":\\PROGRAM.EXE";
  block += '\0';
  // An environment holds at most 32 KB.
  if (block.size() > 0x7FFF) block.resize(0x7FFF);
  auto paragraphs = std::uint16_t((block.size() + 15) / 16);
  ArenaResult env = arena_.allocate(paragraphs, Arena::kOwnerDos);
  env_ = env.value;
  m_->memory.write(std::uint32_t(env_) << 4, block.data(), block.size());
}

void Dos::build_psp(const Settings& s) {
  ArenaResult block = arena_.allocate(kProgramParagraphs, Arena::kOwnerDos);
  psp_ = block.value;
  arena_.set_owner(psp_, psp_);
  arena_.set_owner(env_, psp_);
  arena_.set_name(psp_, "PROGRAM");
  auto& mem = m_->memory;
  std::uint8_t zero[256] = {};
  mem.write(std::uint32_t(psp_) << 4, zero, sizeof zero);
  auto at = [&](std::uint16_t off) { return FarPtr{psp_, off}.linear(); };
  mem.write8(at(0), 0xCD);  // INT 20h
  mem.write8(at(1), 0x20);
  mem.write16(at(kPspTopOfMemory), std::uint16_t(psp_ + kProgramParagraphs));
  for (int i = 0; i < 3; ++i) {  // the vectors of int 22h, 23h and 24h at start
    FarPtr v = m_->vector(std::uint8_t(0x22 + i));
    mem.write16(at(std::uint16_t(kPspInt22 + 4 * i)), v.offset);
    mem.write16(at(std::uint16_t(kPspInt22 + 4 * i + 2)), v.segment);
  }
  mem.write16(at(kPspParent), psp_);
  const std::uint8_t standard[5] = {kSftCon, kSftCon, kSftCon, kSftAux, kSftPrn};
  for (int i = 0; i < kHandlesPerProgram; ++i)
    mem.write8(at(std::uint16_t(kPspJft + i)), i < 5 ? standard[i] : 0xFF);
  mem.write16(at(kPspEnvironment), env_);
  mem.write16(at(kPspJftSize), kHandlesPerProgram);
  mem.write16(at(kPspJftPointer), kPspJft);
  mem.write16(at(kPspJftPointer + 2), psp_);
  mem.write16(at(kPspPrevious), 0xFFFF);
  mem.write16(at(kPspPrevious + 2), 0xFFFF);
  mem.write8(at(kPspVersion), major_);
  mem.write8(at(kPspVersion + 1), minor_);
  mem.write8(at(kPspDispatch), 0xCD);  // INT 21h; RETF
  mem.write8(at(kPspDispatch + 1), 0x21);
  mem.write8(at(kPspDispatch + 2), 0xCB);
  for (std::uint16_t fcb : {kPspFcb1, kPspFcb2})
    for (int i = 1; i <= 11; ++i) mem.write8(at(std::uint16_t(fcb + i)), ' ');
  std::string tail = s.command_tail.substr(0, std::min(s.command_tail.size(), kTailMax));
  mem.write8(at(kPspTail), std::uint8_t(tail.size()));
  mem.write(at(kPspTail + 1), tail.data(), tail.size());
  mem.write8(at(std::uint16_t(kPspTail + 1 + tail.size())), 0x0D);
}

std::string Dos::read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max) const {
  std::string out;
  for (std::size_t i = 0; i < max; ++i) {
    std::uint8_t c = m_->memory.read8(FarPtr{seg, std::uint16_t(off + i)});
    if (c == 0) return out;
    out += char(c);
  }
  out += '\x01';  // longer than DOS takes: a byte no name may hold, so the call fails
  return out;
}

void Dos::fail(Registers& r, std::uint16_t internal, std::initializer_list<std::uint16_t> allowed) {
  last_error_ = pending_fail_ ? dos_error::kFailOnInt24 : internal;
  std::uint16_t code = internal;
  if (allowed.size() && std::find(allowed.begin(), allowed.end(), internal) == allowed.end())
    code = *(allowed.end() - 1);
  r.ax = code;
  r.cf = true;
}

// Calls that leave every directory and file as it was: the listing cache outlives them, so a
// find-next loop that sets its DTA before each call lists its directory once.
bool Dos::keeps_directories(std::uint8_t ah) {
  switch (ah) {
    case 0x0E:
    case 0x19:
    case 0x1A:
    case 0x25:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2F:
    case 0x30:
    case 0x35:
    case 0x3F:
    case 0x42:
    case 0x44:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4F:
    case 0x51:
    case 0x59:
    case 0x60:
    case 0x62:
      return true;
    default:
      return false;
  }
}

void Dos::int21(Registers& r) {
  pending_fail_ = false;
  // Anything else may have changed a file's size or attribute, which a folder's time does not
  // show: its lookups list afresh.
  if (!keeps_directories(r.ah())) ++dir_generation_;
  switch (r.ah()) {
    case 0x00:
      throw ProgramExit(0, false);
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return restartable(r, &Dos::character_call);
    case 0x0E:
      return set_default_drive(r);
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
      return date_time(r);
    case 0x19:
      r.set_al(std::uint8_t(default_drive_));
      return;
    case 0x1A:
      dta_ = FarPtr{r.ds, r.dx};
      return;
    case 0x25:
      m_->set_vector(r.al(), FarPtr{r.ds, r.dx});
      return;
    case 0x2F:
      r.es = dta_.segment;
      r.bx = dta_.offset;
      return;
    case 0x30:
      // AL = 01h asks DOS 5 and later for the flags in BH (none: DOS is not in the HMA).
      r.bx = r.al() == 0x01 && major_ >= 5 ? 0x0000 : 0xFF00;
      r.ax = std::uint16_t(minor_ << 8 | major_);
      r.cx = 0;
      return;
    case 0x35: {
      FarPtr v = m_->vector(r.al());
      r.es = v.segment;
      r.bx = v.offset;
      return;
    }
    case 0x36:
      return get_free_space(r);
    case 0x39:
      return make_dir(r);
    case 0x3A:
      return remove_dir(r);
    case 0x3B:
      return change_dir(r);
    case 0x3C:
      return create(r);
    case 0x3D:
      return open(r);
    case 0x3E:
      return close(r);
    case 0x3F:
      return restartable(r, &Dos::read);
    case 0x40:
      return write(r);
    case 0x41:
      return remove(r);
    case 0x42:
      return seek(r);
    case 0x43:
      return attributes(r);
    case 0x44:
      return ioctl(r);
    case 0x45:
      return duplicate(r);
    case 0x46:
      return force_duplicate(r);
    case 0x47:
      return current_dir(r);
    case 0x48:
      return allocate(r);
    case 0x49:
      return free_block(r);
    case 0x4A:
      return resize(r);
    case 0x4C:
      throw ProgramExit(r.al(), false);
    case 0x4E:
      return find_first(r);
    case 0x4F:
      return find_next(r);
    case 0x51:
    case 0x62:
      r.bx = psp_;
      return;
    case 0x56:
      return rename(r);
    case 0x57:
      return file_date_time(r);
    case 0x59:
      return extended_error(r);
    case 0x60:
      return true_name(r);
    default:
      fail(r, dos_error::kInvalidFunction, {});
      return;
  }
}

void Dos::allocate(Registers& r) {
  ArenaResult a = arena_.allocate(r.bx, psp_);
  if (a.ok()) {
    r.ax = a.value;
    return ok(r);
  }
  if (a.error == dos_error::kInsufficientMemory) r.bx = a.value;
  fail(r, a.error, {7, 8});
}

void Dos::free_block(Registers& r) {
  ArenaResult a = arena_.free(r.es);
  if (a.ok()) return ok(r);
  fail(r, a.error, {7, 9});
}

void Dos::resize(Registers& r) {
  ArenaResult a = arena_.resize(r.es, r.bx);
  if (a.ok()) return ok(r);
  if (a.error == dos_error::kInsufficientMemory) r.bx = a.value;
  fail(r, a.error, {7, 9, 8});
}

void Dos::extended_error(Registers& r) {
  // Class, suggested action and locus for the codes this DOS gives.
  struct Info {
    std::uint16_t code;
    std::uint8_t cls, action, locus;
  };
  static constexpr Info kInfo[] = {
      {0x01, 7, 4, 1},  {0x02, 8, 3, 2},  {0x03, 8, 3, 2},  {0x04, 1, 4, 1},  {0x05, 3, 3, 2},
      {0x06, 7, 4, 1},  {0x07, 7, 5, 5},  {0x08, 1, 4, 5},  {0x09, 7, 4, 5},  {0x0C, 7, 4, 1},
      {0x0F, 8, 3, 2},  {0x10, 3, 3, 2},  {0x12, 8, 3, 2},  {0x13, 11, 7, 2}, {0x15, 11, 7, 2},
      {0x1F, 13, 4, 1}, {0x20, 10, 2, 2}, {0x22, 11, 7, 2}, {0x50, 12, 3, 2}, {0x53, 13, 4, 1},
  };
  r.ax = last_error_;
  r.bx = 0x0D04;  // unknown class, abort
  r.cx = 0x0100;
  for (const auto& i : kInfo)
    if (i.code == last_error_) {
      r.set_bh(i.cls);
      r.set_bl(i.action);
      r.set_ch(i.locus);
    }
  r.cf = false;
}

// int 2Fh: of the multiplex ids DOS itself answers only file sharing's (10h): installed (FFh)
// when sharing modes are enforced. Anything else comes back as it went, which reads as "not
// installed" to an installation check.
void Dos::multiplex(Registers& r) {
  if (r.ax == 0x1000 && sharing_) r.set_al(0xFF);
}

void Dos::default_critical_handler(Registers& r) {
  static constexpr const char* kErrors[] = {
      "Write protect",
      "Unknown unit",
      "Not ready",
      "Unknown command",
      "Data",
      "Bad request",
      "Seek",
      "Unknown media",
      "Sector not found",
      "Printer out of paper",
      "Write fault",
      "Read fault",
      "General failure",
      "Sharing violation",
      "Lock violation",
      "Invalid disk change",
  };
  std::uint8_t code = r.di & 0xFF;
  std::string text = code < 16 ? kErrors[code] : "General failure";
  text += std::string(" error ") + ((r.ah() & 1) ? "writing" : "reading");
  if (!(r.ah() & 0x80)) text += std::string(" drive ") + char('A' + r.al());
  text += ": failed";
  m_->console_status(text.c_str());
  r.set_al(3);
}

}  // namespace qx::pc
