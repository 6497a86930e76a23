// How the server reads a page's WebSocket: one place for the limits, so that the fuzz target
// reads frames exactly as the server does.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace qx::pc::web {

// The largest message a page may send: the page's messages are a few bytes.
inline constexpr std::size_t kMaxPageMessage = 64;

template <typename Stream>
void configure_page_socket(boost::beast::websocket::stream<Stream>& ws) {
  namespace websocket = boost::beast::websocket;
  auto timeouts = websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  timeouts.handshake_timeout = std::chrono::seconds(5);  // also the wait for a close's answer
  ws.set_option(timeouts);
  ws.read_message_max(kMaxPageMessage);
  ws.binary(true);
  ws.auto_fragment(false);  // each message one frame: a one-cell change stays small
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.set(boost::beast::http::field::server, "qx-web");
  }));
}

}  // namespace qx::pc::web
