// The character services (int 21h 01h to 0Ch) and the console device as DOS drives it: keys with
// and without echo, Ctrl+C through int 23h, 0Ah's line entry with its editing keys, cooked output
// with tabs, and reads of the console handle that hand a typed line out piece by piece.
//
// Design notes.
// 1. The services read standard input and write standard output through handles 0 and 1, so a
//    program that points them elsewhere (46h) redirects the services too; only when handle 0 is
//    the console do keys come from the BIOS.
// 2. An extended key reads as two bytes: 0, then its scan code at the next read.
// 3. Ctrl+C (or Ctrl+Break) echoes ^C and a new line and calls int 23h with the registers of the
//    call. A handler that returns with carry clear has the call start again with the registers
//    it left; carry set, or the default handler, ends the program.
// 4. A cooked read of the console takes a whole line (127 characters and CR), echoes CR LF and
//    hands it out as CR LF-ended bytes over as many reads as the program makes; Ctrl+Z ends the
//    data: the bytes before it are given out, and a read that starts at it gets nothing.
#include <algorithm>

#include "pc/bios/bda.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
constexpr std::uint8_t kCtrlC = 0x03, kBell = 0x07, kBackspace = 0x08, kTab = 0x09,
                       kLineFeed = 0x0A, kReturn = 0x0D, kCtrlZ = 0x1A, kEscape = 0x1B;
constexpr std::uint8_t kScanF1 = 0x3B, kScanF3 = 0x3D, kScanRight = 0x4D;
constexpr std::uint16_t kStdin = 0, kStdout = 1, kStdaux = 3, kStdprn = 4;
// DOS's own transfer buffer for the character services, in its data segment.
constexpr std::uint16_t kCharBuffer = 0x0100, kCharBufferSize = 0x100;
constexpr std::size_t kConsoleLine = 128;  // a cooked read's line, CR included
constexpr std::size_t kMaxString = 0x10000;  // 09h looks for its '$' within one segment
}  // namespace

void Dos::restartable(Registers& r, void (Dos::*call)(Registers&)) {
  const Registers* outer = call_regs_;
  for (;;) {
    Registers entry = r;
    call_regs_ = &entry;
    try {
      (this->*call)(r);
      call_regs_ = outer;
      return;
    } catch (const Restart& again) {
      r = again.regs;
    } catch (...) {
      call_regs_ = outer;
      throw;
    }
  }
}

void Dos::ctrl_c() {
  console_line_.clear();
  pending_scan_.reset();
  static constexpr std::uint8_t kEcho[] = {'^', 'C', kReturn, kLineFeed};
  console_output(kEcho, sizeof kEcho, false);
  Registers h = call_regs_ ? *call_regs_ : Registers{};
  m_->interrupt(0x23, h);
  if (h.cf) throw ProgramExit(0, false);
  throw Restart{h};
}

void Dos::check_break() {
  auto& mem = m_->memory;
  std::uint16_t head = mem.read16(bda::kSegment, bda::kKbdHead);
  if (head == mem.read16(bda::kSegment, bda::kKbdTail)) return;
  std::uint16_t word = mem.read16(bda::kSegment, head);
  if (word != 0 && (word & 0xFF) != kCtrlC) return;
  Registers k;  // take it out of the buffer
  k.set_ah(0x00);
  m_->interrupt(0x16, k);
  ctrl_c();
}

std::uint8_t Dos::keyboard_byte(bool check) {
  if (pending_scan_) {
    std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Registers k;
  k.set_ah(0x00);
  m_->interrupt(0x16, k);
  std::uint8_t c = k.ax == 0 ? kCtrlC : k.al();  // the key word of Ctrl+Break is 0
  if (c == kCtrlC && check) ctrl_c();
  if (c == 0) pending_scan_ = k.ah();
  return c;
}

std::uint8_t Dos::handle_read_byte(std::uint16_t handle) {
  Registers k;
  k.set_ah(0x3F);
  k.bx = handle;
  k.cx = 1;
  k.ds = kDosDataSegment;
  k.dx = kCharBuffer;
  read(k);
  if (k.cf || k.ax == 0) return kCtrlZ;
  return m_->memory.read8(FarPtr{kDosDataSegment, kCharBuffer});
}

std::uint8_t Dos::input_byte(bool check) {
  OpenFile* f = file_of(kStdin);
  if (f && f->device == DeviceKind::Con) return keyboard_byte(check);
  if (check) check_break();
  return handle_read_byte(kStdin);
}

void Dos::handle_write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    auto part = std::uint16_t(std::min<std::size_t>(n, kCharBufferSize));
    m_->memory.write(FarPtr{kDosDataSegment, kCharBuffer}.linear(), bytes, part);
    Registers w;
    w.set_ah(0x40);
    w.bx = handle;
    w.cx = part;
    w.ds = kDosDataSegment;
    w.dx = kCharBuffer;
    write(w);
    bytes += part;
    n -= part;
  }
}

