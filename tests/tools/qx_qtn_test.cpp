// The questionnaire checker run as its users run it: on every sample questionnaire, the good
// ones and the broken ones, with its exit status and the lines it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testing.h"

namespace {

namespace fs = std::filesystem;

// What one run of the checker leaves behind. The status stays -1 when the shell could not be
// started or did not exit normally, a value no case expects, so such a run fails its test.
struct ToolRun {
  int status = -1;
  std::string out;
};

// The arguments go into a shell command as they stand, so a caller must quote a path that holds
// blanks. Standard error joins standard output, which lets a case look for usage errors and
// reports in the same text.
ToolRun qx_qtn(const std::string& args) {
  ToolRun run;
  const std::string command =
      std::string(QX_BINARY_DIR) + "/tools/qx_qtn " + args + " </dev/null 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // The buffer has no terminating zero, so exactly the n bytes read are appended. A count of 0
    // ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) run.out.append(buffer, n);
    // Closing the pipe also waits for the command, so it comes after the output has been read to
    // its end. The raw value is a wait status, and its exit code means something only if the
    // command exited by itself.
    const int raw = ::pclose(p);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return run;
}

std::string sample(const std::string& name) {
  return std::string(QX_SOURCE_DIR) + "/data/questionnaires/" + name;
}

// Shared by both tests. Only the first one puts the sample path in for the file's name; the second
// passes the arguments unchanged.
struct Case {
  const char* args;  // the file's name stands for its path in the sample folder
  int status;
  std::vector<const char*> lines;  // each must occur in the output
};

TEST(QxQtn, ChecksAndShowsEverySample) {
  // Status 0 goes with a file without problems, 1 with a file that has problems or is refused.
  // OLDSIG.QTN stands here twice because its result depends on the option: 1 when checked plainly,
  // 0 with --datavex.
  const Case cases[] = {
      {"check WILL.QTN", 0, {"WILL.QTN: 16 entries, 0 problems"}},
      {"check LEASE.QTN", 0, {"LEASE.QTN: 18 entries, 0 problems"}},
      {"check INTAKE.QTN", 0, {"read with the database add-on", "15 entries, 0 problems"}},
      {"check --no-datavex INTAKE.QTN", 1,
       {"INTAKE.QTN:1: the signature does not continue with \"n\""}},
      {"check broken/EMPTY.QTN", 1, {"EMPTY.QTN:1: not a questionnaire"}},
      {"check broken/NOTQTN.QTN", 1, {"NOTQTN.QTN:1: not a questionnaire"}},
      {"check broken/OLDSIG.QTN", 1, {"OLDSIG.QTN:1: the signature does not continue"}},
      {"check --datavex broken/OLDSIG.QTN", 0, {"2 entries, 0 problems"}},
      {"check broken/HEADONLY.QTN", 1, {"HEADONLY.QTN:3: the header needs four lines"}},
      {"check broken/NOCOUNT.QTN", 1, {"NOCOUNT.QTN:2: no count line"}},
      {"check broken/BADKEYS.QTN", 1,
       {"BADKEYS.QTN:7: key line \"0\"", "BADKEYS.QTN:8: key line \"501\"",
        "BADKEYS.QTN:9: key line \"Price in £", "BADKEYS.QTN:12: key 1 is also used on line 5",
        "6 entries, 4 problems"}},
      {"check broken/OPTIONS.QTN", 1,
       {"OPTIONS.QTN:6: no separator", "OPTIONS.QTN:8: option :LEN( runs into the next option",
        "OPTIONS.QTN:10: unknown option code :XX(",
        "OPTIONS.QTN:12: response type \"TEXT\" is unknown",
        "OPTIONS.QTN:14: option :em( is not found", "OPTIONS.QTN:16: an equation (:EQ() must",
        "OPTIONS.QTN:18: a mask (:RT(MASK()) must", "OPTIONS.QTN:20: option :LEN( written twice",
        "8 entries, 8 problems"}},
      {"check broken/DBASLEN.QTN", 1, {"DBASLEN.QTN:7: DBAS line with neither :KY nor :LEN("}},
      {"check broken/DBASFL.QTN", 1, {"DBASFL.QTN:10: DBAS line names :FL(WITNESS)"}},
      {"check broken/SIXDDEF.QTN", 1,
       {"SIXDDEF.QTN:9: a sixth DDEF line", "SIXDDEF.QTN:11: DBAS line names :FL(F6)"}},
      {"show WILL.QTN", 0,
       {"16 entries, highest key 16", "    1    1  Your full name, as it is to appear in the will"
                                      " | :RT(ALPH):LEN(40):EM(Y):CA(U)"}},
      {"show INTAKE.QTN", 0,
       {"DDEF line 3:", "    9    9  Counsel in charge | DBAS:FL(COUNSEL):FD(NAME):KY(3):LEN(30)"}},
      {"show LEASE.QTN", 0, {" 20     18\n", "Monthly rent in £ | :DA(NUMB($))"}},
      {"show broken/EMPTY.QTN", 1,
       {"the loader says: *** An unexpected error occurred",
        "the loader says: *** This file is not a questionnaire", "the loader refused the file"}},
      {"show broken/DBASLEN.QTN", 1, {"the loader refused the file; entries read before: 1"}},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    // The file is the last word, so it starts after the last blank: in "check --no-datavex
    // INTAKE.QTN" that blank is at 18 and the name starts at 19. A subfolder such as broken/ stays
    // part of the name. A case whose file name held a blank would be split in the wrong place.
    const std::size_t name = args.rfind(' ') + 1;
    args = args.substr(0, name) + sample(args.substr(name));
    const ToolRun run = qx_qtn(args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    // Each text is searched for on its own from the start of the output, so neither their order
    // nor further lines in between matter.
    for (const char* line : c.lines)
      EXPECT_NE(run.out.find(line), std::string::npos) << c.args << ": " << line << "\n" << run.out;
  }
}

// Status 2 is kept apart from the 1 of a faulty questionnaire: here the command line or the file
// itself cannot be used, so there is nothing to report about its contents.
TEST(QxQtn, ArgumentsAndFilesItCannotUse) {
  qx::testing::TempDir dir;
  const Case cases[] = {
      {"", 2, {"a command and a file are needed", "usage:"}},
      {"check", 2, {"a command and a file are needed"}},
      {"verify WILL.QTN", 2, {"unknown command 'verify'"}},
      {"check --fast WILL.QTN", 2, {"unknown option '--fast'"}},
      {"check /nowhere/NONE.QTN", 2, {"cannot read /nowhere/NONE.QTN"}},
      {"--help", 0, {"usage: qx_qtn check", "Exit status"}},
  };
  for (const Case& c : cases) {
    const ToolRun run = qx_qtn(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    for (const char* line : c.lines)
      EXPECT_NE(run.out.find(line), std::string::npos) << c.args << ": " << line << "\n" << run.out;
  }
  // A folder exists and has a valid path but cannot be read as a questionnaire, so it must end
  // like an unreadable file, with 2.
  const ToolRun folder = qx_qtn("check " + dir.path().string());
  EXPECT_EQ(folder.status, 2);
  // A host path with a long name and blanks in it works for both commands.
  const fs::path odd = dir.path() / "my last will and testament.questionnaire";
  fs::copy_file(sample("WILL.QTN"), odd);
  // The single quotes keep the blanks from splitting the path into several arguments. The file is
  // a copy of WILL.QTN, which has no problems, so a status other than 0 would come from the path.
  EXPECT_EQ(qx_qtn("check '" + odd.string() + "'").status, 0);
  EXPECT_EQ(qx_qtn("show '" + odd.string() + "'").status, 0);
}

}  // namespace
