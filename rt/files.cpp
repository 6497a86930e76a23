// The numbered open files, over DOS handles, and the run-time's way of calling DOS.
//
// Design notes.
// 1. A number's file keeps its DOS handle, mode and, for input, a read buffer; the DOS file
//    position stays where the buffer ends, so the file's logical position is that minus the
//    bytes still unread in the buffer.
// 2. Output is not buffered: each print is one DOS write, so disk full and write-protect
//    errors come with the statement that caused them and nothing is left to lose at close.
// 3. The set belongs to the program run: a machine reset empties it (the machine closes the
//    DOS handles with its own reset).
#include "rt/files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/dos/names.h"
#include "pc/machine.h"
#include "qx/files.h"

namespace qx::rt {

namespace {
struct CriticalCapture {
  pc::FarPtr handler{};
  bool installed = false;
  int code = -1;  // the critical error of the call under way, -1 for none
};
CriticalCapture& capture() {
  static CriticalCapture c;
  static bool hooked = [] {
    pc::add_reset_hook([] { c = CriticalCapture{}; });
    return true;
  }();
  (void)hooked;
  return c;
}
}  // namespace

int error_for_critical(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return err::kPermissionDenied;  // write-protected
    case 0x02:
      return err::kDiskNotReady;
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
      return err::kDiskMediaError;
    case 0x09:
      return err::kOutOfPaper;
    case 0x0D:
    case 0x0E:
      return err::kPermissionDenied;  // sharing and lock violations
    default:
      return err::kDeviceIoError;
  }
}

int error_for_dos(std::uint16_t code, std::uint16_t extended) {
  constexpr int kTooManyFiles = 67;
  switch (code) {
    case 0x02:
    case 0x12:
      return err::kFileNotFound;
    case 0x03:
      return err::kPathNotFound;
    case 0x04:
      return kTooManyFiles;
    case 0x05:
      return extended == 0x20 || extended == 0x21 ? err::kPermissionDenied
                                                  : err::kPathFileAccessError;
    case 0x06:
      return err::kBadFileNameOrNumber;
    case 0x0F:
      return err::kDeviceUnavailable;
    case 0x0C:
    case 0x10:
    case 0x50:
      return err::kPathFileAccessError;
    default:
      return err::kDeviceIoError;
  }
}

int dos_call(pc::Registers& r) {
  CriticalCapture& c = capture();
  if (!c.installed) {
    c.handler = pc::allocate_rom_entry();
    pc::install_native(c.handler, [](pc::Registers& e) {
      capture().code = e.di & 0xFF;
      e.set_al(3);  // fail
    });
    c.installed = true;
  }
  pc::FarPtr previous = pc::get_vector(0x24);
  pc::set_vector(0x24, c.handler);
  c.code = -1;
  try {
    pc::interrupt(0x21, r);
  } catch (...) {
    pc::set_vector(0x24, previous);
    throw;
  }
  pc::set_vector(0x24, previous);
  if (!r.cf) return 0;
  if (c.code >= 0) return error_for_critical(std::uint8_t(c.code));
  std::uint16_t code = r.ax, extended = 0;
  if (code == 0x05) {
    pc::Registers x;
    x.set_ah(0x59);
    pc::interrupt(0x21, x);
    extended = x.ax;
  }
  return error_for_dos(code, extended);
}

pc::FarPtr transfer_area() {
  pc::Registers r;
  r.set_ah(0x62);
  pc::interrupt(0x21, r);
  return pc::FarPtr{std::uint16_t(r.bx + 0x0800), 0};
}

void put_name(pc::Registers& r, const std::string& name) {
  pc::FarPtr area = transfer_area();
  // A name longer than DOS takes goes over without its end, so that DOS refuses it rather
  // than a cut name reaching another file.
  std::string z = name.size() < 128 ? name + '\0' : name.substr(0, 128);
  pc::write_block(area.segment, kNameOffset, z.data(), z.size());
  r.ds = area.segment;
  r.dx = kNameOffset;
}

