// The terminal console: terminfo, raw mode and the terminal's modes, the signals, the flush
// policy, the keys into the BIOS buffer, and the status line with the chords.
//
// Design notes:
//  1. One terminal per process: the state that the signal handlers need (descriptors, the saved
//     mode, the bytes that leave and re-enter the program's modes) lives in one static record,
//     written before any handler is installed and only read by them.
//  2. The screen is sent at most every kFrameMs, and always before the program blocks for a
//     key, so a program that draws and then waits shows its screen at once.
//  3. Typed keys wait in the console's queue and go into the BIOS buffer one at a time, when it
//     is empty: the shift byte then belongs to the key the program finds, as when a person
//     types while the program waits, and a paste longer than the buffer loses nothing.
//  4. No spinning: every wait is a poll() on the terminal and a wake-up pipe that the resize
//     signal writes to, with a timeout only as long as the next thing due.
//  5. Nothing the program prints is lost: while the console owns the terminal, standard output
//     and standard error (those of them that are this terminal) point at one held file, and the
//     console writes through a descriptor of its own. When the terminal is given back, they
//     point at the terminal again and what was held is written there, in the order it came.
#include "pc/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "pc/bios/bda.h"
#include "pc/console/capture.h"
#include "pc/console/diskette.h"
#include "pc/console/term_info.h"
#include "pc/console/term_record.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal has gone: nothing more to show
    }
    p += k;
    n -= std::size_t(k);
  }
}

// What the signal handlers need (design note 1).
struct SavedTerminal {
  int in_fd = -1;
  int out_fd = -1;
  termios mode{};
  char leave[512] = {};
  std::size_t leave_length = 0;
  char enter[512] = {};
  std::size_t enter_length = 0;
  int wake_pipe[2] = {-1, -1};
  int held = -1;                // what standard output and error wrote meanwhile (note 5)
  int saved_std[2] = {-1, -1};  // descriptors 1 and 2 as they were, when they were held
  volatile sig_atomic_t installed = 0;  // a console owns the terminal
  volatile sig_atomic_t active = 0;     // the program's modes are on
};
SavedTerminal g_term;
volatile sig_atomic_t g_resized = 0;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGABRT, SIGBUS,  SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction g_old_actions[NSIG];
std::terminate_handler g_old_terminate = nullptr;

void copy_bytes(char* dest, std::size_t& length, std::size_t capacity, const std::string& bytes) {
  length = std::min(bytes.size(), capacity);
  std::memcpy(dest, bytes.data(), length);
}

// Both async-signal-safe.
void leave_modes() {
  if (!g_term.active) return;
  g_term.active = 0;
  write_all(g_term.out_fd, g_term.leave, g_term.leave_length);
  ::tcsetattr(g_term.in_fd, TCSADRAIN, &g_term.mode);
}

void enter_modes() {
  if (g_term.active || !g_term.installed) return;
  termios raw = g_term.mode;
  // No echo, no line editing, no signals from keys (Ctrl+C is a key of the program), no flow
  // control (Ctrl+S and Ctrl+Q too), no output translation: the writer sends exact bytes.
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(g_term.in_fd, TCSADRAIN, &raw);
  write_all(g_term.out_fd, g_term.enter, g_term.enter_length);
  g_term.active = 1;
}

// Whether descriptor fd is the terminal that out refers to.
bool same_terminal(int fd, int out) {
  struct stat a {}, b {};
  return ::isatty(fd) && ::fstat(fd, &a) == 0 && ::fstat(out, &b) == 0 && a.st_rdev == b.st_rdev;
}

// Points standard output and error, where they are the console's terminal, at the held file.
void hold_output(int terminal_fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  int held = ::memfd_create("qx-held-output", MFD_CLOEXEC);
  if (held < 0) return;  // then they go to the screen as before
  bool any = false;
  for (int fd : {1, 2}) {
    if (!same_terminal(fd, terminal_fd)) continue;
    g_term.saved_std[fd - 1] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (g_term.saved_std[fd - 1] >= 0 && ::dup2(held, fd) >= 0) any = true;
  }
  if (!any) {
    ::close(held);
    return;
  }
  g_term.held = held;
  // Line by line, as on the terminal: the held file keeps the order of output and error.
  // A buffer of its own: setvbuf without one keeps the old buffer's mode on a stream in use.
  static char line_buffer[BUFSIZ];
  if (g_term.saved_std[0] >= 0) std::setvbuf(stdout, line_buffer, _IOLBF, sizeof line_buffer);
}

