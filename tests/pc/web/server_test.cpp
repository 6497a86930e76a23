// The web console's server as pages and other clients meet it: the token, the Host and the
// Origin guard everything; the page gets the screen and sends keys; bad requests, broken
// frames and floods are refused or dropped and the server goes on serving.
#include <gtest/gtest.h>

#include <thread>

#include "pc/bios/bda.h"
#include "pc/console/capture.h"
#include "pc/console/web/web_console.h"
#include "pc/machine.h"
#include "support/testing.h"
#include "web_client.h"

namespace qx::pc::web {
namespace {

using namespace qx::testing::web;

// Starts a web console on a machine and talks to it over loopback sockets as a page or a plain
// client would. Requests and handshakes are answered without the test calling the console, but
// page messages act on the machine, and new screen contents go out, while the console's idle runs.
// So a test sends, calls idle or run_until, and then checks machine memory or reads the next
// message. SetUp works out the token, host and origin that a good request must carry, and the
// refusal tests spoil these one at a time.
class WebServerTest : public qx::testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // With port 0 the system picks a free port, so the number has to be read back before host and
    // origin can be built.
    console = std::make_unique<WebConsole>(machine(), 0);
    port = console->port();
    std::string url = console->url();
    token = url.substr(url.rfind('/', url.size() - 2) + 1);
    token.pop_back();
    origin = "http://127.0.0.1:" + std::to_string(port);
    host = "127.0.0.1:" + std::to_string(port);
  }
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    // Two folders in drive A give the swap test a second diskette to change to, and make the
    // drives message read A with a count of 2.
    s.drives['A'] = qx::pc::DriveSpec{{dir.make_dir("one").string(), dir.make_dir("two").string()}, true};
    return s;
  }
  std::string get(const std::string& path, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
  }
  std::string page_path() const { return "/" + token + "/ws"; }
  // Lets the console run until the condition holds (or two seconds pass).
  template <typename F>
  bool run_until(F done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < until) console->idle(machine(), 20);
    // The condition is tested once more after the deadline, so a change made by the last idle
    // still counts.
    return done();
  }
  // A page that reads its greeting up to the first screen.
  std::unique_ptr<Page> open_page() {
    auto p = std::make_unique<Page>(port, page_path(), origin);
    console->idle(machine(), 0);
    // read_kind skips the fonts and drives that come before the screen, so a test starts with
    // those already consumed.
    EXPECT_FALSE(p->read_kind('S').empty());
    return p;
  }

  // Members are destroyed in reverse order, so the console goes before the directory its drives
  // point into.
  qx::testing::TempDir dir;
  std::unique_ptr<WebConsole> console;
  std::uint16_t port = 0;
  std::string token, origin, host;
};

TEST_F(WebServerTest, RequestsAreRefusedWithoutTheTokenFromAnotherHostOrOrigin) {
  EXPECT_EQ(token.size(), 32u);
  std::string wrong = token;
  // Changes one character and keeps the length, so the refusal must come from comparing the
  // contents. The choice of 'a' or 'b' makes sure the character differs.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // A missing file gives 404 only behind the right token. Without it the answer is 403 even for
  // app.js, which exists, so a reply does not tell which files are there.
  const Case cases[] = {
      {"the page", get("/" + token + "/"), 200},
      {"its script", get("/" + token + "/app.js"), 200},
      {"the page from its own origin", get("/" + token + "/", "Origin: " + origin + "\r\n"), 200},
      {"no token", get("/"), 403},
      {"no token, a file", get("/app.js"), 403},
      {"a wrong token", get("/" + wrong + "/"), 403},
      {"the token without its slash", get("/" + token), 403},
      {"half the token", get("/" + token.substr(0, 16) + "/"), 403},
      {"another origin", get("/" + token + "/", "Origin: http://example.com\r\n"), 403},
      {"another port's origin", get("/" + token + "/", "Origin: http://127.0.0.1:1\r\n"), 403},
      {"another host (a rebound name)",
       "GET /" + token + "/ HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) + "\r\n\r\n",
       403},
      {"no host", "GET /" + token + "/ HTTP/1.1\r\n\r\n", 403},
      {"a file that is not there", get("/" + token + "/secret"), 404},
      {"a path out of the folder", get("/" + token + "/../etc/passwd"), 404},
      {"POST", "POST /" + token + "/ HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n", 405},
      {"a head over 8 KiB", get("/" + token + "/", "X-Big: " + std::string(9000, 'x') + "\r\n"), 400},
      {"not HTTP", "\x16\x03\x01\x02\x00 hello\r\n\r\n", 400},
      {"a WebSocket without an Origin",
       get("/" + token + "/ws",
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
           "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"),
       403},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(port, c.request), c.status) << c.what;
  // Token and Host are right here, so the Origin alone decides between 403 and 101, the switch to
  // WebSocket.
  RawPage evil(port, page_path(), "http://example.com");
  EXPECT_EQ(evil.status, 403);
  RawPage good(port, page_path(), origin);
  EXPECT_EQ(good.status, 101);
}