std::uint32_t dos_seek(std::uint16_t handle, std::uint8_t how, std::int32_t offset) {
  pc::Registers r;
  r.set_ah(0x42);
  r.set_al(how);
  r.bx = handle;
  r.cx = std::uint16_t(std::uint32_t(offset) >> 16);
  r.dx = std::uint16_t(offset);
  if (int e = dos_call(r)) throw RuntimeError(e);
  return std::uint32_t(r.dx) << 16 | r.ax;
}

// Reads up to n bytes at the DOS position and appends them to out; returns how many came.
std::size_t dos_read_into(std::uint16_t handle, std::size_t n, std::string& out) {
  pc::FarPtr area = transfer_area();
  std::size_t got = 0;
  while (got < n) {
    pc::Registers r;
    r.set_ah(0x3F);
    r.bx = handle;
    r.cx = std::uint16_t(std::min<std::size_t>(n - got, kTransferBytes));
    r.ds = area.segment;
    r.dx = area.offset;
    if (int e = dos_call(r)) throw RuntimeError(e);
    if (r.ax == 0) break;
    std::size_t at = out.size();
    out.resize(at + r.ax);
    pc::read_block(area.segment, area.offset, out.data() + at, r.ax);
    got += r.ax;
    if (r.ax < r.cx) break;
  }
  return got;
}

std::string dos_read(std::uint16_t handle, std::size_t n) {
  std::string out;
  dos_read_into(handle, n, out);
  return out;
}

// 3Dh with a mode byte; returns the DOS error (0 = done) instead of raising it.
int dos_open(const Text& name, std::uint8_t mode, std::uint16_t& handle) {
  pc::Registers r;
  r.set_ah(0x3D);
  r.set_al(mode);
  put_name(r, name);
  int e = dos_call(r);
  if (!e) handle = r.ax;
  return e;
}

void dos_close(std::uint16_t handle) {
  pc::Registers r;
  r.set_ah(0x3E);
  r.bx = handle;
  dos_call(r);
}

}  // namespace qx::rt

