// How the installer reaches the library: QX_RUN.EXE found in the current directory, through the
// DOS PATH or at the question it asks through DOS, refused when it is anything but the library,
// and its export table checked before the first call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ins/QX_INS/library.h"
#include "ins/installer_run.h"

namespace ins_test {
namespace {

// The whole screen is compared with the colour introduction. Reaching it counts as proof that the
// installer found a library and accepted it.
bool shows_introduction(const RunResult& r) {
  return same_screen(r.screen, introduction(kColour).screen);
}

TEST(InstallerBinding, FoundThroughThePath) {
  Installation inst;
  fs::create_directories(inst.hard_disk() / "QX");
  // Moved, not copied: the runs start where diskette 1's files are, and a QX_RUN.EXE left there
  // would be found before the PATH was looked at.
  fs::rename(inst.disk1() / "QX_RUN.EXE", inst.hard_disk() / "QX" / "QX_RUN.EXE");
  // Besides the plain case: entries that lead nowhere, an empty entry and a trailing backslash;
  // blanks around a lower-case name; and a good directory ahead of a missing one.
  for (const char* path : {"C:\\QX", "A:\\NOTHERE;Z:\\;;C:\\QX\\", " c:\\qx ", "C:\\QX;C:\\NONE"}) {
    SCOPED_TRACE(path);
    inst.env["QX_PATH"] = path;
    RunResult r = inst.run("");
    EXPECT_TRUE(shows_introduction(r)) << r.err << qx::pc::render_text(r.screen);
  }
}

TEST(InstallerBinding, AskedForWhenNotFound) {
  Installation inst;
  // QX_PATH is not set to C:\LIB in this test, so the typed answer is what leads to the library.
  fs::create_directories(inst.hard_disk() / "LIB");
  fs::rename(inst.disk1() / "QX_RUN.EXE", inst.hard_disk() / "LIB" / "QX_RUN.EXE");
  const std::string question = "QX_RUN.EXE was not found in the current directory or on the PATH.";
  const std::string prompt = "Type the directory that holds QX_RUN.EXE (Enter alone stops): ";

  // The question through DOS alone, with what has been typed echoed after it.
  Canvas asking(0x07);
  asking.put(1, 1, question, 0x07);
  asking.put(2, 1, prompt + "c:\\lib", 0x07);
  // The prompt starts in column 1 and the six characters of c:\lib follow it, so the cursor waits
  // at the prompt's length + 7.
  asking.cursor(2, int(prompt.size()) + 7, true);
  // Two backspaces turn c:\lox into c:\l, and ib completes c:\lib. Without Enter the run ends with
  // the question still on the screen.
  EXPECT_SCREEN(inst.run("\"c:\\\\lox\" Backspace*2 \"ib\""), asking);

  EXPECT_TRUE(shows_introduction(inst.run("\"c:\\\\lib\" Enter")));
  // Blanks around the answer, capitals and a trailing backslash must not matter.
  EXPECT_TRUE(shows_introduction(inst.run("\"  C:\\\\LIB\\\\ \" Enter")));

  struct Failure {
    const char* keys;
    const char* message;
  };
  // A directory that was typed comes back in the message as typed, in lower case here. Ctrl+C
  // counts as no answer even after c: has been typed.
  const Failure failures[] = {
      {"\"c:\\\\none\" Enter", "Installation stopped: c:\\none\\QX_RUN.EXE was not found."},
      {"Enter", "Installation stopped: no directory was given for QX_RUN.EXE."},
      {"\"c:\" Ctrl+C", "Installation stopped: no directory was given for QX_RUN.EXE."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.keys);
    RunResult r = inst.run(f.keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("qx_ins: ") + f.message + "\n");
    // The message must also be on the screen; it is searched for as text, so its row and colour
    // are not checked.
    EXPECT_NE(qx::pc::render_text(r.screen).find(f.message), std::string::npos)
        << qx::pc::render_text(r.screen);
  }
}

TEST(InstallerBinding, RefusesAFileThatIsNotTheLibrary) {
  const std::string library = read_file(built_library());
  // The case cut short takes the first 65536 bytes. A library no longer than that would pass
  // through substr whole, and the case would then offer a good file.
  ASSERT_GT(library.size(), 65536u);
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "it is not a shared library"},
      {"a text", "@ECHO OFF\r\nREM not a program\r\n", "it is not a shared library"},
      {"a DOS program", "MZ" + std::string(510, '\x90'), "it is not a shared library"},
      {"cut short", library.substr(0, 65536), "it is damaged (it ends before its section table)"},
      {"another library", read_file(fs::path(QX_BINARY_DIR) / "pc" / "libqx_pc.so"),
       "it is not the QX_RUN library (it carries no QX_RUN mark)"},
      {"the library for another computer",
       [&] {
         std::string b = library;
         // Byte 18 is the low byte of the ELF machine field on a little-endian computer. XOR with
         // 0x7F flips seven bits, so the value differs whatever it was: 0x3E becomes 0x41.
         b[18] = char(b[18] ^ 0x7F);  // e_machine
         return b;
       }(),
       "it is not a shared library for this computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the current directory, and first on the PATH before a good one: the first found is
    // the one used, and it is refused, never loaded.
    Installation inst;
    inst.dir().write_file("disk1/QX_RUN.EXE", c.bytes);
    RunResult here = inst.run("");
    EXPECT_EQ(here.status, 1);
    // A file from the current directory is named without a path; one found through the PATH,
    // further down, is named with its directory.
    EXPECT_EQ(here.err, std::string("qx_ins: QX_RUN.EXE is refused: ") + c.why + ".\n");

    Installation path;
    path.dir().write_file("hard/BAD/QX_RUN.EXE", c.bytes);
    fs::create_directories(path.hard_disk() / "GOOD");
    fs::rename(path.disk1() / "QX_RUN.EXE", path.hard_disk() / "GOOD" / "QX_RUN.EXE");
    path.env["QX_PATH"] = "C:\\BAD;C:\\GOOD";
    RunResult first = path.run("");
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, std::string("qx_ins: C:\\BAD\\QX_RUN.EXE is refused: ") + c.why + ".\n");
    EXPECT_NE(qx::pc::render_text(first.screen).find("C:\\BAD\\QX_RUN.EXE is refused"),
              std::string::npos);
  }
}

