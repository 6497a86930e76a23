// The web console: the machine's screen in a browser page on this machine, and the keys of
// that page as a PC keyboard makes them (pc_keyboard.h). The page and its WebSocket are served
// by server.h; this class is the machine's side of it.
//
// Design notes:
//  1. The screen is handed to the server at most every kFrameMs, and always before the program
//     blocks for a key; the server sends each page only what changed for it.
//  2. Input is applied on the machine's thread, in the order the pages sent it, whenever the
//     program polls, waits or works (busy()); waits are on a condition variable, woken by
//     input, with a timeout only as long as the next key repeat.
//  3. No page, or a page closed, is not the end of the run: a program waiting for a key waits
//     until a page sends one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/console/console.h"
#include "pc/console/web/pc_keyboard.h"
#include "pc/console/web/server.h"

namespace qx::pc::web {

class WebConsole : public Console {
 public:
  static constexpr int kFrameMs = 16;
  static constexpr int kStatusMs = 4000;

  // Serves the page at the port (0: the system chooses). Throws std::runtime_error when it
  // cannot listen. The machine gives the diskette drives the page offers to swap.
  WebConsole(Machine& machine, std::uint16_t port);

  std::string url() const { return server_.url(); }
  std::uint16_t port() const { return server_.port(); }

  void idle(Machine& machine, int wait_ms) override;
  bool wait_for_key(Machine& machine) override;
  void tone(Machine& machine, double frequency_hz, double seconds) override;
  void status(Machine& machine, const char* text) override;
  void busy(Machine& machine) override;

 private:
  void flush(Machine& machine, bool now);
  void apply_input(Machine& machine);
  // Waits for input until the time given or the next key repeat, whichever comes first.
  void wait(Machine& machine, std::int64_t until_ms);

  WebServer server_;
  PcKeyboard keyboard_;
  std::int64_t last_flush_ms_ = -kFrameMs;
};

// The page's 'D' message for the machine's diskette drives that have more than one diskette.
std::string drives_message(const Machine& machine);

}  // namespace qx::pc::web