namespace qx::files {

namespace {
using rt::dos_close;
using rt::dos_open;
using rt::dos_read;
using rt::dos_read_into;
using rt::dos_seek;

constexpr Int kFirstNumber = 1, kLastNumber = 255;
constexpr int kTooManyFiles = 67;
constexpr int kBadFileMode = 54;
constexpr int kBadRecordLength = 59;
constexpr char kCtrlZ = 0x1A;

struct OpenFile {
  OpenSpec spec;
  std::uint16_t handle = 0;
  std::string true_name;
  std::string buffer;  // input: bytes read from DOS and not yet taken
  std::size_t taken = 0;
  bool at_end = false;   // input: DOS has no more; random/binary: the last read fell short
  Long last_record = 0;  // random: the record of the last get or put
};

struct Table {
  std::array<std::unique_ptr<OpenFile>, kLastNumber + 1> files;
  Table() {
    pc::add_reset_hook([this] {
      for (auto& f : files) f.reset();
    });
  }
};
Table& table() {
  static Table t;
  return t;
}

[[noreturn]] void raise(int number) {
  throw RuntimeError(number);
}

void check(int error) {
  if (error) raise(error);
}

OpenFile& file(Int number) {
  if (number < kFirstNumber || number > kLastNumber) raise(err::kBadFileNameOrNumber);
  OpenFile* f = table().files[number].get();
  if (!f) raise(err::kBadFileNameOrNumber);
  return *f;
}

// The run-time's own check of a name before DOS sees it: something to open, and a last part
// without wildcards or bytes no name may hold.
void check_name(const Text& name) {
  std::size_t start = name.find_last_of("\\/:");
  std::string last = start == std::string::npos ? name : name.substr(start + 1);
  if (name.empty() || last.empty()) raise(err::kBadFileName);
  for (unsigned char c : last)
    if (c != '.' && !pc::valid_name_byte(c)) raise(err::kBadFileName);
  if (last.find('.') != last.rfind('.')) raise(err::kBadFileName);
}

void dos_write(std::uint16_t handle, const std::string& data) {
  pc::FarPtr area = rt::transfer_area();
  std::size_t done = 0;
  do {
    pc::Registers r;
    r.set_ah(0x40);
    r.bx = handle;
    r.cx = std::uint16_t(std::min<std::size_t>(data.size() - done, rt::kTransferBytes));
    pc::write_block(area.segment, area.offset, data.data() + done, r.cx);
    r.ds = area.segment;
    r.dx = area.offset;
    std::uint16_t wanted = r.cx;
    check(rt::dos_call(r));
    if (r.ax < wanted) raise(err::kDiskFull);
    done += r.ax;
  } while (done < data.size());
}

std::uint16_t dos_create(const Text& name) {
  pc::Registers r;
  r.set_ah(0x3C);
  r.cx = 0;
  rt::put_name(r, name);
  check(rt::dos_call(r));
  return r.ax;
}

std::string true_name(const Text& name) {
  pc::Registers r;
  r.set_ah(0x60);
  rt::put_name(r, name);
  r.si = r.dx;
  r.es = r.ds;
  r.di = std::uint16_t(rt::kNameOffset + 128);
  check(rt::dos_call(r));
  char out[129] = {};
  pc::read_block(r.es, r.di, out, 128);
  return out;
}

bool sequential_output(Mode m) {
  return m == Mode::Output || m == Mode::Append;
}

// The open mode byte: access in bits 0-2, sharing in bits 4-6. A plain open (no access and no
// lock given) is compatibility mode with the access the mode needs.
std::uint8_t mode_byte(const OpenSpec& s, Access fallback) {
  Access a = s.access == Access::Default ? fallback : s.access;
  std::uint8_t access = a == Access::Read ? 0 : a == Access::Write ? 1 : 2;
  static constexpr std::uint8_t kSharing[] = {0x00, 0x40, 0x30, 0x20, 0x10};
  return std::uint8_t(access | kSharing[int(s.lock)]);
}

void refill(OpenFile& f) {
  f.buffer.erase(0, f.taken);
  f.taken = 0;
  if (f.at_end) return;
  if (dos_read_into(f.handle, std::max<std::size_t>(f.spec.buffer_size, 1), f.buffer) == 0)
    f.at_end = true;
}

// Input: the next byte, without taking it; -1 at the end (a Ctrl+Z is the end too).
int peek_byte(OpenFile& f) {
  if (f.taken == f.buffer.size()) refill(f);
  if (f.taken == f.buffer.size()) return -1;
  char c = f.buffer[f.taken];
  return c == kCtrlZ ? -1 : static_cast<unsigned char>(c);
}

// The first byte of [begin, end) that ends a run of a line: CR, LF or Ctrl+Z; end if none.
// Sixteen bytes at a time where the processor has vectors: lines are scanned byte by byte
// nowhere else on the way from the disk.
const char* run_end(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(kCtrlZ);
  for (; end - begin >= 16; begin += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                      _mm_cmpeq_epi8(v, eof));
    if (int mask = _mm_movemask_epi8(hits)) return begin + __builtin_ctz(unsigned(mask));
  }
#endif
  while (begin != end && *begin != '\r' && *begin != '\n' && *begin != kCtrlZ) ++begin;
  return begin;
}

void require(const OpenFile& f, std::initializer_list<Mode> modes) {
  if (std::find(modes.begin(), modes.end(), f.spec.mode) == modes.end()) raise(kBadFileMode);
}
}  // namespace

