// File work on drive C: through the DOS services, checked on the host; then failures reported
// the way a program's error handler reports them: MAP_ERROR, then SHOW_MESSAGE in a box.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

std::string host_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes to a DOS handle from a buffer the program takes from DOS.
void dos_write(Int handle, const std::string& bytes) {
  pc::Registers r;
  r.set_ah(0x48);
  r.bx = std::uint16_t((bytes.size() + 15) / 16);
  pc::interrupt(0x21, r);
  ASSERT_FALSE(r.cf);
  const std::uint16_t segment = r.ax;
  pc::write_block(segment, 0, bytes.data(), bytes.size());
  r = {};
  r.set_ah(0x40);
  r.bx = std::uint16_t(handle);
  r.cx = std::uint16_t(bytes.size());
  r.ds = segment;
  pc::interrupt(0x21, r);
  EXPECT_FALSE(r.cf);
  EXPECT_EQ(r.ax, bytes.size());
  r = {};
  r.set_ah(0x49);
  r.es = segment;
  pc::interrupt(0x21, r);
}

TEST_F(ProgramRun, FileWorkOnTheDriveIsSeenOnTheHost) {
  start_up();
  Text unused, path = dos_name("\\QX");
  Int function = 3, drive = 0, status = -1;
  call(25, unused, function, drive, path, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drive & 0xFF, 3);
  path = dos_name("\\QX\\ANS");
  call(76, function, drive, path, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "QX" / "ANS"));
  function = 2;
  drive = 3;
  path = dos_name("\\QX");
  call(25, unused, function, drive, path, status);
  EXPECT_EQ(status, 0);
  Text current;
  call(18, current);
  EXPECT_EQ(current, "C:\\QX");

  // A report created, then opened at its last byte so that the end mark is written over.
  Int mode = 1, access = 0, attribute = 0, handle = 0;
  Text name = dos_name("REPORT.DOC");
  call(88, mode, name, access, attribute, handle, status);
  ASSERT_EQ(status, 0);
  dos_write(handle, "Dear client,\x1a");
  Text none;
  call(88, mode, none, access, attribute, handle, status);
  EXPECT_EQ(status, 0);
  mode = 3;
  access = 2;
  call(88, mode, name, access, attribute, handle, status);
  ASSERT_EQ(status, 0);
  dos_write(handle, " yours.\r\n\x1a");
  call(88, mode, none, access, attribute, handle, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host_bytes(drive_c() / "QX" / "REPORT.DOC"), "Dear client, yours.\r\n\x1a");

  Text spec = dos_name("*.DOC"), found(13, ' ');
  Int search = 0, find = 1;
  call(24, unused, spec, search, found, find, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(found.substr(0, 11), Text("REPORT.DOC") + '\0');
  EXPECT_EQ(search, 0x20);
  find = 2;
  call(75, spec, search, found, find, status);
  EXPECT_EQ(status, 256 + 18);  // no more files

  struct Exists {
    const char* name;
    bool found;
  };
  for (const Exists& e : {Exists{"REPORT.DOC", true}, Exists{"report.*", true},
                          Exists{"ANS", false}, Exists{"NOTHERE.DOC", false}}) {
    Text n = e.name;
    call(14, n, status);
    EXPECT_EQ(status == 0, e.found) << e.name;
  }

  Int disk = 3;
  Text directory(64, ' ');
  Long free_bytes = -1, total_bytes = -1;
  call(27, disk, directory, free_bytes, total_bytes, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(directory.substr(0, 3), Text("QX") + '\0');
  EXPECT_GT(free_bytes, 0);
  EXPECT_GE(total_bytes, free_bytes);
  disk = 5;  // E: is not mapped
  call(90, disk, directory, free_bytes, total_bytes, status);
  EXPECT_EQ(status, 15);

  function = 4;
  path = dos_name("\\QX\\ANS");
  call(25, unused, function, drive, path, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(drive_c() / "QX" / "ANS"));
}

TEST_F(ProgramRun, AMissingFileIsReportedInABoxAndTheScreenComesBack) {
  start_up();
  draw_background();
  const Text name = "MISSING.QTN";
  const int error = error_of([&] {
    files::OpenSpec input;
    input.mode = files::Mode::Input;
    files::open(files::free_file_number(), name, input);
  });
  ASSERT_EQ(error, 53);
  // The program's own open file is not the library's to take or close.
  files::OpenSpec output;
  output.mode = files::Mode::Output;
  files::open(1, "LOG.TXT", output);
  const Reported r = report(error, name);
  ASSERT_TRUE(files::is_open(1));
  EXPECT_EQ(files::free_file_number(), 2);
  files::print(1, "reported");
  files::close(1);
  EXPECT_EQ(host_bytes(drive_c() / "LOG.TXT"), "reported");
  EXPECT_EQ(r.message, 53);
  EXPECT_EQ(message_line(r.box), "*** File not found MISSING.QTN - Press any key ***");
  EXPECT_EQ(r.box.at(11, 6, 1), "\xd5");
  EXPECT_EQ(r.box.at(11, 35, 11), " E R R O R ");
  EXPECT_TRUE(r.box.all_in(13, 7, 67, shared().ATTR_MESSAGE_ALT));
  EXPECT_EQ(r.buf128_while_shown, "");
  EXPECT_EQ(beeps(), 1u);
}

// An error file with a record that claims more than a record holds: the error reaches the
// program, with nothing drawn, no file left open and the window stack as it was.
TEST_F(ProgramRun, ADamagedErrorFileReachesTheProgramAsAnError) {
  std::string damaged = host_bytes(drive_c() / "QX_ERR.FIL");
  damaged[52 * 60] = char(200);
  drive_c_.write_file("QX_ERR.FIL", damaged);
  start_up();
  draw_background();
  const Screen before = Screen::now();
  Int number = 53;
  Text insert = "X.DAT";
  EXPECT_NE(error_of([&] { call(5, number, insert); }), 0);
  EXPECT_EQ(files::free_file_number(), 1);
  EXPECT_TRUE(Screen::now().same_cells(before));
  // A dialog afterwards opens and closes its window as usual.
  keys("Esc");
  Text exits, key;
  Int result = 0;
  call(35, exits, key, result);
  EXPECT_EQ(key, shared().KEY_ESC);
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();
}

// Real failing operations on drives that are full, write-protected or not ready, and on paths
// that are not there, each reported as a program's error handler reports it.
class FailingDrives : public ProgramRun {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = ProgramRun::machine_settings();
    s.drives['A'] = pc::DriveSpec{{protected_.path().string()}, true};
    s.drives['B'] = pc::DriveSpec{{(protected_.path() / "gone").string()}, true};
    return s;
  }
  void SetUp() override {
    std::filesystem::permissions(protected_.path(), std::filesystem::perms(0555));
    ProgramRun::SetUp();
  }
  // The program's own critical-error handler, which would ask the user (here it answers fail):
  // the library must take the interrupt for itself while it calls DOS, and give it back.
  pc::FarPtr install_critical_handler() {
    const pc::FarPtr entry = pc::allocate_rom_entry();
    pc::install_native(entry, [this](pc::Registers& r) {
      ++asked_;
      r.set_al(3);
    });
    pc::set_vector(0x24, entry);
    return entry;
  }
  qx::testing::TempDir protected_;
  int asked_ = 0;
};

