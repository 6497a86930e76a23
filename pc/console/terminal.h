// The terminal console: shows the machine's screen in the terminal the program runs in and turns
// the keys typed there into BIOS key words. terminfo tells it what the terminal can do; the
// bytes it sends come from the output writer (term_output.h), the keys from the input decoder
// (term_input.h).
//
// The terminal is always given back as it was found: raw mode, the alternate screen, bracketed
// paste and modifyOtherKeys are undone on exit, on an uncaught exception, on the signals that end
// a program (INT, TERM, HUP, QUIT and the crash signals), and while the program is stopped.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "pc/console/console.h"
#include "pc/console/term_input.h"
#include "pc/console/term_output.h"

namespace qx::pc {

class TerminalConsole : public Console {
 public:
  // How often the screen may be sent at most, and how long a status message stays.
  static constexpr int kFrameMs = 16;
  static constexpr int kStatusMs = 4000;
  // A bell for each tone, but not more often than this.
  static constexpr int kBellGapMs = 150;
  // Modifiers are taken as released once the buffer is empty and no key came for this long.
  static constexpr int kReleaseMs = 250;

  // Takes over the terminal on the given descriptors. Throws std::runtime_error when they are
  // not a terminal.
  explicit TerminalConsole(int in_fd = 0, int out_fd = 1);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void idle(Machine& machine, int wait_ms) override;
  bool wait_for_key(Machine& machine) override;
  void tone(Machine& machine, double frequency_hz, double seconds) override;
  void status(Machine& machine, const char* text) override;
  void busy(Machine& machine) override;

  // Puts the terminal back as it was found; later calls do nothing. Safe at any time.
  static void restore_terminal();

  // From now on records what is sent to the terminal as an asciicast v2 file, starting with a
  // whole screen. Throws std::runtime_error when the file cannot be written.
  void record_to(const std::string& path);

 private:
  void flush(Machine& machine, bool now);
  // Writes to the terminal, and to the recording when there is one.
  void send(const std::string& bytes);
  // Waits up to timeout_ms (-1: as long as it takes) for input and hands it to the decoder.
  void read_input(Machine& machine, int timeout_ms);
  void handle(Machine& machine, const term::InputEvent& event);
  void feed_buffer(Machine& machine);
  // One key into the BIOS buffer, with its modifiers and the lock states of the moment.
  void push(Machine& machine, const term::KeyPress& key);
  // Puts the status line into the picture; true when it says more than the standing hint.
  bool compose_status(term::Picture& picture, std::int64_t now);
  // On a terminal of 24 rows: which rows are shown (following the cursor and what changes) and
  // where the status line may stand over them.
  void place_view(term::Picture& picture, std::int64_t now);
  void say_rows_shown(std::int64_t now);
  int timeout_until_next_event(int limit_ms) const;

  int in_fd_;
  int out_fd_;
  term::Caps caps_;
  term::InputDecoder decoder_;
  term::Shown shown_;
  term::TermSize size_;
  std::string bell_;
  std::deque<term::KeyPress> queue_;  // keys that did not fit into the BIOS buffer yet
  std::string status_text_;
  std::int64_t status_until_ms_ = 0;
  std::int64_t last_flush_ms_ = -kFrameMs;
  std::int64_t last_bell_ms_ = -kBellGapMs;
  std::int64_t last_key_ms_ = 0;
  bool modifiers_held_ = false;
  bool input_closed_ = false;
  int view_top_ = 0;           // on 24 rows: 0 shows rows 1-24, 1 rows 2-25
  bool view_chosen_ = false;   // by the chord, until the cursor moves
  int chosen_at_cursor_ = -1;  // where the cursor stood then
  std::unique_ptr<std::ofstream> recording_;
  std::int64_t recording_start_ms_ = 0;
};

}  // namespace qx::pc
