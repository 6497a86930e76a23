// The web console's server over Boost.Beast: HTTP for the page, a WebSocket for the screen and
// the keys, one thread running all of it.
//
// Design notes:
//  1. Everything of a session runs on the server's one thread; the machine's thread reaches it
//     only through post() and the mutex-guarded frame and input queue.
//  2. A page is sent the cells that differ from what it was last sent, computed when its
//     previous write has finished: a slow page gets fewer, larger updates, never a queue.
//  3. The token is compared in constant time; it never appears in a reply.
#include "pc/console/web/server.h"

#include <sys/random.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "pc/console/web/assets.h"
#include "pc/console/web/page_socket.h"

namespace qx::pc::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Serves the page and its live connection on the loopback address. A connection starts as an
// HttpSession, which checks host, origin and token; a WebSocket upgrade moves its socket into a
// WsSession. Frames and messages reach the pages through publish() and broadcast(), while keys
// come back through push_input() into a queue that wait_input() and take_input() read. Pending
// handlers hold shared pointers to their session, so a session goes when it has no operation left.
constexpr std::size_t kMaxQueuedMessages = 64;

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers for the web console's token");
    }
    got += std::size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += kHex[b >> 4];
    t += kHex[b & 15];
  }
  return t;
}

std::string_view sv(beast::string_view s) {
  return std::string_view(s.data(), s.size());
}

// The loop runs over the whole of a and gathers differences in diff instead of stopping at the
// first, so the time taken does not show how many leading characters match. Unequal lengths set
// diff from the start, and positions past the end of b compare with 0.
bool same_secret(std::string_view a, std::string_view b) {
  unsigned diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(char(a[i] ^ (i < b.size() ? b[i] : 0)));
  return diff == 0;
}

}  // namespace

class WsSession;

// Held by shared pointer, because posted work and the accept handler keep it alive while they are
// queued. Members marked as server thread only take no lock; latest, input and woken are shared
// with the callers of WebServer and need mutex.
struct WebServer::Impl : std::enable_shared_from_this<WebServer::Impl> {
  std::string token;
  std::string hello;
  std::uint16_t port = 0;
  int connections = 0;                           // server thread only
  std::vector<std::weak_ptr<WsSession>> pages;   // server thread only
  std::string status;                            // server thread only
  Clock::time_point status_until{};

  std::mutex mutex;
  std::condition_variable input_ready;
  Frame latest;  // guarded by mutex
  std::deque<ClientMessage> input;
  // Set by wake() and cleared by wait_input(), so that a wake coming before the wait begins is not
  // lost.
  bool woken = false;

  // Last, so that the sessions that handlers own go while the state above is still there. The
  // server's destructor ends them in order: thread, acceptor, then the context with its
  // handlers (which hold this object: destroying them breaks the cycle).
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
  std::optional<tcp::acceptor> acceptor{std::in_place, *io};
  std::thread thread;

  void accept();
  void push_input(const ClientMessage& m) {
    {
      std::lock_guard lock(mutex);
      if (input.size() >= kMaxPendingInput) return;  // a flood: the rest is dropped
      input.push_back(m);
    }
    input_ready.notify_one();
  }
  Frame frame() {
    std::lock_guard lock(mutex);
    return latest;
  }
  // Drops the entries of sessions that have gone and returns strong pointers to the rest, so that
  // no session is destroyed while a caller loops over them.
  std::vector<std::shared_ptr<WsSession>> live_pages() {
    std::vector<std::shared_ptr<WsSession>> out;
    std::erase_if(pages, [&](const std::weak_ptr<WsSession>& w) {
      auto p = w.lock();
      if (p) out.push_back(p);
      return !p;
    });
    return out;
  }
  std::string allowed_host() const { return "127.0.0.1:" + std::to_string(port); }
  bool host_ok(std::string_view host) const {
    return host == allowed_host() || host == "localhost:" + std::to_string(port);
  }
  bool origin_ok(std::string_view origin) const {
    return origin == "http://" + allowed_host() ||
           origin == "http://localhost:" + std::to_string(port);
  }
};

// Counts a connection for as long as it lives (design note 1: server thread only).
class Counted {
 public:
  explicit Counted(WebServer::Impl& s) : s_(s) { ++s_.connections; }
  ~Counted() { --s_.connections; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  WebServer::Impl& s_;
};

class WsSession : public std::enable_shared_from_this<WsSession>, Counted {
 public:
  WsSession(WebServer::Impl& s, tcp::socket socket) : Counted(s), ws_(std::move(socket)) {}
  ~WsSession() {
    // The page has gone: its keys are let go.
    if (accepted_) s_.push_input(ClientMessage{ClientMessage::Kind::ReleaseAll, {}, 0});
  }