int open_error(const Text& name, files::Mode mode) {
  return error_of([&] {
    files::OpenSpec spec;
    spec.mode = mode;
    const Int number = files::free_file_number();
    files::open(number, name, spec);
    files::close(number);
  });
}

TEST_F(FailingDrives, EachFailureReachesTheUserAsItsMessage) {
  start_up();
  draw_background();
  const pc::FarPtr program_handler = install_critical_handler();
  drive_c_.make_dir("QX");
  struct Case {
    const char* what;
    std::function<int()> fail;
    Text name;  // what the handler hands to MAP_ERROR and SHOW_MESSAGE
    int error;
    Int message;
    std::string line;
  };
  const Case cases[] = {
      {"missing file", [] { return open_error("NOFILE.DAT", files::Mode::Input); }, "NOFILE.DAT",
       53, 53, "*** File not found NOFILE.DAT - Press any key ***"},
      {"missing directory", [] { return open_error("\\QX\\NONE\\A.TXT", files::Mode::Output); },
       "\\QX\\NONE", 76, 53, "*** File not found \\QX\\NONE - Press any key ***"},
      {"long name, in the full-width box",
       [] { return open_error("C:\\QX\\ANSWERS\\CLIENTS\\JONES.ANS", files::Mode::Input); },
       "C:\\QX\\ANSWERS\\CLIENTS\\JONES.ANS", 76, 53,
       "*** File not found C:\\QX\\ANSWERS\\CLIENTS\\JONES.ANS - Press any key ***"},
      {"existing directory", [] { return open_error("\\QX\\NONE\\A.TXT", files::Mode::Output); },
       "\\QX", 76, 75, "*** Path or file access error \\QX - Press any key ***"},
      {"full disk",
       [] {
         return error_of([] {
           files::OpenSpec output;
           output.mode = files::Mode::Output;
           files::open(1, "BIG.DAT", output);
           struct rlimit old {};
           getrlimit(RLIMIT_FSIZE, &old);
           signal(SIGXFSZ, SIG_IGN);
           struct rlimit small = old;
           small.rlim_cur = 100;
           setrlimit(RLIMIT_FSIZE, &small);
           const int e = error_of([] { files::print(1, std::string(500, 'x')); });
           setrlimit(RLIMIT_FSIZE, &old);
           files::close(1);
           if (e) throw RuntimeError(e);
         });
       },
       "BIG.DAT", 61, 61, "*** The disk is full - Press any key ***"},
      {"write-protected diskette", [] { return open_error("A:\\OUT.TXT", files::Mode::Output); },
       "A:\\OUT.TXT", 70, 102, "*** Permission denied A:\\OUT.TXT - Press any key ***"},
      {"drive not ready", [] { return open_error("B:\\IN.TXT", files::Mode::Input); }, "B:\\IN.TXT",
       71, 71, "*** The disk drive is not ready - Press any key ***"},
  };
  for (const Case& c : cases) {
    const int error = c.fail();
    ASSERT_EQ(error, c.error) << c.what;
    const Reported r = report(error, c.name);
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(message_line(r.box), c.line) << c.what;
    EXPECT_EQ(pc::get_vector(0x24), program_handler) << c.what;
  }
  EXPECT_EQ(asked_, 0);
  EXPECT_FALSE(std::filesystem::exists(protected_.path() / "OUT.TXT"));
  EXPECT_EQ(host_bytes(drive_c() / "BIG.DAT").size(), 100u);
  // The current directory of C: is where it was: the directory test of MAP_ERROR went back.
  Text current;
  call(18, current);
  EXPECT_EQ(current, "C:\\");
}