// Async-signal-safe: the descriptors back, then what was held onto the terminal.
void release_output() {
  int held = g_term.held;
  if (held < 0) return;
  g_term.held = -1;
  for (int fd : {1, 2}) {
    int& saved = g_term.saved_std[fd - 1];
    if (saved < 0) continue;
    ::dup2(saved, fd);
    ::close(saved);
    saved = -1;
  }
  char buf[4096];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(held, buf, sizeof buf, at)) > 0; at += n)
    write_all(g_term.out_fd, buf, std::size_t(n));
  ::close(held);
}

void wake() {
  if (g_term.wake_pipe[1] >= 0) {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(g_term.wake_pipe[1], &c, 1);
  }
}

void on_fatal_signal(int sig) {
  int saved_errno = errno;
  leave_modes();
  release_output();
  // Let whatever handled the signal before (the default, a sanitizer) have it now.
  ::sigaction(sig, &g_old_actions[sig], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  g_resized = 1;
  wake();
  errno = saved_errno;
}

void on_stop(int) {
  int saved_errno = errno;
  bool was_active = g_term.active;
  leave_modes();
  // Stop for real, then take the terminal back when continued.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
  if (was_active) enter_modes();
  g_resized = 1;
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  // Continued after a stop that was not ours (SIGSTOP): the shell may have reset the terminal.
  int saved_errno = errno;
  if (g_term.active) {
    g_term.active = 0;
    enter_modes();
  }
  g_resized = 1;
  wake();
  errno = saved_errno;
}

void install_handlers() {
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, &g_old_actions[sig]);
  }
  void (*handlers[])(int) = {on_resize, on_stop, on_continue};
  for (std::size_t i = 0; i < std::size(kOtherSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = handlers[i];
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(kOtherSignals[i], &sa, &g_old_actions[kOtherSignals[i]]);
  }
}

void remove_handlers() {
  for (int sig : kFatalSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
  for (int sig : kOtherSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
}

void on_terminate() {
  TerminalConsole::restore_terminal();
  if (g_old_terminate) g_old_terminate();
  std::abort();
}

term::TermSize query_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    return term::TermSize{ws.ws_row, ws.ws_col};
  return term::TermSize{term::kRows, term::kCols};
}

term::Picture picture_of(const Screen& screen) {
  term::Picture p;
  for (int i = 0; i < Screen::kRows * Screen::kColumns; ++i)
    p.cells[std::size_t(i)] = std::uint16_t(screen.cells[std::size_t(i)].attribute << 8 |
                                            screen.cells[std::size_t(i)].character);
  p.cursor_row = screen.cursor_row - 1;
  p.cursor_col = screen.cursor_column - 1;
  p.cursor_start = std::uint8_t(screen.cursor_shape >> 8);
  p.cursor_end = std::uint8_t(screen.cursor_shape);
  p.monochrome = screen.monochrome;
  return p;
}

constexpr const char* kChordHint =
    "Ctrl+] then Esc=Ctrl+Esc Enter=Ctrl+Enter C=Ctrl+Break A,B=swap diskette X=quit";
constexpr const char* kChordPending =
    "Ctrl+] Esc/Enter/Tab/Bksp=Ctrl C=Break 1-0=F1-F10 S/^=Shift/Ctrl A/B=disk X=quit";
constexpr const char* kChordPendingShort =
    "Ctrl+] Up/Dn=rows 1-24/2-25 Esc/Enter/Tab=Ctrl C=Break 1-0=F1-F10 A/B=disk X=end";
constexpr std::uint8_t kHintAttribute = 0x08;
constexpr std::uint8_t kStatusAttribute = 0x70;

}  // namespace

