// Test helpers that talk to the web console's server as a browser, or as something worse: raw
// HTTP requests, a page's WebSocket (Boost.Beast's client), and raw frames on a socket.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace qx::testing::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline tcp::socket connect_to(asio::io_context& io, std::uint16_t port) {
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  return s;
}

// Sends the request text as it is and returns the status of the reply, or -1 when the server
// closed the connection without one.
inline int status_of(std::uint16_t port, const std::string& request) {
  asio::io_context io;
  tcp::socket s = connect_to(io, port);
  asio::write(s, asio::buffer(request));
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::error_code ec;
  beast::http::read(s, buffer, res, ec);
  return ec ? -1 : int(res.result_int());
}

// A page's WebSocket, opened with the given Origin ("" for none).
struct Page {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};

  Page(std::uint16_t port, const std::string& path, const std::string& origin) {
    ws.next_layer() = connect_to(io, port);
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(beast::http::field::origin, origin);
    }));
    // A read that gets nothing for seconds fails the test instead of hanging it.
    timeval limit{5, 0};
    ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws.handshake("127.0.0.1:" + std::to_string(port), path);
    ws.binary(true);
  }
  // The next message, or "" when the server closed the page.
  std::string read() {
    beast::flat_buffer b;
    beast::error_code ec;
    ws.read(b, ec);
    if (ec) return {};
    return beast::buffers_to_string(b.data());
  }
  // The next message of a kind, skipping others; "" when the page was closed first.
  std::string read_kind(char kind) {
    for (;;) {
      std::string m = read();
      if (m.empty() || m[0] == kind) return m;
    }
  }
  void send(const std::string& bytes) { ws.write(asio::buffer(bytes)); }
};

// A WebSocket opened by hand on a plain socket, so that the test sees and sends frames as
// bytes on the wire.
struct RawPage {
  asio::io_context io;
  tcp::socket socket;
  std::string pending;  // bytes read past the handshake's reply

  RawPage(std::uint16_t port, const std::string& path, const std::string& origin)
      : socket(connect_to(io, port)) {
    timeval limit{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n";
    asio::write(socket, asio::buffer(req));
    beast::flat_buffer buffer;
    beast::http::response_parser<beast::http::empty_body> parser;
    parser.skip(true);
    beast::http::read_header(socket, buffer, parser);
    status = int(parser.get().result_int());
    pending = beast::buffers_to_string(buffer.data());
  }
  int status = 0;
  bool timed_out = false;  // the last read waited in vain (the connection is still open)

  // Reads whole bytes from the wire; false when the connection ended first.
  bool read_bytes(std::size_t n, std::string& out) {
    while (pending.size() < n) {
      char buf[4096];
      beast::error_code ec;
      std::size_t got = socket.read_some(asio::buffer(buf), ec);
      timed_out = ec == asio::error::would_block || ec == asio::error::try_again;
      if (ec) return false;
      pending.append(buf, got);
    }
    out = pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  // One frame from the server: its payload, and how many bytes it took on the wire. A server's
  // frames are never masked.
  struct Frame {
    int opcode = -1;
    std::string payload;
    std::size_t wire_bytes = 0;
  };
  Frame read_frame() {
    Frame f;
    std::string h;
    if (!read_bytes(2, h)) return f;
    std::size_t len = std::uint8_t(h[1]) & 0x7F, header = 2;
    std::string ext;
    if (len == 126 && read_bytes(2, ext)) {
      len = std::size_t(std::uint8_t(ext[0])) << 8 | std::uint8_t(ext[1]);
      header += 2;
    } else if (len == 127) {
      return f;
    }
    if (!read_bytes(len, f.payload)) return f;
    f.opcode = std::uint8_t(h[0]) & 0x0F;
    f.wire_bytes = header + len;
    return f;
  }
  void write(const std::string& bytes) {
    beast::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
  }
  // True when the server ends the page within the time: a Close frame, or the connection
  // closed (the frames it still sends before are read and dropped).
  bool closed_within(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      Frame f = read_frame();
      if ((f.opcode == -1 && !timed_out) || f.opcode == 8) return true;
    }
    return false;
  }
};

// A client's frame: masked (unless told otherwise) with a fixed key.
inline std::string client_frame(int opcode, const std::string& payload, bool masked = true,
                                std::uint8_t first_bits = 0x80) {
  std::string f;
  f += char(first_bits | opcode);
  const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
  if (payload.size() < 126) {
    f += char((masked ? 0x80 : 0) | payload.size());
  } else {
    f += char((masked ? 0x80 : 0) | 126);
    f += char(payload.size() >> 8);
    f += char(payload.size() & 0xFF);
  }
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    f += char(payload[i] ^ (masked ? key[i % 4] : 0));
  return f;
}

}  // namespace qx::testing::web
