// The qx_screen tool on saved dumps.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

// Runs the built qx_screen tool as a separate process through the shell and checks its exit
// status, output files and error text. One test draws on the emulated screen, saves a dump and
// turns it into text and HTML; the other feeds input that the tool has to refuse with status 2.
// The fixture's temporary folder holds dumps, outputs and err.txt, which each run overwrites, so a
// message has to be read before the next run.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QxScreenTest : public qx::testing::MachineTest {
 protected:
  // Runs the tool with the arguments; returns its exit status.
  int run(const std::string& args) {
    std::string command = tool_.string() + " " + args + " 2>" + (dir_.path() / "err.txt").string();
    int status = std::system(command.c_str());
    // -1 stands for a tool that did not exit normally, such as one ended by a signal, and matches
    // none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_;
  }
  const std::filesystem::path tool_ = std::filesystem::path(QX_BINARY_DIR) / "tools/qx_screen";
  qx::testing::TempDir dir_;
};

TEST_F(QxScreenTest, RendersADumpAsTextAndHtml) {
  const char hello[] = "Hello \xDB";
  for (int i = 0; hello[i]; ++i) {
    qx::pc::poke8(0xB800, std::uint16_t(2 * i), std::uint8_t(hello[i]));
    // Attribute 4F is white on red, the FFFFFF on AA0000 looked for in the page.
    qx::pc::poke8(0xB800, std::uint16_t(2 * i + 1), 0x4F);
  }
  auto dump = dir_.write_file("screen.txt", qx::pc::screen_dump());
  auto text = dir_.path() / "screen.out";
  auto html = dir_.path() / "screen.html";
  ASSERT_EQ(run("--text -o " + text.string() + " " + dump.string()), 0);
  // DBh is the full block in code page 437. Trailing blanks are cut, and the 24 empty rows keep
  // their newlines.
  EXPECT_EQ(read_file(text), "Hello █\n" + std::string(24, '\n'));
  ASSERT_EQ(run("--title Demo -o " + html.string() + " - < " + dump.string()), 0);
  std::string page = read_file(html);
  EXPECT_NE(page.find("<title>Demo</title>"), std::string::npos);
  EXPECT_NE(page.find("color:#FFFFFF;background:#AA0000\">ello █</span>"), std::string::npos);
}

TEST_F(QxScreenTest, RefusesBadInputWithAMessage) {
  // The header is good and the second line is not, so the message has to speak of a dump line.
  auto bad = dir_.write_file("bad.txt", "screen 80x25 segment B800\nnonsense\n");
  EXPECT_EQ(run(bad.string()), 2);
  EXPECT_NE(read_file(dir_.path() / "err.txt").find("bad.txt: screen dump line"),
            std::string::npos);
  EXPECT_EQ(run((dir_.path() / "missing.txt").string()), 2);
  // Any other text, short or long, is named as what it is not.
  for (const char* text : {"hello\n", "", "#!/bin/sh\necho\n"}) {
    auto other = dir_.write_file("other.txt", text);
    EXPECT_EQ(run(other.string()), 2) << text;
    std::string err = read_file(dir_.path() / "err.txt");
    EXPECT_NE(err.find("other.txt: this is not a screen dump"), std::string::npos) << err;
    EXPECT_EQ(err.find("ends early"), std::string::npos) << err;
  }
  // An endless input (a device) ends with an error, not with all of memory.
  EXPECT_EQ(run("/dev/zero"), 2);
  EXPECT_NE(read_file(dir_.path() / "err.txt").find("too long"), std::string::npos);
  EXPECT_EQ(run("--frobnicate"), 2);
  EXPECT_EQ(run("-o"), 2);
}

}  // namespace
