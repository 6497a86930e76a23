// qx_rm, run as a user runs it: create from a description, load, dump, stat and check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/testing.h"

namespace qx::testing {
namespace {

struct ToolRun {
  int status;
  std::string out;
};

class Tool : public ::testing::Test {
 protected:
  ToolRun run(const std::string& args, const std::string& input = "") {
    std::string in = (dir.path() / "stdin").string();
    std::ofstream(in) << input;
    std::string cmd = "cd '" + dir.path().string() + "' && " QX_BINARY_DIR "/tools/qx_rm/qx_rm " +
                      args + " < stdin 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ToolRun r{-1, ""};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  void sql(const std::string& file, const std::string& statement) {
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / file).c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  TempDir dir;
  const std::string description =
      "# the answer file's layout\nrecord 16\npage 512\nkey 1 8 modifiable\n"
      "key 9 2 duplicates,nocase\n";
  const std::string dump_in =
      "record 1 42424242424242427A7A787878787878\n"   // BBBBBBBBzzxxxxxx
      "record 2 41414141414141415A5A797979797979\n"   // AAAAAAAAZZyyyyyy
      "record 3 43434343434343436161787878787878\n";  // CCCCCCCCaaxxxxxx
};

TEST_F(Tool, CreateLoadDumpAndLoadTheDumpElsewhere) {
  ASSERT_EQ(run("create A.DAT", description).status, 0);
  ToolRun st = run("stat A.DAT");
  EXPECT_NE(st.out.find("record length  16 (fixed)"), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("key 1          length 2, duplicates,nocase"), std::string::npos);
  EXPECT_NE(st.out.find("records        0"), std::string::npos);
  ASSERT_EQ(run("load A.DAT", dump_in).status, 0);
  ToolRun dump = run("dump A.DAT --key 1");
  ASSERT_EQ(dump.status, 0);
  // Key 1 ignores case ("aa" before "zz", then "ZZ" as a duplicate of "zz" after it).
  std::size_t c = dump.out.find("CCCCCCCCaaxxxxxx"), b = dump.out.find("BBBBBBBBzzxxxxxx"),
              a = dump.out.find("AAAAAAAAZZyyyyyy");
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos)
      << dump.out;
  EXPECT_TRUE(c < b && b < a) << dump.out;
  std::ofstream(dir.path() / "dump.txt") << run("dump A.DAT").out;
  ASSERT_EQ(run("load B.DAT --from dump.txt").status, 0) << "creates B from the definition";
  EXPECT_EQ(run("dump B.DAT --key 1").out.substr(dump.out.find('\n')),
            dump.out.substr(dump.out.find('\n')));
  ToolRun again = run("load B.DAT --from dump.txt");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("nothing loaded"), std::string::npos);
  EXPECT_NE(run("stat B.DAT").out.find("records        3"), std::string::npos) << "all or none";
  EXPECT_EQ(run("check B.DAT").status, 0);
}

TEST_F(Tool, CheckFindsWhatIsWrong) {
  ASSERT_EQ(run("create A.DAT", description).status, 0);
  ASSERT_EQ(run("load A.DAT", dump_in).status, 0);
  ASSERT_EQ(run("check A.DAT").status, 0);
  sql("A.DAT", "UPDATE records SET k0 = x'00' WHERE pos = 2");  // an index entry that lies
  ToolRun check = run("check A.DAT");
  EXPECT_EQ(check.status, 1) << check.out;
  std::ofstream(dir.path() / "T.TXT") << "text\n";
  EXPECT_EQ(run("check T.TXT").status, 1);
  EXPECT_EQ(run("check NONE.DAT").status, 1);
}

TEST_F(Tool, WrongCommandLinesAndDescriptions) {
  struct Case {
    std::string args, input;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"", "", 2, "a command is needed"},
      {"frobnicate A.DAT", "", 2, "no command 'frobnicate'"},
      {"stat", "", 2, "stat needs a FILE"},
      {"dump A.DAT --key x", "", 2, "--key takes a key number"},
      {"create A.DAT", "record 16\nkey 1 8 sideways\n", 1, "line 2: no key flag 'sideways'"},
      {"create A.DAT", "record 16\nkey 9 9\n", 1, "makes no file (status 27)"},
      {"create A.DAT", "segment 1 2\n", 1, "a segment needs a key before it"},
      {"load A.DAT", "recrod 1 00\n", 1, "line 1 of the dump"},
      {"load A.DAT", "record 1 0\n", 1, "line 1 of the dump"},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_NE(run("--help").out.find("usage: qx_rm"), std::string::npos);
}

}  // namespace
}  // namespace qx::testing
