// Critical errors: a diskette drive that is not ready or write-protected, through a program's
// int 24h handler (fail, retry, abort) and through DOS's own handler; diskette swaps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dos_fixture.h"
#include "pc/machine.h"

namespace {

using namespace dos_test;
namespace fs = std::filesystem;

class StatusConsole : public qx::pc::Console {
 public:
  std::string* last;
  explicit StatusConsole(std::string* sink) : last(sink) {}
  void idle(qx::pc::Machine&, int) override {}
  bool wait_for_key(qx::pc::Machine&) override { return false; }
  void tone(qx::pc::Machine&, double, double) override {}
  void status(qx::pc::Machine&, const char* text) override { *last = text; }
};

class CriticalTest : public DosTest {
 protected:
  struct Call {
    std::uint8_t ah, al;
    std::uint16_t di;
    std::uint16_t extended;  // what 59h tells the handler
  };
  std::vector<Call> calls_;
  std::function<std::uint8_t()> answer_ = [] { return 3; };

  void install_handler() {
    qx::pc::FarPtr h = qx::pc::allocate_rom_entry();
    qx::pc::install_native(h, [this](Registers& e) {
      Registers x;
      x.set_ah(0x59);
      calls_.push_back({e.ah(), e.al(), e.di, dos(x).ax});
      e.set_al(answer_());
    });
    Registers r;
    r.set_ah(0x25);
    r.set_al(0x24);
    r.ds = h.segment;
    r.dx = h.offset;
    dos(r);
  }
  void protect(const fs::path& p) { chmod(p.c_str(), 0555); }
  void unprotect(const fs::path& p) { chmod(p.c_str(), 0755); }
};

TEST_F(CriticalTest, NotReadyIsRaisedAndFailedWithEachFunctionsCode) {
  install_handler();
  fs::remove_all(disk1_.path());  // no diskette in A:
  struct Case {
    std::uint8_t ah;
    const char* name;
    std::uint16_t code;
  };
  const Case cases[] = {
      {0x3D, "A:FILE.TXT", 5}, {0x3C, "A:FILE.TXT", 5}, {0x4E, "A:*.*", 0x12},
      {0x3B, "A:\\SUB", 3},    {0x39, "A:\\SUB", 5},    {0x41, "A:FILE.TXT", 5},
  };
  for (const auto& c : cases) {
    calls_.clear();
    Registers r = dos_name(c.ah, c.name);
    EXPECT_EQ(describe(r), "error " + std::to_string(c.code)) << std::hex << int(c.ah);
    ASSERT_EQ(calls_.size(), 1u) << std::hex << int(c.ah);
    EXPECT_EQ(calls_[0].al, 0);  // drive A
    EXPECT_EQ(calls_[0].di & 0xFF, 0x02);
    EXPECT_EQ(calls_[0].extended, 0x15);  // 13h + DI while the handler runs
    EXPECT_EQ(calls_[0].ah & 0x80, 0);  // a disk error
    EXPECT_EQ(extended_error(), 0x53);
  }
  dos_name(0x3D, "C:NONE.TXT");  // another error in between
  Registers space;
  space.set_ah(0x36);
  space.set_dl(1);
  EXPECT_EQ(dos(space).ax, 0xFFFF);
  EXPECT_EQ(extended_error(), 0x53);
}

TEST_F(CriticalTest, WriteProtectFailsTheWriteAndLeavesTheDataAlone) {
  install_handler();
  disk1_.write_file("KEEP.TXT", "original");
  std::uint16_t h = open("A:KEEP.TXT", 0x02);
  protect(disk1_.path());  // the tab slides between two calls
  calls_.clear();
  EXPECT_EQ(describe(write(h, "changed")), "error 5");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].di & 0xFF, 0x00);
  EXPECT_EQ(calls_[0].extended, 0x13);
  EXPECT_EQ(calls_[0].ah & 0x01, 0x01);  // writing
  EXPECT_EQ(extended_error(), 0x53);
  EXPECT_EQ(describe(dos_name(0x3C, "A:NEW.TXT")), "error 5");
  EXPECT_EQ(describe(dos_name(0x39, "A:NEWDIR")), "error 5");
  EXPECT_EQ(describe(dos_name(0x41, "A:KEEP.TXT")), "error 5");
  // Reading is fine on a protected diskette.
  EXPECT_EQ(read(h, 20), "original");
  unprotect(disk1_.path());
  EXPECT_EQ(host_bytes(disk1_.path() / "KEEP.TXT"), "original");
  EXPECT_FALSE(fs::exists(disk1_.path() / "NEW.TXT"));
  EXPECT_FALSE(fs::exists(disk1_.path() / "NEWDIR"));
}

// A file open on a drive whose folder then goes read-only or away, by the kind of drive: a
// read-only folder refuses writes on either kind; a folder gone is noticed at the next read on
// a diskette, while a file open on a fixed disk reads on from the host file it has.
TEST_F(CriticalTest, TransfersOnOpenFilesByKindOfDrive) {
  struct Case {
    const char* name;
    bool diskette;
    const char* write_protected;  // the write after the folder went read-only
    const char* removed;          // the read after the folder went away ("!" and the error)
  };
  const Case cases[] = {
      {"A:KEEP.TXT", true, "error 5", "!5"},
      {"C:KEEP.TXT", false, "error 5", "original"},
  };
  install_handler();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.diskette ? disk1_.path() : c_.path();
    (c.diskette ? disk1_ : c_).write_file("KEEP.TXT", "original");
    std::uint16_t h = open(c.name, 0x02);
    protect(folder);
    EXPECT_EQ(describe(write(h, "changed")), c.write_protected);
    unprotect(folder);
    EXPECT_EQ(host_bytes(folder / "KEEP.TXT"), "original");
    const fs::path away = folder.string() + ".away";
    fs::rename(folder, away);
    Registers seek;
    seek.set_ah(0x42);
    seek.bx = h;
    dos(seek);
    EXPECT_EQ(read(h, 20), c.removed);
    fs::rename(away, folder);
    close(h);
  }
}

