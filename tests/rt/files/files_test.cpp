// The numbered open files over the emulated DOS: every mode, the line endings, records past
// the end, and each failure as its run-time error.
#include "qx/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qx/pc.h"
#include "support/testing.h"

namespace {

namespace fs = std::filesystem;
using qx::files::Access;
using qx::files::Lock;
using qx::files::Mode;
using qx::files::OpenSpec;

std::string host_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The run-time error a statement raises, 0 when it raises none.
template <class F>
int error_of(F&& f) {
  try {
    f();
  } catch (const qx::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

class FilesTest : public qx::testing::MachineTest {
 protected:
  qx::testing::TempDir c_, a_;
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.drives['C'] = {{c_.path().string()}, false};
    s.drives['A'] = {{a_.path().string()}, true};
    return s;
  }
  static OpenSpec spec(Mode m, std::size_t buffer = 512) {
    OpenSpec s;
    s.mode = m;
    s.buffer_size = buffer;
    return s;
  }
};

TEST_F(FilesTest, LinesWithEveryEnding) {
  // CR LF, LF alone, CR alone, an empty line, and a last line without an end.
  c_.write_file("LINES.TXT", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
  for (std::size_t buffer : {1, 2, 3, 512}) {  // ends that straddle a buffer refill
    qx::files::open(1, "LINES.TXT", spec(Mode::Input, buffer));
    std::vector<std::string> lines;
    while (!qx::files::eof(1)) lines.push_back(qx::files::line_input(1));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}))
        << "buffer " << buffer;
    EXPECT_EQ(error_of([] { qx::files::line_input(1); }), 62);
    qx::files::close(1);
  }
}

TEST_F(FilesTest, InputStopsAtCtrlZAndReadsBytes) {
  c_.write_file("Q.TXT", "Quill\r\nrest\x1Agarbage");
  qx::files::open(2, "q.txt", spec(Mode::Input, 256));
  EXPECT_EQ(qx::files::input_bytes(2, 1), "Q");
  EXPECT_EQ(qx::files::line_input(2), "uill");
  EXPECT_EQ(qx::files::line_input(2), "rest");
  EXPECT_TRUE(qx::files::eof(2));
  EXPECT_EQ(error_of([] { qx::files::input_bytes(2, 1); }), 62);
}

TEST_F(FilesTest, OutputReplacesAndAppendAddsAfterTheEndMark) {
  c_.write_file("OUT.TXT", "old contents that are longer");
  qx::files::open(1, "OUT.TXT", spec(Mode::Output));
  qx::files::print_line(1, "first");
  qx::files::close(1);
  EXPECT_EQ(host_bytes(c_.path() / "OUT.TXT"), "first\r\n");
  c_.write_file("MARK.TXT", "text\x1A");
  qx::files::open(1, "MARK.TXT", spec(Mode::Append));
  qx::files::print(1, "more");
  qx::files::close(1);
  EXPECT_EQ(host_bytes(c_.path() / "MARK.TXT"), "textmore");
  qx::files::open(1, "NEW.TXT", spec(Mode::Append));  // append creates a missing file
  qx::files::print(1, "x");
  qx::files::close(1);
  EXPECT_EQ(host_bytes(c_.path() / "NEW.TXT"), "x");
}