// The table the library hands out, and copies of it changed the ways an other build of the
// library could differ.
TEST(InstallerBinding, ExportTableIsCheckedBeforeTheFirstCall) {
  // The table comes from the library's own function, called inside the test program. The lines
  // below read through the pointer, so a null must end the test here.
  const qx::BindingTable* real = qx_run_binding();
  ASSERT_NE(real, nullptr);
  // An empty string means the table is accepted; any other result is the reason for refusing it.
  EXPECT_EQ(ins::check_table(real), "");
  EXPECT_NE(ins::check_table(nullptr), "");

  std::vector<qx::BindingEntry> entries(real->entries, real->entries + real->count);
  // The kinds case exchanges the pointer and leaves kind_count alone, so this list must be as long
  // as PRINT_AT's own and differ from it somewhere.
  const qx::Kind wrong_kinds[] = {qx::Kind::Int, qx::Kind::Text, qx::Kind::Int, qx::Kind::Int,
                                  qx::Kind::Long};
  struct Change {
    const char* what;
    // A plain function pointer takes lambdas without captures, which is why the wrong kinds are
    // handed in as an argument.
    void (*change)(qx::BindingTable&, std::vector<qx::BindingEntry>&, const qx::Kind*);
    const char* message;
  };
  // The number in a message is the index in the entries, counted from 0: changing e[22] must be
  // reported as export 22.
  const Change changes[] = {
      {"magic", [](qx::BindingTable& t, auto&, const qx::Kind*) { t.magic[0] = 'X'; },
       "its export table is not one this installer knows"},
      {"layout", [](qx::BindingTable& t, auto&, const qx::Kind*) { ++t.layout; },
       "its export table is not one this installer knows"},
      {"count", [](qx::BindingTable& t, auto&, const qx::Kind*) { t.count = 90; },
       "its export table has 90 routines, not 91"},
      {"name", [](qx::BindingTable&, auto& e, const qx::Kind*) { e[22].name = "PRINT"; },
       "export 22 is not PRINT_AT"},
      {"not built", [](qx::BindingTable&, auto& e, const qx::Kind*) { e[34].invoker = nullptr; },
       "export 34 PICK_MENU is not built"},
      {"kinds", [](qx::BindingTable&, auto& e, const qx::Kind* k) { e[22].kinds = k; },
       "export 22 PRINT_AT takes other arguments than this installer passes"},
      {"count of arguments", [](qx::BindingTable&, auto& e, const qx::Kind*) { --e[1].kind_count; },
       "export 1 EDIT_FIELD takes other arguments than this installer passes"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    qx::BindingTable copy = *real;
    std::vector<qx::BindingEntry> e = entries;
    // Copying the table copies just its pointer to the entries. Pointed at e, the changes stay out
    // of the library's own table and out of the next case.
    copy.entries = e.data();
    c.change(copy, e, wrong_kinds);
    EXPECT_EQ(ins::check_table(&copy), c.message);
  }
}

}  // namespace
}  // namespace ins_test