void open(Int number, const Text& name, const OpenSpec& spec) {
  if (number < kFirstNumber || number > kLastNumber) raise(err::kBadFileNameOrNumber);
  if (table().files[number]) raise(err::kFileAlreadyOpen);
  if (spec.mode == Mode::Random && (spec.record_length < 1 || spec.record_length > 32767))
    raise(err::kIllegalFunctionCall);
  check_name(name);
  auto f = std::make_unique<OpenFile>();
  f->spec = spec;
  f->true_name = true_name(name);
  // Devices (true names "C:/NUL") may be open under several numbers.
  bool device = f->true_name.find('/') != std::string::npos;
  for (const auto& other : table().files)
    if (other && !device && other->true_name == f->true_name &&
        (sequential_output(spec.mode) || sequential_output(other->spec.mode)))
      raise(err::kFileAlreadyOpen);
  bool plain = spec.access == Access::Default && spec.lock == Lock::Default;
  constexpr std::uint16_t kNoHandle = 0xFFFF;
  f->handle = kNoHandle;
  try {
    switch (spec.mode) {
      case Mode::Input:
        check(dos_open(name, mode_byte(spec, Access::Read), f->handle));
        break;
      case Mode::Output:
        if (plain) {
          f->handle = dos_create(name);
          break;
        }
        if (int e = dos_open(name, mode_byte(spec, Access::Write), f->handle)) {
          if (e != err::kFileNotFound) raise(e);
          dos_close(dos_create(name));
          check(dos_open(name, mode_byte(spec, Access::Write), f->handle));
        }
        dos_write(f->handle, "");  // a write of nothing at 0: the file is emptied
        break;
      case Mode::Append:
      case Mode::Random:
      case Mode::Binary: {
        std::uint8_t mode = mode_byte(spec, Access::ReadWrite);
        int e = dos_open(name, mode, f->handle);
        // A plain open of a read-only file for records or bytes settles for reading.
        if (e == err::kPathFileAccessError && plain && spec.mode != Mode::Append)
          e = dos_open(name, 0x00, f->handle);
        if (e == err::kFileNotFound) {
          dos_close(dos_create(name));
          e = dos_open(name, mode, f->handle);
        }
        check(e);
        if (spec.mode == Mode::Append) {
          std::uint32_t end = dos_seek(f->handle, 2, 0);
          // Append after the text, not after the Ctrl+Z that may end it.
          if (end > 0 && (mode & 0x07) != 0x01) {
            dos_seek(f->handle, 0, std::int32_t(end - 1));
            std::string last = dos_read(f->handle, 1);
            dos_seek(f->handle, 0, std::int32_t(last == std::string(1, kCtrlZ) ? end - 1 : end));
          }
        }
        break;
      }
    }
  } catch (...) {  // a step after DOS gave the handle failed: give it back
    if (f->handle != kNoHandle) dos_close(f->handle);
    throw;
  }
  table().files[number] = std::move(f);
}

Int free_file_number() {
  for (Int n = kFirstNumber; n <= kLastNumber; ++n)
    if (!table().files[n]) return n;
  raise(kTooManyFiles);
}

bool is_open(Int number) {
  return number >= kFirstNumber && number <= kLastNumber && table().files[number] != nullptr;
}

void close(Int number) {
  OpenFile& f = file(number);
  std::uint16_t handle = f.handle;
  table().files[number].reset();
  dos_close(handle);
}

void close_all() {
  for (Int n = kFirstNumber; n <= kLastNumber; ++n)
    if (table().files[n]) close(n);
}

bool eof(Int number) {
  OpenFile& f = file(number);
  switch (f.spec.mode) {
    case Mode::Input:
      return peek_byte(f) < 0;
    case Mode::Random:
    case Mode::Binary:
      return f.at_end;
    default:
      return true;  // output: always at its end
  }
}

Long lof(Int number) {
  OpenFile& f = file(number);
  std::uint32_t here = dos_seek(f.handle, 1, 0);
  std::uint32_t end = dos_seek(f.handle, 2, 0);
  dos_seek(f.handle, 0, std::int32_t(here));
  return Long(end);
}

Long seek_position(Int number) {
  OpenFile& f = file(number);
  std::uint32_t here = dos_seek(f.handle, 1, 0) - std::uint32_t(f.buffer.size() - f.taken);
  if (f.spec.mode == Mode::Random) return Long(here / f.spec.record_length + 1);
  return Long(here + 1);
}

void seek(Int number, Long position) {
  OpenFile& f = file(number);
  if (position < 1) raise(err::kBadRecordNumber);
  std::uint64_t at = std::uint64_t(position - 1);
  if (f.spec.mode == Mode::Random) at *= f.spec.record_length;
  if (at > 0x7FFFFFFF) raise(err::kBadRecordNumber);
  f.buffer.clear();
  f.taken = 0;
  f.at_end = false;
  if (f.spec.mode == Mode::Random) f.last_record = position - 1;  // get and put go on from here
  dos_seek(f.handle, 0, std::int32_t(at));
}

