/*
 * Runs numbered file, directory and disk services on a simulated PC whose drives are temporary
 * host directories, and compares their status and returned arguments with what DOS and the host
 * files show. The fixture fills the directories, takes a little DOS memory and sets an int 24h
 * handler before each test; TearDown checks that handler afterwards. Tests call the services
 * through small helpers and use int 21h directly where they need a second view. A status above 256
 * is 256 plus the DOS error code, so 259 is error 3, path not found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qx/pc.h"
#include "qx/run.h"
#include "support/testing.h"

namespace {

using qx::Int;
using qx::Long;
using qx::Text;
namespace fs = std::filesystem;
namespace pc = qx::pc;

// DOS reads a name up to the character 0, but a Text carries its own length, so the terminator
// must be part of it: z("SUB") has 4 characters.
Text z(const Text& name) {
  return name + '\0';
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drive C is a fixed disk with a few files, D a second one, A a write-protected diskette and
// B a diskette drive with no diskette in it. Int 24h points at a handler of the test, which
// must never be reached and must be back in place after every service.
class DosServices : public qx::testing::MachineTest {
 protected:
  qx::testing::TempDir c_drive, d_drive, a_drive, b_drive;

  pc::Settings machine_settings() override {
    c_drive.write_file("A.TXT", "alpha");
    c_drive.write_file("B.TXT", "");
    c_drive.write_file("TEN.DAT", "0123456789");
    c_drive.write_file("SUB/DEEP/X.TXT", "x");
    a_drive.write_file("ON.TXT", "disk");
    // This must follow the write of ON.TXT, since afterwards the directory takes no new files. The
    // execute bit keeps the file inside reachable.
    fs::permissions(a_drive.path(), fs::perms::owner_read | fs::perms::owner_exec);
    pc::Settings s;
    s.drives['C'] = {{c_drive.path().string()}, false};
    s.drives['D'] = {{d_drive.path().string()}, false};
    s.drives['A'] = {{a_drive.path().string()}, true};
    // The path names a directory that is never created, which is how the drive comes to have no
    // diskette.
    s.drives['B'] = {{(b_drive.path() / "no diskette").string()}, true};
    s.default_drive = 'C';
    return s;
  }

  void SetUp() override {
    MachineTest::SetUp();
    pc::Registers r;
    // Function 48h allocates BX paragraphs, here one of 16 bytes, and returns its segment in AX.
    // The base SetUp has to come first, as the interrupt needs the machine.
    r.set_ah(0x48);
    r.bx = 1;
    pc::interrupt(0x21, r);
    ASSERT_FALSE(r.cf);
    scratch_ = r.ax;
    program_handler_ = pc::allocate_rom_entry();
    // AL = 3 tells DOS to fail the call, so an error that does arrive here ends the call, and the
    // counter then makes TearDown report it.
    pc::install_native(program_handler_, [this](pc::Registers& r) {
      ++program_handler_calls_;
      r.set_al(3);
    });
    pc::set_vector(0x24, program_handler_);
  }

  void TearDown() override {
    EXPECT_EQ(pc::get_vector(0x24), program_handler_);
    EXPECT_EQ(program_handler_calls_, 0);
  }

  // The status starts at -1 so that a call which never sets it cannot pass for success. The handle
  // goes in by reference, which lets tests preset 77 and see whether a failure changed it.
  static Int dos_file(Int mode, const Text& name, Int access, Int& handle, Int attribute = 0) {
    Text n = name;
    Int status = -1;
    qx::call(88, mode, n, access, attribute, handle, status);
    return status;
  }
  // Mode 0 with an empty name closes the handle; with a name the same mode opens a file.
  static Int close(Int handle) { return dos_file(0, "", 0, handle); }
  static Int dir_function(Int function, Int& drive, Text& path) {
    Text unused;
    Int status = -1;
    qx::call(25, unused, function, drive, path, status);
    return status;
  }
  // An empty path must stay empty, because z("") would be one character long. With it the call
  // only selects the drive; drive 0 keeps the current one.
  static Int change_dir(const Text& path, Int drive = 0) {
    Text p = path.empty() ? Text() : z(path);
    return dir_function(2, drive, p);
  }
  static Int file_exists(const Text& name) {
    Text n = name;
    Int status = -1;
    qx::call(14, n, status);
    return status;
  }
  static Text current_path() {
    Text path = "unset";
    qx::call(18, path);
    return path;
  }
  // Function 42h with AL = 1 seeks relative to the current position. CX and DX are left as
  // Registers starts them, which must be zero for the position to stay put; the result comes in
  // DX:AX.
  static std::uint32_t position(Int handle) {
    pc::Registers r;
    r.ax = 0x4201;
    r.bx = static_cast<std::uint16_t>(handle);
    pc::interrupt(0x21, r);
    EXPECT_FALSE(r.cf);
    return (std::uint32_t(r.dx) << 16) | r.ax;
  }
  // DOS takes the byte from DS:DX, so it is first put into the scratch paragraph. CX must be 1,
  // since a count of 0 would cut the file off at its position.
  void write_byte(Int handle, char c) const {
    pc::poke8(scratch_, 0, static_cast<std::uint8_t>(c));
    pc::Registers r;
    r.set_ah(0x40);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = 1;
    r.ds = scratch_;
    r.dx = 0;
    pc::interrupt(0x21, r);
    EXPECT_FALSE(r.cf);
  }

 private:
  std::uint16_t scratch_ = 0;  // a paragraph for the bytes the tests write
  pc::FarPtr program_handler_;
  int program_handler_calls_ = 0;
};

TEST_F(DosServices, FileExists) {
  // Names work with or without the character 0, in either case and with wildcards. 274 is 256 +
  // 18, no more files; an empty name has its own status 1.
  const std::pair<Text, Int> cases[] = {
      {"", 1},
      {"A.TXT", 0},
      {"a.txt", 0},
      {z("TEN.DAT"), 0},
      {"C:\\SUB\\DEEP\\X.TXT", 0},
      {"*.TXT", 0},
      {"SUB", 274},  // a directory is no file
      {"*.XYZ", 274},
      {"NOWHERE\\A.TXT", 259},
  };
  for (const auto& [name, status] : cases) EXPECT_EQ(file_exists(name), status) << name;
}

TEST_F(DosServices, FindFileWalksTheMatchesThroughItsOwnSearchRecord) {
  for (int number : {24, 75}) {
    SCOPED_TRACE(number);
    Text unused, specification = z("*.TXT"), name = "short";
    Int attribute = 0, function = 1, status = -1;
    std::set<Text> found;
    // Two matches need three steps, the last giving 274. The bound of 10 ends the test if a search
    // never finishes.
    for (int step = 0; step < 10; ++step) {
      if (number == 24)
        qx::call(24, unused, specification, attribute, name, function, status);
      else
        qx::call(75, specification, attribute, name, function, status);
      if (status != 0) break;
      // The 5 characters of "short" have grown to the DOS name field: 8 + 1 + 3 and the character
      // 0.
      ASSERT_EQ(name.size(), 13u);
      found.insert(name.substr(0, name.find('\0')));
      EXPECT_EQ(attribute & 0x10, 0);
      // A file test between the steps leaves the search where it is.
      EXPECT_EQ(file_exists("TEN.DAT"), 0);
      function = 2;
    }
    EXPECT_EQ(status, 274);
    EXPECT_EQ(found, (std::set<Text>{"A.TXT", "B.TXT"}));
  }
}

TEST_F(DosServices, FindFileReportsEntriesAndFailures) {
  struct Case {
    Text specification;
    Int attribute, function;
    Int status;
    Text name;  // up to the character 0
    Int found_attribute;
  };
  // A directory is found only when bit 10h is asked for. A found_attribute of -1 means the value
  // is not compared, and functions other than 1 and 2 give 257, DOS error 1.
  const Case cases[] = {
      {z("SUB"), 0x10, 1, 0, "SUB", 0x10},    {z("SUB"), 0x00, 1, 274, "", 0},
      {z("TEN.DAT"), 0, 1, 0, "TEN.DAT", -1}, {z("NOWHERE\\*.*"), 0, 1, 259, "", 0},
      {z("*.*"), 0, 3, 257, "", 0},           {z("*.*"), 0, 0, 257, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.specification);
    Text specification = c.specification, name = Text(13, ' ');
    Int attribute = c.attribute, function = c.function, status = -1;
    qx::call(75, specification, attribute, name, function, status);
    EXPECT_EQ(status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(name, Text(13, ' '));
      EXPECT_EQ(attribute, c.attribute);
      continue;
    }
    EXPECT_EQ(name.substr(0, name.find('\0')), c.name);
    if (c.found_attribute >= 0) {
      EXPECT_EQ(attribute, c.found_attribute);
    }
    // The search record stays the current one.
    pc::Registers r;
    // Function 2Fh returns the address of the current transfer area in ES:BX. A search record
    // holds the found name at offset 1Eh, in 13 bytes.
    r.set_ah(0x2F);
    pc::interrupt(0x21, r);
    char dta_name[13];
    pc::read_block(r.es, static_cast<std::uint16_t>(r.bx + 0x1E), dta_name, sizeof dta_name);
    EXPECT_EQ(Text(dta_name, 13), name);
  }
}

TEST_F(DosServices, DirFunctionMakesChangesAndRemovesDirectories) {
  struct Step {
    Int function;
    Text path;
    Int status;
    const char* current;  // CURRENT_PATH afterwards
  };
  // Each step starts in the directory the one before left, so their order matters. 272 is 256 +
  // 16, the refusal to remove the current directory.
  const Step steps[] = {
      {3, z("NEW"), 0, "C:\\"},
      {3, z("NEW"), 261, "C:\\"},  // it is there already
      {2, z("NEW"), 0, "C:\\NEW"},
      {4, z("\\NEW"), 272, "C:\\NEW"},  // the current directory
      {2, z("\\SUB\\DEEP"), 0, "C:\\SUB\\DEEP"},
      {2, z("MISSING"), 259, "C:\\SUB\\DEEP"},
      {2, z(".."), 0, "C:\\SUB"},
      {4, z("\\NEW"), 0, "C:\\SUB"},
      {4, z("\\NEW"), 259, "C:\\SUB"},
      {3, "", 0, "C:\\SUB"},  // an empty path: nothing to do
      {2, z("\\"), 0, "C:\\"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.function << " " << s.path);
    Text path = s.path;
    Int drive = 0;
    EXPECT_EQ(dir_function(s.function, drive, path), s.status);
    EXPECT_EQ(drive, 3);
    EXPECT_EQ(current_path(), s.current);
  }
  EXPECT_FALSE(fs::exists(c_drive.path() / "NEW"));
}

TEST_F(DosServices, DirFunctionReadsTheCurrentDirectory) {
  ASSERT_EQ(change_dir("SUB\\DEEP"), 0);
  struct Case {
    Int function, drive;
    Text path;
    Int status;
    Text expected;
  };
  // The path and its character 0 take 9 places and the other 55 of 64 keep their blanks. The
  // explicit length 9 is needed, as a plain literal would end before the 0.
  const Case cases[] = {
      {1, 0, Text(64, ' '), 0, Text("SUB\\DEEP\0", 9) + Text(55, ' ')},
      {1, 3, Text(64, ' '), 0, Text("SUB\\DEEP\0", 9) + Text(55, ' ')},
      {7, 3, Text(64, ' '), 0, Text("SUB\\DEEP\0", 9) + Text(55, ' ')},  // as function 1
      {1, 4, Text(64, ' '), 0, Text("\0", 1) + Text(63, ' ')},           // the root
      {1, 3, "ab", 0, Text("SUB\\DEEP\0", 9)},                           // too short a text grows
      {1, 3, "", 0, ""},  // an empty one skips the call
      {1, 26, Text(64, ' '), 271, Text(64, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function << " drive " << c.drive);
    Text path = c.path;
    Int drive = c.drive;
    EXPECT_EQ(dir_function(c.function, drive, path), c.status);
    EXPECT_EQ(path, c.expected);
    // The drive returned is the current one, C = 3, even when the call asked about drive 4 or
    // failed on 26.
    EXPECT_EQ(drive, 3);
  }
}

TEST_F(DosServices, DirFunctionSelectsTheDriveAndReturnsIt) {
  Text empty;
  // Only the low byte, 4, selects the drive; 12h above it must survive the call.
  Int drive = 0x1204;
  EXPECT_EQ(dir_function(2, drive, empty), 0);
  EXPECT_EQ(drive, 0x1204);  // D, with the high byte left
  EXPECT_EQ(current_path(), "D:\\");

  // D has no SUB, so this succeeds only if the drive changes before the path is applied.
  Text path = z("SUB");
  drive = 3;
  EXPECT_EQ(dir_function(2, drive, path), 0);
  EXPECT_EQ(drive, 3);
  EXPECT_EQ(current_path(), "C:\\SUB");

  // Call 76 does the same work without the leading unused text. The relative path continues from
  // C:\SUB.
  Text direct = z("DEEP");
  Int function = 2, status = -1;
  drive = 0;
  qx::call(76, function, drive, direct, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(current_path(), "C:\\SUB\\DEEP");
}

TEST_F(DosServices, DiskInfo) {
  ASSERT_EQ(change_dir("SUB"), 0);
  for (int number : {27, 90}) {
    SCOPED_TRACE(number);
    Int drive = 3, status = -1;
    Text path(65, ' ');
    Long free_bytes = -1, total_bytes = -1;
    qx::call(number, drive, path, free_bytes, total_bytes, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(path, Text("SUB\0", 4) + Text(61, ' '));
    EXPECT_GT(total_bytes, 0);
    EXPECT_GE(free_bytes, 0);
    EXPECT_LE(free_bytes, total_bytes);

    // Drive 26 does not exist. The status is the bare 15 here, without 256, and the counts from
    // the good call must be reset to 0 while the path keeps its blanks.
    drive = 26;
    path = Text(65, ' ');
    qx::call(number, drive, path, free_bytes, total_bytes, status);
    EXPECT_EQ(status, 15);
    EXPECT_EQ(path, Text(65, ' '));
    EXPECT_EQ(free_bytes, 0);
    EXPECT_EQ(total_bytes, 0);
  }
}

TEST_F(DosServices, DosFileCreatesOpensAndCloses) {
  Int handle = -1;
  ASSERT_EQ(dos_file(1, z("NEW.TXT"), 0, handle), 0);
  // Handles 0 to 4 are the standard devices that DOS opens itself.
  EXPECT_GE(handle, 5);
  write_byte(handle, 'n');
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(read_file(c_drive.path() / "NEW.TXT"), "n");
  EXPECT_EQ(close(handle), 262);  // closed already

  // Both modes open the file at its start and keep its contents: had either emptied it, "Alpha"
  // would have come out as "A".
  for (Int mode : {0, 2}) {
    handle = -1;
    ASSERT_EQ(dos_file(mode, z("A.TXT"), 2, handle), 0) << mode;
    EXPECT_EQ(position(handle), 0u);
    write_byte(handle, 'A');
    EXPECT_EQ(close(handle), 0);
  }
  EXPECT_EQ(read_file(c_drive.path() / "A.TXT"), "Alpha");

  handle = 77;
  EXPECT_EQ(dos_file(0, z("MISSING.TXT"), 0, handle), 258);
  EXPECT_EQ(dos_file(0, z("NOWHERE\\A.TXT"), 0, handle), 259);
  EXPECT_EQ(handle, 77);
}

// Ten bytes put the position at 9, so X replaces the "9" and Y lengthens the file to 11 bytes. An
// empty file has no last byte and stays at 0.
TEST_F(DosServices, DosFileMode3StandsOnTheLastByte) {
  Int handle = -1;
  ASSERT_EQ(dos_file(3, z("B.TXT"), 2, handle), 0);
  EXPECT_EQ(position(handle), 0u);
  EXPECT_EQ(close(handle), 0);

  ASSERT_EQ(dos_file(3, z("TEN.DAT"), 2, handle), 0);
  EXPECT_EQ(position(handle), 9u);
  write_byte(handle, 'X');
  write_byte(handle, 'Y');
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(read_file(c_drive.path() / "TEN.DAT"), "012345678XY");
}

TEST_F(DosServices, DosFileRefusesOtherModesWithoutOpening) {
  for (Int mode : {-1, 4, 5}) {
    Int handle = 77;
    EXPECT_EQ(dos_file(mode, z("NEW.TXT"), 2, handle), 1) << mode;
    EXPECT_EQ(handle, 77);
  }
  EXPECT_FALSE(fs::exists(c_drive.path() / "NEW.TXT"));
  // The next file gets the first handle, so nothing was left open.
  Int first = -1, second = -1;
  ASSERT_EQ(dos_file(0, z("A.TXT"), 0, first), 0);
  EXPECT_EQ(close(first), 0);
  // The name exists this time, so opening before checking the mode would use up a handle, and
  // second would then differ from first.
  EXPECT_EQ(dos_file(5, z("A.TXT"), 0, second), 1);
  ASSERT_EQ(dos_file(0, z("A.TXT"), 0, second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(close(second), 0);
}

// Critical errors end in the status; the test's own int 24h handler is never reached and is
// back in place afterwards (checked in TearDown).
TEST_F(DosServices, CriticalErrorsAreCaughtAndReported) {
  Int handle = 77;
  // A critical error is reported by its own code, such as 2 for not ready. Write protect has code
  // 0, which would read as success, so it becomes 255.
  EXPECT_EQ(dos_file(1, z("A:NEW.TXT"), 0, handle), 255);  // write protect
  EXPECT_EQ(handle, 77);
  EXPECT_FALSE(fs::exists(a_drive.path() / "NEW.TXT"));
  EXPECT_EQ(dos_file(0, z("A:ON.TXT"), 0, handle), 0);  // reading a protected diskette is fine
  EXPECT_EQ(close(handle), 0);
  handle = 77;
  EXPECT_EQ(dos_file(0, z("B:X.TXT"), 0, handle), 2);  // not ready
  EXPECT_EQ(handle, 77);

  EXPECT_EQ(file_exists("B:X.TXT"), 2);
  EXPECT_EQ(change_dir("B:\\"), 2);
  Text path = z("A:\\NEW");
  Int drive = 0;
  EXPECT_EQ(dir_function(3, drive, path), 256 + 5);  // write protect as the failed call

  Int disk = 2, status = -1;
  Text dir(65, ' ');
  Long free_bytes = -1, total_bytes = -1;
  qx::call(27, disk, dir, free_bytes, total_bytes, status);
  EXPECT_EQ(status, 2);
}

TEST_F(DosServices, ASharingViolationIsCaughtWithItsCode) {
  constexpr Int kDenyWriteRead = 0x20, kCompatibilityRead = 0x00;
  Int first = -1, second = 77;
  // The first open denies writing to others and is still held when the second comes in
  // compatibility mode. The clash raises critical error 13.
  ASSERT_EQ(dos_file(0, z("A.TXT"), kDenyWriteRead, first), 0);
  EXPECT_EQ(dos_file(0, z("A.TXT"), kCompatibilityRead, second), 13);
  EXPECT_EQ(second, 77);
  EXPECT_EQ(close(first), 0);
}

TEST_F(DosServices, TheCriticalErrorVectorComesBackWhenAnErrorPassesThrough) {
  pc::FarPtr dos = pc::get_vector(0x21);
  pc::FarPtr failing = pc::allocate_rom_entry();
  // Int 21h now throws, so the service is left by an exception instead of a return. TearDown then
  // shows whether vector 24h was restored on that path too.
  pc::install_native(failing,
                     [](pc::Registers&) { throw qx::RuntimeError(qx::err::kDeviceIoError); });
  pc::set_vector(0x21, failing);
  Int handle = 0;
  EXPECT_THROW(dos_file(0, z("A.TXT"), 0, handle), qx::RuntimeError);
  // Put DOS back, or later int 21h calls would throw as well.
  pc::set_vector(0x21, dos);
}

TEST_F(DosServices, WithoutDosMemoryTheServicesReportError8) {
  pc::Registers r;
  r.set_ah(0x48);
  // No machine has FFFFh paragraphs free, so the call fails and leaves the largest free size in
  // BX. AH is set again because AX came back with the error code.
  r.bx = 0xFFFF;
  pc::interrupt(0x21, r);
  ASSERT_TRUE(r.cf);
  r.set_ah(0x48);
  pc::interrupt(0x21, r);  // all that is left
  ASSERT_FALSE(r.cf);
  EXPECT_EQ(file_exists("A.TXT"), 264);
  Int handle = 77;
  EXPECT_EQ(dos_file(0, z("A.TXT"), 0, handle), 264);
  EXPECT_EQ(handle, 77);
  // The current path can still be read without free DOS memory.
  EXPECT_EQ(current_path(), "C:\\");
}

TEST_F(DosServices, CurrentPath) {
  EXPECT_EQ(current_path(), "C:\\");
  ASSERT_EQ(change_dir("SUB\\DEEP"), 0);
  EXPECT_EQ(current_path(), "C:\\SUB\\DEEP");
  // Selecting D with an empty path leaves its directory at the root.
  ASSERT_EQ(change_dir("", 4), 0);
  EXPECT_EQ(current_path(), "D:\\");
}

}  // namespace
