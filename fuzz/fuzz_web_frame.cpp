// The web console's frame reader from arbitrary bytes: after a page's WebSocket handshake,
// whatever arrives is read as the server reads it (Boost.Beast's frame parser with the server's
// limits) and each message as the server reads a page's message; the same bytes also go to the
// screen-update reader of the page's side. Nothing may crash, and what is accepted must be a
// message the server can act on.
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/console/web/page_socket.h"
#include "pc/console/web/protocol.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using qx::pc::web::ClientMessage;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_message(std::string_view bytes) {
  auto m = qx::pc::web::parse_client_message(bytes);
  if (!m) return;
  switch (m->kind) {
    case ClientMessage::Kind::KeyDown:
    case ClientMessage::Kind::KeyUp:
      check(m->key.code > 0 && m->key.code < 0x80 && m->key.prefix <= 2);
      break;
    case ClientMessage::Kind::Swap:
      check(m->drive >= 'A' && m->drive <= 'Z');
      break;
    case ClientMessage::Kind::ReleaseAll:
      break;
  }
}

constexpr std::string_view kHandshake =
    "GET /t/ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Origin: http://127.0.0.1:1\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_message(bytes);
  qx::pc::web::Frame frame;
  qx::pc::web::apply_screen(frame, bytes);

  boost::asio::io_context io;
  beast::test::stream peer(io);
  websocket::stream<beast::test::stream> ws(io);
  ws.next_layer().connect(peer);
  ws.next_layer().append(beast::string_view(kHandshake.data(), kHandshake.size()));
  ws.next_layer().append(beast::string_view(bytes.data(), bytes.size()));
  peer.close();  // after these bytes the page has gone
  qx::pc::web::configure_page_socket(ws);
  beast::error_code ec;
  ws.accept(ec);
  check(!ec);
  for (int i = 0; i < 1024; ++i) {
    beast::flat_buffer in;
    ws.read(in, ec);
    if (ec) break;
    check(in.size() <= qx::pc::web::kMaxPageMessage);
    check_message(std::string_view(static_cast<const char*>(in.cdata().data()), in.size()));
  }
  return 0;
}