TEST_F(FilesTest, RandomRecordsPastTheEnd) {
  OpenSpec s = spec(Mode::Random);
  s.record_length = 4;
  qx::files::open(3, "REC.DAT", s);
  qx::files::put(3, "ab", 3);  // past the end: the file grows, the gap reads as zeros
  EXPECT_EQ(qx::files::lof(3), 12);
  EXPECT_EQ(qx::files::get(3, 1), std::string(4, '\0'));
  EXPECT_FALSE(qx::files::eof(3));
  EXPECT_EQ(qx::files::get(3, 3), std::string("ab\0\0", 4));
  EXPECT_EQ(qx::files::get(3), std::string(4, '\0'));  // the next one: past the end
  EXPECT_TRUE(qx::files::eof(3));
  qx::files::put(3, "wxyz");  // the next record after the last one read
  EXPECT_EQ(qx::files::lof(3), 20);
  EXPECT_EQ(qx::files::get(3, 5), "wxyz");
  qx::files::seek(3, 3);  // the next get and put start at the record sought
  EXPECT_EQ(qx::files::get(3), std::string("ab\0\0", 4));
  qx::files::seek(3, 2);
  qx::files::put(3, "two");
  EXPECT_EQ(qx::files::get(3, 2), std::string("two\0", 4));
  EXPECT_EQ(error_of([] { qx::files::put(3, "too long", 1); }), 59);
  EXPECT_EQ(error_of([] { qx::files::get(3, -1); }), 63);
}

TEST_F(FilesTest, BinaryBytes) {
  qx::files::open(4, "BIN.DAT", spec(Mode::Binary));
  qx::files::put_bytes(4, "0123456789");
  EXPECT_EQ(qx::files::get_bytes(4, 3, 4), "345");
  EXPECT_EQ(qx::files::seek_position(4), 7);
  qx::files::put_bytes(4, "AB", 1);
  EXPECT_EQ(qx::files::get_bytes(4, 20, 1), "AB23456789");
  EXPECT_TRUE(qx::files::eof(4));
  EXPECT_EQ(qx::files::lof(4), 10);
}

TEST_F(FilesTest, NumbersFreeAndInUse) {
  c_.write_file("A.TXT", "a");
  EXPECT_EQ(qx::files::free_file_number(), 1);
  qx::files::open(1, "A.TXT", spec(Mode::Input));
  qx::files::open(3, "A.TXT", spec(Mode::Input));
  EXPECT_EQ(qx::files::free_file_number(), 2);
  EXPECT_EQ(error_of([] { qx::files::open(1, "A.TXT", OpenSpec{Mode::Input}); }), 55);
  EXPECT_EQ(error_of([] { qx::files::open(0, "A.TXT", OpenSpec{Mode::Input}); }), 52);
  EXPECT_EQ(error_of([] { qx::files::open(256, "A.TXT", OpenSpec{Mode::Input}); }), 52);
  EXPECT_EQ(error_of([] { qx::files::line_input(2); }), 52);
  // A file open for input cannot be opened for output as well.
  EXPECT_EQ(error_of([] { qx::files::open(2, "a.txt", OpenSpec{Mode::Output}); }), 55);
  qx::files::open(4, "NUL", spec(Mode::Output));  // devices may be open more than once
  qx::files::open(5, "NUL", spec(Mode::Output));
  qx::files::close_all();
  EXPECT_FALSE(qx::files::is_open(1));
  EXPECT_FALSE(qx::files::is_open(3));
  qx::files::open(1, "A.TXT", spec(Mode::Input));
  qx::pc::reset(machine_settings());  // a new program run starts with no open files
  EXPECT_FALSE(qx::files::is_open(1));
  EXPECT_EQ(qx::files::free_file_number(), 1);
}