TerminalConsole::TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd) {
  if (!::isatty(in_fd) || !::isatty(out_fd))
    throw std::runtime_error("standard input and output must be a terminal");
  if (g_term.installed) throw std::logic_error("the terminal already has a console");
  termios mode{};
  if (::tcgetattr(in_fd, &mode) != 0)
    throw std::runtime_error(std::string("cannot read the terminal's mode: ") +
                             std::strerror(errno));
  out_fd_ = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3);  // the console's own way to the terminal
  if (out_fd_ < 0)
    throw std::runtime_error(std::string("cannot reach the terminal: ") + std::strerror(errno));

  term::TermInfo info = term::learn_terminal(out_fd);
  caps_ = info.caps;
  bell_ = info.beep;
  decoder_ = term::InputDecoder(std::move(info.keys), info.backspace_sends_bs);
  const std::string& smcup = info.enter_screen;
  const std::string& rmcup = info.leave_screen;

  // Bracketed paste, and modifyOtherKeys so that Ctrl+Enter, Ctrl+Esc and Ctrl+Tab arrive.
  std::string enter = smcup, leave;
  if (info.xterm_modes) {
    enter += "\x1b[?2004h\x1b[>4;1m";
    leave += "\x1b[?2004l\x1b[>4m";
  }
  leave += term::reset_bytes(caps_);
  leave += rmcup.empty() ? std::string("\x1b[H\x1b[2J") : rmcup;

  g_term.in_fd = in_fd;
  g_term.out_fd = out_fd_;
  g_term.mode = mode;
  copy_bytes(g_term.enter, g_term.enter_length, sizeof g_term.enter, enter);
  copy_bytes(g_term.leave, g_term.leave_length, sizeof g_term.leave, leave);
  if (::pipe2(g_term.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_term.wake_pipe[0] = -1;
  g_term.installed = 1;
  install_handlers();
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore_terminal);
    exit_hook = true;
  }
  g_old_terminate = std::set_terminate(on_terminate);
  hold_output(out_fd_);
  enter_modes();
  size_ = query_size(out_fd_);
  if (size_.rows == term::kShortRows) say_rows_shown(now_ms());
}

TerminalConsole::~TerminalConsole() {
  restore_terminal();
  std::set_terminate(g_old_terminate);
}