TEST_F(WebServerTest, APageGetsFontsDrivesAndScreenThenOnlyWhatChanged) {
  RawPage page(port, page_path(), origin);
  ASSERT_EQ(page.status, 101);
  console->idle(machine(), 0);
  auto fonts = page.read_frame();
  // One kind byte, then one byte and 256 glyphs for each font, of 16 and 14 rows: 7683 bytes in
  // all. The frames are read in sequence without skipping, so this also fixes their order.
  ASSERT_EQ(fonts.payload.size(), 1 + 1 + 256 * 16 + 1 + 256 * 14u);
  EXPECT_EQ(fonts.payload[0], 'F');
  EXPECT_EQ(page.read_frame().payload, std::string("DA\x02", 3));
  auto whole = page.read_frame();
  Frame shown;
  ASSERT_TRUE(apply_screen(shown, whole.payload));
  Screen s = capture_screen(machine());
  EXPECT_EQ(shown.cells[0], std::uint16_t(s.cells[0].attribute << 8 | s.cells[0].character));

  // Each cell takes two bytes, so cell 1000 is at offset 2000. The low byte is the character 41h
  // and the high byte the attribute 1Fh.
  poke16(0xB800, 2 * (12 * 80 + 40), 0x1F41);  // 'A', white on blue, at row 13 column 41
  // Waits past kFrameMs because idle is called just once afterwards, and that call has to send the
  // update.
  std::this_thread::sleep_for(std::chrono::milliseconds(WebConsole::kFrameMs + 5));
  console->idle(machine(), 0);
  auto one = page.read_frame();
  EXPECT_EQ(one.opcode, 2);
  // The update is an 8-byte header, 3 bytes for the run and 2 for the cell. With 2 bytes of frame
  // header that makes 15.
  EXPECT_LT(one.wire_bytes, 32u) << "a one-cell change on the wire";
  // A partial update makes sense only on top of the picture already shown, so it goes into the
  // same Frame as the first one.
  ASSERT_TRUE(apply_screen(shown, one.payload));
  EXPECT_EQ(shown.cells[12 * 80 + 40], 0x1F41);
}

TEST_F(WebServerTest, KeysFromThePageReachTheBiosWithTheShiftBytesLive) {
  auto page = open_page();
  Machine& m = machine();
  auto shift = [&] { return m.memory.read8(FarPtr{bda::kSegment, bda::kShiftFlags1}); };
  page->send(std::string("d\x2A\x00", 3));  // left Shift down
  ASSERT_TRUE(run_until([&] { return (shift() & 0x02) != 0; }));
  EXPECT_TRUE(m.keyboard.buffer_empty(m)) << "Shift alone is no key";
  // The page sees the shift byte too.
  std::string update;
  // Screens sent before the key arrived may still be queued, so up to five are read until byte 6
  // has the Shift bit. The size test comes first because a closed page yields an empty string.
  for (int i = 0; i < 5 && (update.size() < 8 || (update[6] & 0x0F) != 0x02); ++i)
    update = page->read_kind('S');
  ASSERT_GE(update.size(), 8u);
  EXPECT_EQ(std::uint8_t(update[6]) & 0x0F, 0x02);
  page->send(std::string("d\x1E\x00", 3));
  page->send(std::string("u\x1E\x00", 3));
  page->send(std::string("u\x2A\x00", 3));
  // Waits for the key as well as the Shift release, since the BIOS read below would otherwise find
  // no key to return.
  ASSERT_TRUE(run_until([&] { return !m.keyboard.buffer_empty(m) && (shift() & 0x02) == 0; }));
  Registers r;
  r.ax = 0x1000;
  m.interrupt(0x16, r);
  // Scan code 1Eh in AH and 'A' in AL. The letter is a capital because Shift was down when the key
  // came, though it is up by now.
  EXPECT_EQ(r.ax, 0x1E41);
}