TEST_F(FilesTest, FailuresAsRunTimeErrors) {
  c_.write_file("A.TXT", "a");
  chmod(c_.write_file("RO.TXT", "ro").c_str(), 0444);
  c_.make_dir("DIR");
  struct Case {
    const char* name;
    Mode mode;
    int error;
  };
  const Case cases[] = {
      {"NONE.TXT", Mode::Input, 53}, {"NODIR\\A.TXT", Mode::Input, 76},
      {"Q:A.TXT", Mode::Input, 76},  {"", Mode::Input, 64},
      {"A*.TXT", Mode::Input, 64},   {"A.B.C", Mode::Input, 64},
      {"C:", Mode::Input, 64},       {"DIR", Mode::Input, 75},
      {"RO.TXT", Mode::Output, 75},  {"RO.TXT", Mode::Append, 75},
      {"DIR", Mode::Output, 75},     {"..\\OUT.TXT", Mode::Output, 76},
      {"A B.TXT", Mode::Output, 64}, {"CAF\x82.TXT", Mode::Output, 64},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { qx::files::open(1, c.name, spec(c.mode)); }), c.error) << c.name;
  EXPECT_EQ(host_bytes(c_.path() / "RO.TXT"), "ro");
  // A name longer than DOS takes is refused whole, never cut to another name.
  std::string dots;
  for (int i = 0; i < 60; ++i) dots += ".\\";
  EXPECT_EQ(error_of([&] { qx::files::open(1, dots + "NEW.TXT\\A.TXT", spec(Mode::Output)); }), 76);
  EXPECT_FALSE(fs::exists(c_.path() / "NEW.TXT"));
  // A plain random open of a read-only file reads.
  qx::files::open(1, "RO.TXT", spec(Mode::Random));
  EXPECT_EQ(qx::files::get(1, 1).substr(0, 2), "ro");
  EXPECT_EQ(error_of([] { qx::files::put(1, "xx", 1); }), 75);
  EXPECT_EQ(error_of([] { qx::files::line_input(1); }), 54);
}

TEST_F(FilesTest, SharingModes) {
  c_.write_file("S.TXT", "shared");
  OpenSpec deny_write = spec(Mode::Input);
  deny_write.access = Access::Read;
  deny_write.lock = Lock::LockWrite;
  qx::files::open(1, "S.TXT", deny_write);
  qx::files::open(2, "S.TXT", deny_write);  // two readers that both deny writers
  OpenSpec writer = spec(Mode::Binary);
  writer.access = Access::Write;
  writer.lock = Lock::Shared;
  EXPECT_EQ(error_of([&] { qx::files::open(3, "S.TXT", writer); }), 70);
  // A plain (compatibility) open after a sharing one: a sharing violation through int 24h.
  EXPECT_EQ(error_of([&] { qx::files::open(3, "S.TXT", spec(Mode::Binary)); }), 70);
  EXPECT_EQ(qx::files::line_input(1), "shared");
}

TEST_F(FilesTest, DiskettesNotReadyAndProtected) {
  a_.write_file("KEEP.TXT", "kept");
  a_.write_file("OTHER.TXT", "other");
  qx::files::open(1, "A:KEEP.TXT", spec(Mode::Append));
  chmod(a_.path().c_str(), 0555);
  EXPECT_EQ(error_of([] { qx::files::print(1, "lost"); }), 70);
  EXPECT_EQ(error_of([] { qx::files::open(2, "A:NEW.TXT", OpenSpec{Mode::Output}); }), 70);
  // An open that fails after DOS gave a handle gives the handle back.
  OpenSpec writer = spec(Mode::Output);
  writer.access = Access::Write;
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(error_of([&] { qx::files::open(2, "A:OTHER.TXT", writer); }), 70) << i;
  EXPECT_EQ(error_of([] { qx::files::open(2, "C:NEW.TXT", OpenSpec{Mode::Output}); }), 0);
  qx::files::close(2);
  chmod(a_.path().c_str(), 0755);
  EXPECT_EQ(host_bytes(a_.path() / "KEEP.TXT"), "kept");
  EXPECT_EQ(host_bytes(a_.path() / "OTHER.TXT"), "other");
  qx::files::close(1);
  // The program's own int 24h vector is back after each statement.
  qx::pc::FarPtr before = qx::pc::get_vector(0x24);
  fs::rename(a_.path(), a_.path().string() + ".out");
  EXPECT_EQ(error_of([] { qx::files::open(1, "A:KEEP.TXT", OpenSpec{Mode::Input}); }), 71);
  fs::rename(a_.path().string() + ".out", a_.path());
  EXPECT_EQ(qx::pc::get_vector(0x24), before);
}