void TerminalConsole::restore_terminal() {
  if (!g_term.installed) return;
  leave_modes();
  std::fflush(stdout);  // what stdio still buffers belongs to the held output too
  std::fflush(stderr);
  release_output();
  remove_handlers();
  g_term.installed = 0;
  if (g_term.out_fd >= 0) ::close(g_term.out_fd);
  g_term.out_fd = -1;
  for (int& fd : g_term.wake_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TerminalConsole::flush(Machine& m, bool now) {
  std::int64_t t = now_ms();
  if (g_resized) {
    g_resized = 0;
    term::TermSize was = size_;
    size_ = query_size(out_fd_);
    shown_.valid = false;  // the terminal may have lost or moved anything: repaint all
    now = true;
    if (recording_ && size_ != was) {
      *recording_ << term::asciicast_resize(double(t - recording_start_ms_) / 1000.0, size_);
      recording_->flush();
    }
    if (size_.rows == term::kShortRows && size_ != was) say_rows_shown(t);
  }
  if (!g_term.active) return;
  if (!now && t - last_flush_ms_ < kFrameMs) return;
  term::Picture picture = picture_of(capture_screen(m));
  place_view(picture, t);
  bool message = compose_status(picture, t);
  if (size_.rows == term::kShortRows) {
    picture.view_top = view_top_;
    // While there is more to say than the hint: over the edge the view has moved away from,
    // or the other one when the cursor stands there.
    if (message) {
      int at = view_top_ == 1 ? 0 : term::kShortRows - 1;
      if (picture.cursor_row - view_top_ == at) at = term::kShortRows - 1 - at;
      picture.status_at = at;
    }
  }
  std::string out;
  shown_ = term::render(shown_, picture, size_, caps_, out);
  if (!out.empty()) send(out);
  last_flush_ms_ = t;
}

void TerminalConsole::send(const std::string& bytes) {
  if (!g_term.active) return;  // the terminal has been given back
  write_all(out_fd_, bytes.data(), bytes.size());
  if (recording_) {
    *recording_ << term::asciicast_output(double(now_ms() - recording_start_ms_) / 1000.0, bytes);
    recording_->flush();
  }
}

void TerminalConsole::record_to(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  const char* term = std::getenv("TERM");
  *file << term::asciicast_header(size_, std::time(nullptr), term ? term : "");
  if (!file->flush()) throw std::runtime_error("cannot write the recording " + path);
  recording_ = std::move(file);
  recording_start_ms_ = now_ms();
  shown_.valid = false;  // the recording starts with a whole screen
}

void TerminalConsole::say_rows_shown(std::int64_t t) {
  status_text_ = view_top_ == 0 ? "Rows 1-24 of 25 shown (the terminal has 24): Ctrl+] Down shows row 25."
                                : "Rows 2-25 of 25 shown (the terminal has 24): Ctrl+] Up shows row 1.";
  status_until_ms_ = t + kStatusMs;
}

void TerminalConsole::place_view(term::Picture& p, std::int64_t t) {
  if (size_.rows != term::kShortRows) return;
  const bool cursor_on = !(p.cursor_start & 0x20) && p.cursor_row >= 0 && p.cursor_row < term::kRows;
  const int cursor_at = p.cursor_row * term::kCols + p.cursor_col;
  if (view_chosen_ && chosen_at_cursor_ < 0) chosen_at_cursor_ = cursor_at;
  if (view_chosen_ && cursor_at != chosen_at_cursor_) view_chosen_ = false;
  if (view_chosen_) return;
  int want = view_top_;
  if (cursor_on && p.cursor_row == term::kRows - 1) {
    want = 1;
  } else if (cursor_on && p.cursor_row == 0) {
    want = 0;
  } else if (shown_.valid && !shown_.too_small) {  // what changed at one edge only
    auto row_changed = [&](int row) {
      for (int c = 0; c < term::kCols; ++c)
        if (p.cells[std::size_t(row * term::kCols + c)] !=
            shown_.picture.cells[std::size_t(row * term::kCols + c)])
          return true;
      return false;
    };
    bool top = row_changed(0), bottom = row_changed(term::kRows - 1);
    if (bottom != top) want = bottom ? 1 : 0;
  }
  if (want != view_top_) {
    view_top_ = want;
    say_rows_shown(t);
  }
}

bool TerminalConsole::compose_status(term::Picture& p, std::int64_t t) {
  std::string_view text = kChordHint;
  std::uint8_t attr = kHintAttribute;
  std::string with;
  if (decoder_.chord_pending()) {
    text = size_.rows == term::kShortRows ? kChordPendingShort : kChordPending;
    attr = kStatusAttribute;
  } else if (std::uint8_t mods = decoder_.pending_modifiers()) {
    with = std::string("The next key comes with ") + (mods & term::kModCtrl ? "Ctrl+" : "") +
           (mods & term::kModShift ? "Shift+" : "");
    with.back() = '.';
    text = with;
    attr = kStatusAttribute;
  } else if (t < status_until_ms_) {
    text = status_text_;
    attr = kStatusAttribute;
  }
  for (int c = 0; c < term::kCols; ++c) {
    std::uint8_t ch = std::size_t(c) < text.size() ? std::uint8_t(text[std::size_t(c)]) : ' ';
    p.cells[std::size_t(term::kStatusRow * term::kCols + c)] = std::uint16_t(attr << 8 | ch);
  }
  return attr == kStatusAttribute;
}

int TerminalConsole::timeout_until_next_event(int limit_ms) const {
  std::int64_t t = now_ms();
  std::int64_t best = limit_ms < 0 ? -1 : limit_ms;
  auto consider = [&](std::int64_t due) {
    std::int64_t wait = std::max<std::int64_t>(0, due - t);
    if (best < 0 || wait < best) best = wait;
  };
  if (auto d = decoder_.deadline_ms()) consider(*d);
  if (status_until_ms_ > t) consider(status_until_ms_);
  if (modifiers_held_) consider(last_key_ms_ + kReleaseMs);
  return int(std::min<std::int64_t>(best, 60000));
}

void TerminalConsole::read_input(Machine& m, int timeout_ms) {
  timeout_ms = timeout_until_next_event(timeout_ms);
  std::vector<term::InputEvent> events;
  if (input_closed_) {
    // Nothing can be read any more: wait as asked, without spinning on a closed terminal.
    pollfd wake_only{g_term.wake_pipe[0], POLLIN, 0};
    ::poll(&wake_only, wake_only.fd >= 0 ? 1 : 0, timeout_ms);
  } else {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_term.wake_pipe[0], POLLIN, 0}};
    int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (n > 0 && fds[1].revents) {
      char drain[64];
      while (::read(fds[1].fd, drain, sizeof drain) > 0) {
      }
    }
    if (n > 0 && fds[0].revents) {
      char buf[4096];
      ssize_t got = ::read(in_fd_, buf, sizeof buf);
      if (got > 0)
        decoder_.feed(std::string_view(buf, std::size_t(got)), now_ms(), events);
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        input_closed_ = true;  // the terminal hung up
    }
  }
  decoder_.expire(now_ms(), events);
  for (const auto& e : events) handle(m, e);
  feed_buffer(m);
  // No terminal reports a modifier's release: take it as released once its key is gone.
  if (modifiers_held_ && queue_.empty() && m.keyboard.buffer_empty(m) &&
      now_ms() - last_key_ms_ >= kReleaseMs) {
    modifiers_held_ = false;
    FarPtr flags1{bda::kSegment, bda::kShiftFlags1}, flags2{bda::kSegment, bda::kShiftFlags2};
    m.memory.write8(flags1, m.memory.read8(flags1) & 0xF0);  // the lock states stay
    m.memory.write8(flags2, m.memory.read8(flags2) & 0xFC);
  }
}