Int dos_file_status(Int mode, std::string_view name) {
  Int access = 0, attribute = 0, handle = 0, status = -1;
  Text dos = dos_name(name);
  call(88, mode, dos, access, attribute, handle, status);
  return status;
}

Int disk_info_status(int number, Int drive) {
  Int status = -1;
  Text path(64, ' ');
  Long free_bytes = 0, total_bytes = 0;
  call(number, drive, path, free_bytes, total_bytes, status);
  if (status == 0) {
    EXPECT_GT(free_bytes, 0) << int(drive);
  }
  return status;
}

// The DOS services on the same drives: each failure ends in the status, the program's own
// critical-error vector is back after every call, and nothing reaches the screen or the host.
TEST_F(FailingDrives, DosServicesReportFailuresInTheirStatus) {
  start_up();
  draw_background();
  const Screen before = Screen::now();
  const pc::FarPtr program_handler = install_critical_handler();
  Text unused;
  struct Case {
    const char* what;
    std::function<Int()> status_of;
    Int want;
  };
  const Case cases[] = {
      {"create on a write-protected diskette", [] { return dos_file_status(1, "A:\\NEW.TXT"); },
       255},
      {"open on a drive not ready", [] { return dos_file_status(0, "B:\\IN.TXT"); }, 2},
      {"make a directory on a write-protected diskette",
       [&] {
         Int function = 3, drive = 0, status = -1;
         Text path = dos_name("A:\\NEWDIR");
         call(25, unused, function, drive, path, status);
         return status;
       },
       256 + 5},
      {"find on a drive not ready",
       [&] {
         Text spec = dos_name("B:\\*.*"), found(13, ' ');
         Int attribute = 0, function = 1, status = -1;
         call(24, unused, spec, attribute, found, function, status);
         return status;
       },
       2},
      {"exists on a drive not ready",
       [] {
         Text name = "B:\\IN.TXT";
         Int status = -1;
         call(14, name, status);
         return status;
       },
       2},
      {"disk space of a drive not ready", [] { return disk_info_status(27, 2); }, 2},
      {"disk space of a write-protected diskette", [] { return disk_info_status(90, 1); }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status_of(), c.want) << c.what;
    EXPECT_EQ(pc::get_vector(0x24), program_handler) << c.what;
    EXPECT_TRUE(Screen::now().same_cells(before)) << c.what << "\n" << pc::screen_dump();
  }
  EXPECT_EQ(asked_, 0);
  EXPECT_TRUE(std::filesystem::is_empty(protected_.path()));
  Text current;
  call(18, current);
  EXPECT_EQ(current, "C:\\");
}

}  // namespace
}  // namespace qx::acceptance