void Dos::console_output(const std::uint8_t* bytes, std::size_t n, bool raw) {
  auto teletype = [this](std::uint8_t c) {
    Registers v;
    v.set_ah(0x0E);
    v.set_al(c);
    m_->interrupt(0x10, v);
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = bytes[i];
    if (raw) {
      teletype(c);
      continue;
    }
    if (c == kTab) {
      do {
        teletype(' ');
      } while (++column_ % 8 != 0);
      continue;
    }
    teletype(c);
    if (c == kReturn) {
      column_ = 0;
    } else if (c == kBackspace) {
      if (column_ > 0) --column_;
    } else if (c >= 0x20) {
      column_ = (column_ + 1) & 0xFF;
    }
  }
}

std::string Dos::read_line(std::size_t max_chars, const std::string& previous, bool device) {
  const int start = column_;
  int col = start;
  std::string line;
  std::vector<int> widths;  // the columns each character's echo took
  std::size_t at = 0;       // position in the previous line, for F1 and F3
  auto echo = [&](std::uint8_t c) {
    if (device) {
      console_output(&c, 1, false);
    } else {
      output_byte(c);
    }
    if (c == kReturn) col = 0;
    else if (c == kBackspace) col = std::max(col - 1, 0);
    else if (c >= 0x20) ++col;
  };
  auto put = [&](std::uint8_t c) {
    if (line.size() >= max_chars) return echo(kBell);
    int from = col;
    if (c == kTab) {
      do echo(' ');
      while (col % 8 != 0);
    } else if (c < 0x20) {  // a control character shows as ^ and its letter
      echo('^');
      echo(std::uint8_t(c + 0x40));
    } else {
      echo(c);
    }
    line += char(c);
    widths.push_back(col - from);
    ++at;
  };
  for (;;) {
    std::uint8_t c = device ? keyboard_byte(true) : input_byte(true);
    if (c == 0 && pending_scan_) {  // an extended key: only the template keys do anything
      std::uint8_t scan = *pending_scan_;
      pending_scan_.reset();
      if ((scan == kScanF1 || scan == kScanRight) && at < previous.size())
        put(std::uint8_t(previous[at]));
      if (scan == kScanF3)
        while (at < previous.size() && line.size() < max_chars) put(std::uint8_t(previous[at]));
      continue;
    }
    switch (c) {
      case kReturn:
        echo(kReturn);
        return line;
      case kBackspace:
        if (line.empty()) break;
        for (int i = 0; i < widths.back(); ++i) {
          echo(kBackspace);
          echo(' ');
          echo(kBackspace);
        }
        line.pop_back();
        widths.pop_back();
        if (at > 0) --at;
        break;
      case kLineFeed:  // a new screen line within the same line of input
        echo(kReturn);
        echo(kLineFeed);
        break;
      case kEscape:  // the line is dropped; entry starts again below, at the same column
        echo('\\');
        echo(kReturn);
        echo(kLineFeed);
        while (col < start) echo(' ');
        line.clear();
        widths.clear();
        at = 0;
        break;
      default:
        put(c);
        break;
    }
  }
}

void Dos::buffered_input(Registers& r) {
  auto& mem = m_->memory;
  auto at = [&](std::size_t i) { return FarPtr{r.ds, std::uint16_t(r.dx + i)}; };
  std::uint8_t max = mem.read8(at(0));
  if (max == 0) return;
  // What the buffer holds from an earlier call, when it is whole, is the line F1 and F3 copy.
  std::uint8_t had = mem.read8(at(1));
  std::string previous;
  if (had < max && mem.read8(at(2 + had)) == kReturn)
    for (std::size_t i = 0; i < had; ++i) previous += char(mem.read8(at(2 + i)));
  std::string line = read_line(max - 1u, previous, false);
  mem.write8(at(1), std::uint8_t(line.size()));
  for (std::size_t i = 0; i < line.size(); ++i) mem.write8(at(2 + i), std::uint8_t(line[i]));
  mem.write8(at(2 + line.size()), kReturn);
}