void TerminalConsole::handle(Machine& m, const term::InputEvent& e) {
  using Kind = term::InputEvent::Kind;
  switch (e.kind) {
    case Kind::Key:
      // A key typed while the terminal cannot show the screen would act on what no one sees.
      if (!term::fits(g_resized ? query_size(out_fd_) : size_)) break;
      last_key_ms_ = now_ms();
      modifiers_held_ = modifiers_held_ || (e.key.shift & 0x0F);
      if (e.key.word == 0) {
        queue_.clear();  // Ctrl+Break empties the buffer and comes first
        push(m, e.key);
      } else {
        queue_.push_back(e.key);
      }
      break;
    case Kind::SwapDiskette:
      status(m, swap_next_diskette(m, e.drive).c_str());
      break;
    case Kind::Quit:
      restore_terminal();
      std::fputs("Ended with Ctrl+] X.\n", stderr);
      std::exit(130);
    case Kind::ShowUpperRows:
    case Kind::ShowLowerRows:
      if (size_.rows != term::kShortRows) {
        status(m, "The terminal shows all 25 rows.");
        break;
      }
      view_top_ = e.kind == Kind::ShowLowerRows ? 1 : 0;
      view_chosen_ = true;
      chosen_at_cursor_ = -1;
      say_rows_shown(now_ms());
      break;
    case Kind::ChordStarted:
    case Kind::ChordCancelled:
    case Kind::ModifierAdded:
      break;
  }
  last_flush_ms_ = -kFrameMs;  // show the status line's change with the next flush
}

void TerminalConsole::feed_buffer(Machine& m) {
  if (queue_.empty() || !m.keyboard.buffer_empty(m)) return;
  push(m, queue_.front());
  queue_.pop_front();
}

void TerminalConsole::push(Machine& m, const term::KeyPress& key) {
  // The terminal says nothing of the lock keys: their states stay as the program left them.
  std::uint8_t locks = m.memory.read8(FarPtr{bda::kSegment, bda::kShiftFlags1}) & 0xF0;
  m.keyboard.push_key(m, key.word, std::uint8_t(key.shift | locks));
}

void TerminalConsole::idle(Machine& m, int wait_ms) {
  flush(m, false);
  feed_buffer(m);
  // A key waiting in the queue ends the poll's wait before it starts.
  read_input(m, m.keyboard.buffer_empty(m) ? std::max(0, wait_ms) : 0);
}

void TerminalConsole::busy(Machine& m) {
  flush(m, false);
  read_input(m, 0);
}

bool TerminalConsole::release(Machine& m, int wait_ms) {
  // The program draws nothing while it is idle: the screen goes out now, whatever the frame
  // rate, and no flush falls due during the wait.
  flush(m, true);
  feed_buffer(m);
  read_input(m, m.keyboard.buffer_empty(m) ? std::max(0, wait_ms) : 0);
  return true;
}

bool TerminalConsole::wait_for_key(Machine& m) {
  flush(m, true);
  for (;;) {
    feed_buffer(m);
    if (!m.keyboard.buffer_empty(m)) return true;
    if (input_closed_) return false;
    read_input(m, -1);
    flush(m, false);
  }
}

void TerminalConsole::tone(Machine& m, double, double) {
  flush(m, true);  // the bell goes with what the program has drawn, not before it
  std::int64_t t = now_ms();
  if (t - last_bell_ms_ < kBellGapMs) return;
  last_bell_ms_ = t;
  send(bell_);
}

void TerminalConsole::status(Machine&, const char* text) {
  status_text_ = text ? text : "";
  status_until_ms_ = now_ms() + kStatusMs;
  last_flush_ms_ = -kFrameMs;
}

}  // namespace qx::pc