  void start(http::request<http::string_body> req) {
    beast::get_lowest_layer(ws_).expires_never();
    configure_page_socket(ws_);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_accept();
    });
  }

  void send(std::string message) {
    if (queue_.size() >= kMaxQueuedMessages) return;  // a page that reads nothing loses tones
    queue_.push_back(std::move(message));
    flush();
  }
  void frame_changed() {
    frame_pending_ = true;
    flush();
  }

 private:
  void on_accept() {
    accepted_ = true;
    s_.pages.push_back(weak_from_this());
    std::vector<std::uint8_t> colour(std::begin(kColourGlyphs), std::end(kColourGlyphs));
    std::vector<std::uint8_t> mono(std::begin(kMonoGlyphs), std::end(kMonoGlyphs));
    // The fonts go first, so that the page has them when the screen arrives. The screen follows
    // once the queue has drained.
    queue_.push_back(encode_fonts(colour, mono));
    if (!s_.hello.empty()) queue_.push_back(s_.hello);
    if (Clock::now() < s_.status_until) queue_.push_back(encode_message(s_.status));
    frame_pending_ = true;
    flush();
    read();
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) return;  // closed, timed out or broke the protocol: the session ends
    std::string_view bytes(static_cast<const char*>(in_.cdata().data()), in_.size());
    auto m = ws_.got_binary() ? parse_client_message(bytes) : std::nullopt;
    in_.consume(in_.size());
    auto now = Clock::now();
    // A fixed window: the first message at least a second after the window began opens a new one
    // with the count at 0.
    if (now - window_start_ >= std::chrono::seconds(1)) {
      window_start_ = now;
      in_window_ = 0;
    }
    if (!m || ++in_window_ > WebServer::kMaxMessagesPerSecond) {
      ws_.async_close(websocket::close_code::policy_error,
                      [self = shared_from_this()](beast::error_code) {});
      return;
    }
    s_.push_input(*m);
    read();
  }

  // Starts at most one write, as Beast allows only one at a time, and is called again when that
  // write succeeds. Queued messages go before the screen, which is sent once queue_ is empty. An
  // empty result from encode_screen() means the page already has this frame, so nothing is
  // written.
  void flush() {
    if (writing_ || !accepted_) return;
    std::string message;
    if (!queue_.empty()) {
      message = std::move(queue_.front());
      queue_.pop_front();
    } else if (frame_pending_) {
      frame_pending_ = false;
      Frame now = s_.frame();
      message = encode_screen(sent_ ? &*sent_ : nullptr, now);
      // Recorded when the write starts rather than when it ends. Writes go out in order, so the
      // next difference is taken against what the page will have by then.
      sent_ = now;
    }
    if (message.empty()) return;
    writing_ = true;
    out_ = std::move(message);
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec,
                                                                    std::size_t) {
      self->writing_ = false;
      if (!ec) self->flush();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<std::string> queue_;
  std::string out_;
  std::optional<Frame> sent_;
  bool frame_pending_ = false;
  bool writing_ = false;
  bool accepted_ = false;
  Clock::time_point window_start_{};
  int in_window_ = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession>, Counted {
 public:
  HttpSession(WebServer::Impl& s, tcp::socket socket) : Counted(s), stream_(std::move(socket)) {}

  void read() {
    // A Beast parser reads a single message, so each request on a kept connection gets a new one
    // with its limits set again. buffer_ stays, as it may already hold the start of the next
    // request.
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(1024);
    stream_.expires_after(std::chrono::seconds(WebServer::kRequestTimeoutS));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_read(ec);
                     });
  }

 private:
  void on_read(beast::error_code ec) {
    // A peer that has gone or timed out gets no reply. Other read errors, such as a header over
    // 8192 bytes, are answered with 400 and the connection is closed.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
      return;
    }
    if (ec) {
      reply(http::status::bad_request, "Bad request.\n", "text/plain", false);
      return;
    }
    auto req = parser_->release();
    std::string_view target = sv(req.target());
    std::string_view host = sv(req[http::field::host]);
    auto origin = req.find(http::field::origin);
    bool upgrade = websocket::is_upgrade(req);
    std::string prefix = "/" + s_.token + "/";
    // Cut to the length of the expected prefix, so that a longer target matches when it begins
    // with it. A token of 32 digits gives a prefix of 34 characters; a shorter target fails on its
    // length, which is what makes substr(prefix.size()) below valid.
    std::string_view given = target.substr(0, std::min(target.size(), prefix.size()));

    // An Origin header must match when it is present, and an upgrade must have one: browsers send
    // it with WebSocket handshakes but leave it out of many plain GET requests.
    if (!s_.host_ok(host) || (origin != req.end() && !s_.origin_ok(sv(origin->value()))) ||
        (upgrade && origin == req.end()) || !same_secret(given, prefix)) {
      reply(http::status::forbidden, "Forbidden.\n", "text/plain", false);
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      reply(http::status::method_not_allowed, "Method not allowed.\n", "text/plain", false);
      return;
    }
    std::string_view name = target.substr(prefix.size());
    if (upgrade) {
      if (name != "ws" || int(s_.live_pages().size()) >= WebServer::kMaxPages) {
        reply(http::status::forbidden, "Forbidden.\n", "text/plain", false);
        return;
      }
      stream_.expires_never();
      // The socket changes owner here. This HttpSession starts nothing more and goes once its
      // handler is done, so for a moment both sessions count in connections.
      std::make_shared<WsSession>(s_, stream_.release_socket())->start(std::move(req));
      return;
    }
    if (name.empty()) name = "index.html";
    auto asset = find_asset(name);
    if (!asset) {
      reply(http::status::not_found, "Not found.\n", "text/plain", req.keep_alive());
      return;
    }
    // Up to 15 assets may be sent with the connection kept; the 16th closes it even if the client
    // asked to keep it.
    reply(http::status::ok, std::string(asset->data), asset->content_type,
          req.keep_alive() && ++requests_ < 16, req.method() == http::verb::head);
  }

  // The handler holds res because async_write only refers to it and needs it until the write ends.
  // For HEAD the length of the body is announced but the body itself is left out.
  void reply(http::status status, std::string body, std::string_view type, bool keep_alive,
             bool head_only = false) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "qx-web");
    res->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    res->set(http::field::cache_control, "no-store");
    res->set("Referrer-Policy", "no-referrer");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
             "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res->keep_alive(keep_alive);
    res->content_length(body.size());
    if (!head_only) res->body() = std::move(body);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                        if (!ec && keep_alive) {
                          self->read();
                        } else {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                        }
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{8192};
  std::optional<http::request_parser<http::string_body>> parser_;
  int requests_ = 0;
};