std::uint16_t Dos::console_read(OpenFile& f, std::uint32_t at, std::uint16_t count) {
  std::vector<std::uint8_t> out;
  if (count == 0) return 0;
  if (f.raw) {  // raw: the keys as they come, no echo, no editing, Ctrl+C a byte like others
    while (out.size() < count) out.push_back(keyboard_byte(false));
  } else {
    if (console_line_.empty()) {
      std::string line = read_line(kConsoleLine - 1, last_line_, true);
      last_line_ = line;
      static constexpr std::uint8_t kLineFeedEcho = kLineFeed;
      console_output(&kLineFeedEcho, 1, false);
      console_line_ = line + "\r\n";
    }
    std::size_t n = std::min<std::size_t>(count, console_line_.size());
    std::size_t end = console_line_.find(char(kCtrlZ));
    if (end == 0) {
      console_line_.clear();
      return 0;
    }
    n = std::min(n, end);
    out.assign(console_line_.begin(), console_line_.begin() + std::ptrdiff_t(n));
    console_line_.erase(0, n);
  }
  m_->memory.write(at, out.data(), out.size());
  return std::uint16_t(out.size());
}

void Dos::character_call(Registers& r) {
  auto& mem = m_->memory;
  switch (r.ah()) {
    case 0x01: {  // key with echo
      bool second = pending_scan_.has_value();
      std::uint8_t c = input_byte(true);
      if (!second && !(c == 0 && pending_scan_)) output_byte(c);
      r.set_al(c);
      return;
    }
    case 0x02:  // character out
      check_break();
      output_byte(r.dl());
      r.set_al(r.dl() == kTab ? ' ' : r.dl());
      return;
    case 0x03:  // auxiliary in: nothing is attached, so it reads as the end of the data
      r.set_al(handle_read_byte(kStdaux));
      return;
    case 0x04:
    case 0x05: {  // auxiliary and printer out
      std::uint8_t c = r.dl();
      handle_write(r.ah() == 0x04 ? kStdaux : kStdprn, &c, 1);
      return;
    }
    case 0x06:  // direct console I/O: DL = FFh reads without waiting
      if (r.dl() != 0xFF) {
        std::uint8_t c = r.dl();
        handle_write(kStdout, &c, 1);
        r.set_al(c);
        return;
      }
      if (!pending_scan_) {
        OpenFile* f = file_of(kStdin);
        if (f && f->device == DeviceKind::Con) {
          Registers k;
          k.set_ah(0x01);
          m_->interrupt(0x16, k);
          if (k.zf) {
            r.set_al(0);
            r.zf = true;
            return;
          }
        }
      }
      r.set_al(input_byte(false));
      r.zf = false;
      return;
    case 0x07:  // key without echo or Ctrl+C
    case 0x08:  // key without echo
      r.set_al(input_byte(r.ah() == 0x08));
      return;
    case 0x09: {  // string ended by '$'
      std::string text;
      for (std::size_t i = 0; i < kMaxString; ++i) {
        std::uint8_t c = mem.read8(FarPtr{r.ds, std::uint16_t(r.dx + i)});
        if (c == '$') break;
        text += char(c);
      }
      for (std::size_t i = 0; i < text.size(); i += kCharBufferSize) {
        check_break();
        handle_write(kStdout, reinterpret_cast<const std::uint8_t*>(text.data()) + i,
                     std::min<std::size_t>(kCharBufferSize, text.size() - i));
      }
      r.set_al('$');
      return;
    }
    case 0x0A:
      return buffered_input(r);
    case 0x0B: {  // input status
      check_break();
      bool ready = pending_scan_.has_value();
      if (!ready) {
        Registers k;
        k.ax = 0x4406;
        k.bx = kStdin;
        ioctl(k);
        ready = !k.cf && k.al() == 0xFF;
      }
      r.set_al(ready ? 0xFF : 0x00);
      return;
    }
    case 0x0C: {  // empties the type-ahead, then reads as AL says
      mem.write16(bda::kSegment, bda::kKbdHead, mem.read16(bda::kSegment, bda::kKbdTail));
      pending_scan_.reset();
      std::uint8_t then = r.al();
      if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
        r.set_ah(then);
        character_call(r);
        r.set_ah(0x0C);
      } else {
        r.set_al(0);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace qx::pc
