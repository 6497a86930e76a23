// The web console's server: one page and its WebSocket on the loopback address, over
// Boost.Beast. It runs on a thread of its own; the machine's thread hands it frames and
// messages and takes the pages' input from it.
//
// What it refuses (and how):
//  - a request whose path does not start with the token: 403; a Host that is not the
//    loopback address and our port, or an Origin that is not the page's own: 403 (a WebSocket
//    upgrade without an Origin too); a method other than GET or HEAD: 405; a request head over
//    8 KiB or a body over 1 KiB, or one that cannot be read: 400 and the connection closed;
//  - a request not complete within kRequestTimeoutS: the connection is closed;
//  - more than kMaxConnections connections at once, or kMaxPages pages: closed at once;
//  - a WebSocket message that breaks the protocol or is larger than 64 bytes, a message of ours
//    that is malformed, or more than kMaxMessagesPerSecond from one page: the page is dropped
//    (its keys are let go).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/console/web/protocol.h"

namespace qx::pc::web {

class WebServer {
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr int kMaxPages = 4;
  static constexpr int kRequestTimeoutS = 10;
  static constexpr int kMaxMessagesPerSecond = 500;
  static constexpr std::size_t kMaxPendingInput = 1024;

  // Listens on 127.0.0.1 at the port (0: one the system chooses). Throws std::runtime_error
  // when it cannot. `hello` is sent to each page after the fonts (the diskette drives).
  WebServer(std::uint16_t port, std::string hello);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  std::uint16_t port() const;
  // The address to open, with the token: http://127.0.0.1:PORT/TOKEN/
  std::string url() const;

  // What the pages should show now; each page gets the cells that changed for it.
  void publish(const Frame& frame);
  // A message for every page; a status message (kind 'M') is also given to pages that open
  // within `keep` of it.
  void broadcast(std::string message, std::chrono::milliseconds keep = {});

  // The input from the pages since the last call, in order.
  std::vector<ClientMessage> take_input();
  // Waits until input is there or the time has come; true when input is there.
  bool wait_input(std::chrono::steady_clock::time_point until);
  // Ends a wait_input at once (the machine's thread has something to do).
  void wake();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qx::pc::web