Text line_input(Int number) {
  Text line;
  line_input_into(number, line);
  return line;
}

void line_input_into(Int number, Text& line) {
  OpenFile& f = file(number);
  require(f, {Mode::Input});
  line.clear();
  if (peek_byte(f) < 0) raise(err::kInputPastEnd);
  for (;;) {
    if (f.taken == f.buffer.size()) refill(f);
    if (f.taken == f.buffer.size()) return;
    // The run of bytes up to an end of line or a Ctrl+Z goes over at once.
    const char* begin = f.buffer.data() + f.taken;
    const char* end = f.buffer.data() + f.buffer.size();
    const char* stop = run_end(begin, end);
    std::size_t run = std::size_t(stop - begin);
    std::size_t take = std::min(run, kMaxTextLength - line.size());
    line.append(begin, take);
    f.taken += take;
    if (take < run) return;  // the longest text: the rest is the next line
    if (stop == end) continue;
    char ending = *stop;  // a refill below moves the buffer
    if (ending == kCtrlZ) return;
    ++f.taken;
    if (ending == '\r' && peek_byte(f) == '\n') ++f.taken;
    return;
  }
}

Text input_bytes(Int number, Int count) {
  OpenFile& f = file(number);
  require(f, {Mode::Input, Mode::Binary});
  if (count < 0) raise(err::kIllegalFunctionCall);
  if (f.spec.mode == Mode::Binary) return get_bytes(number, std::size_t(count));
  Text out;
  while (out.size() < std::size_t(count)) {
    if (peek_byte(f) < 0) raise(err::kInputPastEnd);
    out += f.buffer[f.taken++];
  }
  return out;
}

void print(Int number, const Text& text) {
  OpenFile& f = file(number);
  require(f, {Mode::Output, Mode::Append, Mode::Binary});
  if (!text.empty()) dos_write(f.handle, text);
}

void print_line(Int number, const Text& text) {
  print(number, text + "\r\n");
}

namespace {
void seek_record(OpenFile& f, Long record) {
  if (record < 0) raise(err::kBadRecordNumber);
  Long n = record == 0 ? f.last_record + 1 : record;
  std::uint64_t at = std::uint64_t(n - 1) * f.spec.record_length;
  if (n < 1 || at > 0x7FFFFFFF) raise(err::kBadRecordNumber);
  dos_seek(f.handle, 0, std::int32_t(at));
  f.last_record = n;
}
}  // namespace

Text get(Int number, Long record) {
  OpenFile& f = file(number);
  require(f, {Mode::Random});
  seek_record(f, record);
  Text data = dos_read(f.handle, f.spec.record_length);
  f.at_end = data.size() < f.spec.record_length;
  data.resize(f.spec.record_length, '\0');
  return data;
}

void put(Int number, const Text& data, Long record) {
  OpenFile& f = file(number);
  require(f, {Mode::Random});
  if (data.size() > f.spec.record_length) raise(kBadRecordLength);
  seek_record(f, record);
  Text padded = data;
  padded.resize(f.spec.record_length, '\0');
  dos_write(f.handle, padded);
  f.at_end = false;
}

Text get_bytes(Int number, std::size_t count, Long position) {
  OpenFile& f = file(number);
  require(f, {Mode::Binary});
  if (position < 0) raise(err::kBadRecordNumber);
  if (position > 0) seek(number, position);
  Text data = dos_read(f.handle, count);
  f.at_end = data.size() < count;
  return data;
}

void put_bytes(Int number, const Text& data, Long position) {
  OpenFile& f = file(number);
  require(f, {Mode::Binary});
  if (position < 0) raise(err::kBadRecordNumber);
  if (position > 0) seek(number, position);
  if (!data.empty()) dos_write(f.handle, data);
}

Int dos_handle(Int number) {
  return Int(file(number).handle);
}

}  // namespace qx::files
