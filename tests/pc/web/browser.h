// Test helpers for the browser tests: a child process whose standard error is read line by
// line, and headless Chromium driven over its DevTools protocol (Boost.Beast's WebSocket
// client, JSON by nlohmann::json).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core/detail/base64.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "web_client.h"

namespace qx::testing::web {

using json = nlohmann::json;

// A program started with its standard error on a pipe (standard input from /dev/null).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(fds[1], 2);
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first match of the pattern in standard error within the time, or nothing.
  std::optional<std::string> wait_for(const std::regex& pattern, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::smatch m;
      if (std::regex_search(text_, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      text_.append(buf, std::size_t(n));
    }
  }
  // The exit status once it ends within the time; -1 when it did not.
  int wait_exit(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (status_ < 0 && std::chrono::steady_clock::now() < until) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      ::usleep(10000);
    }
    return status_;
  }
  const std::string& stderr_text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string text_;
};

inline const char* kChromium = "/usr/bin/chromium";

// Headless Chromium with one tab, driven over the DevTools protocol.
class Browser {
 public:
  explicit Browser(const std::filesystem::path& profile)
      : child_({kChromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                "--remote-debugging-port=0", "--user-data-dir=" + profile.string(),
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-background-networking", "--disable-sync", "--mute-audio",
                "--force-device-scale-factor=1", "--force-color-profile=srgb",
                "--hide-scrollbars", "--window-size=1000,800", "about:blank"}) {
    auto url = child_.wait_for(std::regex("DevTools listening on (ws://[^\\s]+)"),
                               std::chrono::seconds(20));
    if (!url) throw std::runtime_error("Chromium did not start: " + child_.stderr_text());
    std::smatch m;
    std::regex_search(*url, m, std::regex("ws://([^:/]+):(\\d+)(/.*)"));
    std::uint16_t port = std::uint16_t(std::stoi(m[2].str()));
    ws_.next_layer() = connect_to(io_, port);
    ws_.read_message_max(64 << 20);
    ws_.handshake(m[1].str() + ":" + m[2].str(), m[3].str());
  }

  // A command of the browser (no session) or of the tab; returns its result, throws its error.
  json call(const std::string& method, json params = json::object(), const std::string& session = "") {
    json msg = {{"id", ++id_}, {"method", method}, {"params", params}};
    if (!session.empty()) msg["sessionId"] = session;
    ws_.text(true);
    ws_.write(asio::buffer(msg.dump()));
    for (;;) {
      beast::flat_buffer b;
      read_within(b, std::chrono::seconds(20), method);
      json reply = json::parse(beast::buffers_to_string(b.data()));
      if (!reply.contains("id") || reply["id"] != id_) continue;  // an event
      if (reply.contains("error")) throw std::runtime_error(method + ": " + reply["error"].dump());
      return reply["result"];
    }
  }

  // One message from the browser, or an exception when none comes in time (a test that
  // fails, never one that hangs).
  void read_within(beast::flat_buffer& b, std::chrono::seconds limit, const std::string& what) {
    beast::error_code ec;
    bool done = false;
    ws_.async_read(b, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    io_.restart();
    io_.run_for(limit);
    if (!done) {
      ws_.next_layer().cancel();
      io_.restart();
      io_.run();
      throw std::runtime_error("no reply from the browser to " + what);
    }
    if (ec) throw beast::system_error(ec);
  }

  // Opens a tab at the URL, 1000 x 800 at one pixel per pixel, in a window of its own (so that
  // every tab stays visible and draws); returns its session.
  std::string open_tab(const std::string& url) {
    std::string target =
        call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}})["targetId"];
    std::string session =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    call("Emulation.setDeviceMetricsOverride",
         {{"width", 1000}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    call("Page.navigate", {{"url", url}}, session);
    return session;
  }

  // The value of a JavaScript expression in the tab (promises awaited).
  json eval(const std::string& session, const std::string& expression) {
    json r = call("Runtime.evaluate",
                  {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                  session);
    if (r.contains("exceptionDetails")) throw std::runtime_error(r["exceptionDetails"].dump());
    return r["result"].contains("value") ? r["result"]["value"] : json();
  }

  // Waits until the expression is true in the tab; false when it never was within the time.
  bool wait_until(const std::string& session, const std::string& expression,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (eval(session, "!!(" + expression + ")") == true) return true;
      ::usleep(20000);
    }
    return false;
  }

  // A key as the browser's keyboard gives it (the page reads event.code).
  void key(const std::string& session, const std::string& type, const std::string& code,
           const std::string& key, int key_code) {
    call("Input.dispatchKeyEvent",
         {{"type", type}, {"code", code}, {"key", key}, {"windowsVirtualKeyCode", key_code}},
         session);
  }

  // A PNG of part of the tab as the screen shows it, decoded in another tab: RGB per pixel.
  struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::string png;  // the file's bytes
    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y * width + x)]; }
  };
  Image screenshot(const std::string& session, double x, double y, int width, int height) {
    json clip = {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"scale", 1}};
    std::string data = call("Page.captureScreenshot", {{"format", "png"}, {"clip", clip}}, session)["data"];
    if (decoder_.empty()) decoder_ = open_tab("about:blank");
    json pixels = eval(decoder_,
                       "(async () => { const blob = await (await fetch('data:image/png;base64," + data +
                           "')).blob(); const bmp = await createImageBitmap(blob, {colorSpaceConversion:"
                           "'none', premultiplyAlpha: 'none'}); const c = new OffscreenCanvas(bmp.width,"
                           " bmp.height); const g = c.getContext('2d'); g.drawImage(bmp, 0, 0); const d ="
                           " g.getImageData(0, 0, bmp.width, bmp.height).data; const out = [bmp.width, "
                           "bmp.height]; for (let i = 0; i < d.length; i += 4) out.push(d[i] << 16 | "
                           "d[i + 1] << 8 | d[i + 2]); return out; })()");
    Image img;
    img.width = pixels[0];
    img.height = pixels[1];
    for (std::size_t i = 2; i < pixels.size(); ++i) img.rgb.push_back(pixels[i].get<std::uint32_t>());
    img.png.resize(beast::detail::base64::decoded_size(data.size()));
    auto got = beast::detail::base64::decode(img.png.data(), data.data(), data.size());
    img.png.resize(got.first);
    return img;
  }

 private:
  Child child_;
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  int id_ = 0;
  std::string decoder_;
};

}  // namespace qx::testing::web