TEST_F(CriticalTest, RetryTriesAgain) {
  install_handler();
  protect(disk1_.path());
  answer_ = [this] {
    unprotect(disk1_.path());  // the user slides the tab back, then answers retry
    return std::uint8_t(1);
  };
  std::uint16_t h = create("A:NEW.TXT");
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(write(h, "saved").ax, 5);
  close(h);
  EXPECT_EQ(host_bytes(disk1_.path() / "NEW.TXT"), "saved");
}

TEST_F(CriticalTest, IgnoreIsNotOfferedAndCountsAsFail) {
  install_handler();
  answer_ = [] { return std::uint8_t(0); };
  fs::remove_all(disk1_.path());
  EXPECT_EQ(describe(dos_name(0x3D, "A:X.TXT")), "error 5");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].ah & 0x20, 0);     // ignore not allowed
  EXPECT_EQ(calls_[0].ah & 0x18, 0x18);  // retry and fail allowed
}

TEST_F(CriticalTest, ACriticalErrorInsideTheHandlerIsFailedAtOnce) {
  install_handler();
  fs::remove_all(disk1_.path());
  std::string inner;
  answer_ = [&] {
    if (calls_.size() == 1) inner = describe(dos_name(0x3D, "A:Y.TXT"));
    return std::uint8_t(3);
  };
  EXPECT_EQ(describe(dos_name(0x3D, "A:X.TXT")), "error 5");
  EXPECT_EQ(inner, "error 5");
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(CriticalTest, AbortEndsTheProgram) {
  install_handler();
  answer_ = [] { return std::uint8_t(2); };
  fs::remove_all(disk1_.path());
  try {
    dos_name(0x3D, "A:X.TXT");
    FAIL() << "no abort";
  } catch (const qx::pc::ProgramExit& e) {
    EXPECT_TRUE(e.critical_abort);
  }
}

TEST_F(CriticalTest, DosOwnHandlerFailsAndSaysSoOnTheStatusLine) {
  std::string status;
  auto& m = qx::pc::machine();
  m.set_console(std::make_unique<StatusConsole>(&status));
  protect(disk1_.path());
  EXPECT_EQ(describe(dos_name(0x3C, "A:NEW.TXT")), "error 5");
  EXPECT_EQ(extended_error(), 0x53);
  EXPECT_EQ(status, "Write protect error writing drive A: failed");
  fs::remove_all(disk2_.path());
  qx::pc::swap_diskette('A');
  EXPECT_EQ(describe(dos_name(0x3D, "A:X.TXT")), "error 5");
  EXPECT_EQ(status, "Not ready error reading drive A: failed");
  m.set_console(nullptr);
}

TEST_F(CriticalTest, SwappingDiskettes) {
  install_handler();
  disk1_.write_file("ONE.TXT", "1");
  disk2_.write_file("TWO.TXT", "2");
  disk1_.write_file("ONE2.TXT", "1");
  std::uint16_t h = open("A:ONE.TXT", 0);
  ASSERT_FALSE(dos_name(0x4E, "A:*.*").cf);  // a search that the swap interrupts
  qx::pc::swap_diskette('A');
  Registers next;
  next.set_ah(0x4F);
  EXPECT_EQ(describe(dos(next)), "error 18");
  EXPECT_EQ(describe(dos_name(0x3D, "A:ONE.TXT")), "error 2");
  std::uint16_t two = open("A:TWO.TXT", 0);
  EXPECT_EQ(read(two, 5), "2");
  // The open file's diskette left the drive: DOS asks for it back.
  EXPECT_EQ(read(h, 5), "!5");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].di & 0xFF, 0x0F);
  qx::pc::swap_diskette('A');  // after the last comes the first again
  EXPECT_EQ(read(h, 5), "1");
}

// The host descriptor behind an open DOS file, found through /proc.
int host_fd_of(const fs::path& file) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == file) return std::stoi(e.path().filename().string());
  }
  return -1;
}

TEST_F(CriticalTest, AFaultThatRetryCannotMendEndsInFailure) {
  install_handler();
  answer_ = [] { return std::uint8_t(1); };  // retry, always
  disk1_.write_file("BAD.TXT", "data");
  std::uint16_t h = open("A:BAD.TXT", 0x02);
  // The host file turns into a folder behind DOS's back: every read and write faults.
  int fd = host_fd_of(disk1_.path() / "BAD.TXT");
  ASSERT_GE(fd, 0);
  int dir = ::open(disk1_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::dup2(dir, fd), fd);
  ::close(dir);
  EXPECT_EQ(read(h, 4), "!5");
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_[0].di & 0xFF, 0x0B);  // read fault
  EXPECT_EQ(extended_error(), 0x53);
  calls_.clear();
  EXPECT_EQ(describe(write(h, "more")), "error 5");
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_[0].di & 0xFF, 0x0A);  // write fault
  EXPECT_EQ(calls_[0].ah & 0x01, 0x01);
}

}  // namespace