// Critical errors that the emulated drives never raise (media errors, printers): a DOS in
// front of the real one raises each through int 24h and fails the call, as DOS does.
TEST_F(FilesTest, EveryCriticalErrorReachesTheProgramAsItsRunTimeError) {
  struct Case {
    std::uint8_t code;
    int error;
  };
  const Case cases[] = {
      {0x00, 70}, {0x02, 71}, {0x04, 72}, {0x06, 72}, {0x07, 72}, {0x08, 72},
      {0x09, 27}, {0x0A, 57}, {0x0B, 57}, {0x0C, 57}, {0x0D, 70}, {0x0F, 57},
  };
  c_.write_file("A.TXT", "a");
  for (const auto& c : cases) {
    qx::pc::reset(machine_settings());
    qx::pc::FarPtr failing = qx::pc::allocate_rom_entry();
    qx::pc::install_native(failing, [&](qx::pc::Registers& r) {
      qx::pc::Registers e;
      e.set_ah(0x1A);
      e.di = c.code;
      qx::pc::interrupt(0x24, e);
      r.cf = true;
      r.ax = 5;
    });
    qx::pc::FarPtr program_handler = qx::pc::get_vector(0x24);
    qx::pc::set_vector(0x21, failing);
    EXPECT_EQ(error_of([] { qx::files::open(1, "A.TXT", OpenSpec{Mode::Input}); }), c.error)
        << "critical error " << int(c.code);
    EXPECT_EQ(qx::pc::get_vector(0x24), program_handler);
  }
}

// Fault injection by countdown: the diskette is write-protected just before the n-th DOS call
// of a copy, for every n. Each run ends in success or in error 70, and the source is unharmed.
TEST_F(FilesTest, WriteProtectAtEveryStepOfACopy) {
  const std::string source = "line one\r\nline two\r\nline three\r\n";
  a_.write_file("SRC.TXT", source);
  for (int fault_at = 0;; ++fault_at) {
    qx::pc::reset(machine_settings());
    fs::remove(a_.path() / "DST.TXT");
    chmod(a_.path().c_str(), 0755);
    // A vector 21h in front of DOS that counts the calls.
    qx::pc::FarPtr dos = qx::pc::get_vector(0x21);
    qx::pc::FarPtr counter = qx::pc::allocate_rom_entry();
    int calls = 0;
    qx::pc::install_native(counter, [&](qx::pc::Registers& r) {
      if (calls++ == fault_at) chmod(a_.path().c_str(), 0555);
      qx::pc::far_call(dos, r);
    });
    qx::pc::set_vector(0x21, counter);
    int error = error_of([&] {
      qx::files::open(1, "A:SRC.TXT", spec(Mode::Input));
      qx::files::open(2, "A:DST.TXT", spec(Mode::Output));
      while (!qx::files::eof(1)) qx::files::print_line(2, qx::files::line_input(1));
      qx::files::close_all();
    });
    bool faulted = calls > fault_at;
    chmod(a_.path().c_str(), 0755);
    EXPECT_EQ(host_bytes(a_.path() / "SRC.TXT"), source) << "fault at " << fault_at;
    if (!faulted) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(host_bytes(a_.path() / "DST.TXT"), source);
      break;
    }
    EXPECT_TRUE(error == 0 || error == 70) << "fault at " << fault_at << ": " << error;
    // What reached the copy is a whole first part of the source, never anything else.
    std::string copied = host_bytes(a_.path() / "DST.TXT");
    EXPECT_EQ(source.compare(0, copied.size(), copied), 0) << "fault at " << fault_at;
    ASSERT_LT(fault_at, 100);
  }
}

TEST_F(FilesTest, DiskFullIsAShortWrite) {
  // A file size limit makes the host's write come up short, as a full disk does.
  qx::files::open(1, "BIG.DAT", spec(Mode::Output));
  qx::files::print(1, "kept ");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  int error = error_of([] { qx::files::print(1, std::string(500, 'x')); });
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error, 61);
  qx::files::close(1);
  EXPECT_EQ(host_bytes(c_.path() / "BIG.DAT").substr(0, 5), "kept ");
}

}  // namespace
