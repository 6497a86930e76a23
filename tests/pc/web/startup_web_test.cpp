// The --web option: how it is written, and what it cannot go with.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "pc/startup.h"

namespace qx::pc {
namespace {

// Checks the web option at two levels: the parser is called directly for its spelling, and the
// qx_keys program is run for conflicts with other options and for a busy port. The parser reports
// a bad spelling by throwing, while the program must exit with status 2 and print the reason.
TEST(WebOption, PortOnlyAfterAnEqualsSign) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
    std::vector<std::string> rest;
  };
  // A bare --web leaves the port at 0, and a number after a space stays in rest.
  const Case cases[] = {
      {{"--web"}, 0, {}},
      {{"--web=8080", "/B"}, 8080, {"/B"}},
      {{"--web", "8080"}, 0, {"8080"}},  // the program's own argument
      {{"--web=65535"}, 65535, {}},
  };
  for (const Case& c : cases) {
    CommonOptions o = parse_common_options(c.args);
    EXPECT_TRUE(o.web) << c.args[0];
    EXPECT_EQ(o.web_port, c.port) << c.args[0];
    EXPECT_EQ(o.rest, c.rest) << c.args[0];
  }
  EXPECT_FALSE(parse_common_options({"--webx"}).web);
  // 65536 is one past the 16-bit range, and the eleven-digit number would overflow 32 bits. An
  // explicit 0 is refused although a bare --web yields 0.
  const std::vector<std::string> bad[] = {{"--web="},      {"--web=0"},   {"--web=65536"},
                                          {"--web=99999999999"}, {"--web=80a"}, {"--web=-1"},
                                          {"--web", "--web"}};
  for (const auto& args : bad) EXPECT_THROW(parse_common_options(args), std::invalid_argument) << args[0];
}

TEST(WebOption, RefusedWithKeyScriptsAndRecordingsAndABusyPort) {
  // A port some other program listens on.
  int other = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose a free one, which getsockname reads back below.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t len = sizeof at;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&at), &len);
  int taken = ntohs(at.sin_port);
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--web --keys /dev/null", "--web takes the keys from the browser; it cannot go with --keys"},
      {"--web --record /tmp/x.cast", "it cannot go with --record"},
      {"--web=" + std::to_string(taken), "cannot listen on 127.0.0.1 port " + std::to_string(taken)},
  };
  for (const Case& c : cases) {
    // Input from /dev/null keeps the program from waiting on a terminal, and 2>&1 is needed
    // because popen captures standard output only.
    std::string command = std::string(QX_BINARY_DIR) + "/tools/qx_keys " + c.args + " </dev/null 2>&1";
    std::string out;
    // Stays -1 if the program cannot be started or dies from a signal, so neither passes for an
    // exit status of 2.
    int status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      int st = ::pclose(p);
      status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    EXPECT_EQ(status, 2) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  ::close(other);
}

}  // namespace
}  // namespace qx::pc