TEST_F(WebServerTest, DisketteSwapToneAndStatusMessagesGoToThePages) {
  auto page = open_page();
  // 880 Hz is 0370h and 0.1 s is 100 ms or 0064h, both sent low byte first.
  console->tone(machine(), 880, 0.1);
  EXPECT_EQ(page->read_kind('T'), std::string("T\x70\x03\x64\x00", 5));
  page->send("wA");
  ASSERT_TRUE(run_until([&] { return machine().dos.drive_folder('A').find("two") != std::string::npos; }));
  EXPECT_EQ(page->read_kind('M'), "MDrive A: diskette 2 of 2 is in (two).");
  // A page opened while the message is fresh gets it as well.
  Page late(port, page_path(), origin);
  EXPECT_EQ(late.read_kind('M'), "MDrive A: diskette 2 of 2 is in (two).");
}

TEST_F(WebServerTest, APageOpenedAgainShowsTheScreenAsItIs) {
  {
    // The page closes at the end of this block, so the screen below changes while nobody is
    // connected.
    auto first = open_page();
  }
  poke16(0xB800, 0, 0x4E2A);
  std::this_thread::sleep_for(std::chrono::milliseconds(WebConsole::kFrameMs + 5));
  console->idle(machine(), 0);
  Page again(port, page_path(), origin);
  std::string whole = again.read_kind('S');
  Frame shown;
  ASSERT_TRUE(apply_screen(shown, whole));
  EXPECT_EQ(shown.cells[0], 0x4E2A);
  // The cell check alone would also pass for a partial update, so the flag is checked too.
  EXPECT_EQ(std::uint8_t(whole[1]) & 2, 2) << "the whole screen";
}

TEST_F(WebServerTest, BrokenFramesAndMessagesDropThePageNotTheServer) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"an unmasked client frame", client_frame(2, "r", false)},
      {"a reserved bit", client_frame(2, "r", true, 0xC0)},
      {"a reserved opcode", client_frame(3, "r")},
      {"a message over 64 bytes", client_frame(2, std::string(200, 'd'))},
      {"a continuation with nothing to continue", client_frame(0, "r")},
      {"a control frame split in two", client_frame(9, "x", true, 0x00)},
      {"text, not binary", client_frame(1, "r")},
      {"a message of ours that is malformed", client_frame(2, "d")},
      {"an unknown message of ours", client_frame(2, "Q")},
  };
  for (const Case& c : cases) {
    // Each case gets its own connection, because the one before has been dropped.
    RawPage page(port, page_path(), origin);
    ASSERT_EQ(page.status, 101) << c.what;
    page.write(c.bytes);
    EXPECT_TRUE(page.closed_within(std::chrono::seconds(3))) << c.what;
  }
  // Still serving, and the keys of a dropped page are let go.
  EXPECT_EQ(status_of(port, get("/" + token + "/")), 200);
  auto page = open_page();
  page->send(std::string("d\x1D\x00", 3));
  ASSERT_TRUE(run_until([&] { return (peek8(0x40, 0x17) & 0x04) != 0; }));
  // The page goes away with Ctrl held and no 'u' message sent, so the release has to come from the
  // server's side.
  page.reset();
  EXPECT_TRUE(run_until([&] { return (peek8(0x40, 0x17) & 0x04) == 0; }));
}

TEST_F(WebServerTest, FloodsAreCutOff) {
  // Messages faster than any typing: the page is dropped, the machine gets a bounded share.
  RawPage page(port, page_path(), origin);
  ASSERT_EQ(page.status, 101);
  std::string burst;
  // Each round adds a press and a release, so the burst holds twice kMaxMessagesPerSecond plus 200
  // messages, written in one go.
  for (int i = 0; i < WebServer::kMaxMessagesPerSecond + 100; ++i)
    burst += client_frame(2, std::string("d\x1E\x00", 3)) + client_frame(2, std::string("u\x1E\x00", 3));
  page.write(burst);
  EXPECT_TRUE(page.closed_within(std::chrono::seconds(3)));
  console->idle(machine(), 0);
  // Connections beyond the limit are closed at once; the server serves again when they go.
  std::vector<std::unique_ptr<asio::io_context>> ios;
  // Declared after the contexts so that the sockets are destroyed first; a socket must not outlive
  // its io_context.
  std::vector<tcp::socket> idle;
  for (int i = 0; i < WebServer::kMaxConnections + 8; ++i) {
    ios.push_back(std::make_unique<asio::io_context>());
    idle.push_back(connect_to(*ios.back(), port));
  }
  // Here -1 means the connection ended without any HTTP reply.
  EXPECT_EQ(status_of(port, get("/" + token + "/")), -1);
  idle.clear();
  bool served = false;
  // The server learns of the closed sockets in its own time, so the request is repeated for about
  // two seconds.
  for (int i = 0; i < 100 && !served; ++i) {
    served = status_of(port, get("/" + token + "/")) == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

}  // namespace
}  // namespace qx::pc::web