// Takes one connection and calls itself for the next; an aborted accept ends the chain. A
// connection beyond kMaxConnections is closed without a reply, and WebSocket sessions count
// towards that limit too.
void WebServer::Impl::accept() {
  acceptor->async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      if (self->connections >= WebServer::kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpSession>(*self, std::move(socket))->read();
      }
    }
    self->accept();
  });
}

// With port 0 the system chooses one, which is why the port is read back from the acceptor.
// accept() comes before the thread starts, so that run() finds work and does not return at once.
WebServer::WebServer(std::uint16_t port, std::string hello) : impl_(std::make_shared<Impl>()) {
  impl_->token = random_token();
  impl_->hello = std::move(hello);
  beast::error_code ec;
  tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  impl_->acceptor->open(at.protocol(), ec);
  if (!ec) impl_->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor->bind(at, ec);
  if (!ec) impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("the web console cannot listen on 127.0.0.1 port " +
                             std::to_string(port) + ": " + ec.message());
  impl_->port = impl_->acceptor->local_endpoint().port();
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io->run(); });
}

// The thread is joined first, so that no handler runs during the rest. Destroying the context
// destroys the pending handlers and with them the sessions, whose destructors still use
// connections, input and mutex; impl_ therefore has to outlive it.
WebServer::~WebServer() {
  impl_->io->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->acceptor.reset();
  impl_->io.reset();
}

std::uint16_t WebServer::port() const {
  return impl_->port;
}

std::string WebServer::url() const {
  return "http://" + impl_->allowed_host() + "/" + impl_->token + "/";
}

// An unchanged frame returns before anything is posted, so publishing it again costs one
// comparison. The posted work carries no frame: each page fetches latest when it is able to write.
void WebServer::publish(const Frame& frame) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->latest == frame) return;
    impl_->latest = frame;
  }
  asio::post(*impl_->io, [impl = impl_] {
    for (auto& p : impl->live_pages()) p->frame_changed();
  });
}

// The work is posted because status belongs to the server thread. A text to be kept loses its
// leading M here, as encode_message() puts it back for a page that connects before keep has run
// out. For other kinds of message keep has no effect.
void WebServer::broadcast(std::string message, std::chrono::milliseconds keep) {
  asio::post(*impl_->io, [impl = impl_, message = std::move(message), keep] {
    if (keep.count() > 0 && !message.empty() && message[0] == 'M') {
      impl->status = message.substr(1);
      impl->status_until = Clock::now() + keep;
    }
    for (auto& p : impl->live_pages()) p->send(message);
  });
}

std::vector<ClientMessage> WebServer::take_input() {
  std::lock_guard lock(impl_->mutex);
  std::vector<ClientMessage> out(impl_->input.begin(), impl_->input.end());
  impl_->input.clear();
  return out;
}

// True only when there is input: a wake(), or reaching until, with an empty queue gives false. The
// messages stay queued for take_input().
bool WebServer::wait_input(Clock::time_point until) {
  std::unique_lock lock(impl_->mutex);
  impl_->input_ready.wait_until(lock, until,
                                [&] { return !impl_->input.empty() || impl_->woken; });
  impl_->woken = false;
  return !impl_->input.empty();
}

void WebServer::wake() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->woken = true;
  }
  impl_->input_ready.notify_one();
}

}  // namespace qx::pc::web
