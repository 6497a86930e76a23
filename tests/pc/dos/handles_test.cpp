// Handles: create, open modes, read, write, seek, close, the handle limit, devices and the
// sharing rules among the program's own opens.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "dos_fixture.h"

namespace {

using namespace dos_test;
namespace fs = std::filesystem;

Registers seek(std::uint16_t handle, std::uint8_t how, std::int32_t offset) {
  Registers r;
  r.set_ah(0x42);
  r.set_al(how);
  r.bx = handle;
  r.cx = std::uint16_t(std::uint32_t(offset) >> 16);
  r.dx = std::uint16_t(offset);
  return dos(r);
}

Registers ioctl(std::uint8_t al, std::uint16_t handle) {
  Registers r;
  r.set_ah(0x44);
  r.set_al(al);
  r.bx = handle;
  return dos(r);
}

class HandlesTest : public DosTest {};

// A link that a thread keeps pointing at one folder and then the other, each time by renaming a
// fresh link over it, so that at any moment it leads to one of them.
class LinkFlipper {
 public:
  LinkFlipper(const fs::path& link, const fs::path& inside, const fs::path& outside) {
    fs::create_directory_symlink(inside, link);
    thread_ = std::thread([=, this] {
      const fs::path spare = link.parent_path() / "next-link";
      for (bool out = true; !stop_; out = !out) {
        std::error_code ec;
        fs::remove(spare, ec);
        fs::create_directory_symlink(out ? outside : inside, spare, ec);
        fs::rename(spare, link, ec);
      }
    });
  }
  ~LinkFlipper() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(HandlesTest, CreateWriteSeekReadAndTruncate) {
  std::uint16_t h = create("new.txt");
  EXPECT_GE(h, 5);  // 0-4 are the standard handles
  EXPECT_EQ(write(h, "hello world").ax, 11);
  Registers s = seek(h, 0, 6);
  EXPECT_EQ(s.ax, 6);
  EXPECT_EQ(read(h, 100), "world");
  EXPECT_EQ(read(h, 100), "");  // the end: 0 bytes, no error
  // A write of 0 bytes sets the end of the file at the position.
  seek(h, 0, 5);
  EXPECT_EQ(write(h, "").ax, 0);
  s = seek(h, 2, 0);
  EXPECT_EQ(s.ax, 5);
  // Before the start is allowed; reading there finds nothing.
  s = seek(h, 0, -1);
  EXPECT_FALSE(s.cf);
  EXPECT_EQ(s.dx, 0xFFFF);
  EXPECT_EQ(read(h, 10), "");
  // No disk reaches there: a write takes nothing, as on a full disk, and sets no end.
  EXPECT_EQ(describe(write(h, "x")), "ok 0");
  EXPECT_EQ(describe(write(h, "")), "ok 0");
  EXPECT_EQ(std::filesystem::file_size(c_.path() / "NEW.TXT"), 5u);
  EXPECT_FALSE(close(h).cf);
  EXPECT_EQ(describe(close(h)), "error 6");
  // Created files get upper-case host names.
  EXPECT_EQ(host_bytes(c_.path() / "NEW.TXT"), "hello");
}

TEST_F(HandlesTest, OpenErrors) {
  c_.write_file("DATA.TXT", "data");
  chmod(c_.write_file("RO.TXT", "ro").c_str(), 0444);
  c_.make_dir("DIR");
  struct Case {
    const char* name;
    std::uint8_t mode;
    const char* expected;
  };
  const Case cases[] = {
      {"data.txt", 0x00, "ok"},
      {"DATA.TXT", 0x03, "error 12"},  // access 3
      {"DATA.TXT", 0x70, "error 12"},  // sharing 7
      {"MISSING.TXT", 0x00, "error 2"},
      {"NODIR\\DATA.TXT", 0x00, "error 3"},
      {"D*.TXT", 0x00, "error 3"},
      {"DIR", 0x00, "error 5"},
      {"RO.TXT", 0x00, "ok"},
      {"RO.TXT", 0x01, "error 5"},
      {"RO.TXT", 0x02, "error 5"},
      {"Q:DATA.TXT", 0x00, "error 3"},
      {"..\\DATA.TXT", 0x00, "error 3"},
      {"DIR\\..\\..\\DATA.TXT", 0x00, "error 3"},
      {"/DATA.TXT", 0x00, "ok"},  // a forward slash is a DOS separator
      {"DA|TA.TXT", 0x00, "error 3"},
      {"", 0x00, "error 2"},
  };
  for (const auto& c : cases) {
    Registers r = dos_name(0x3D, c.name, c.mode);
    std::string got = r.cf ? describe(r) : "ok";
    EXPECT_EQ(got, c.expected) << c.name << " mode " << int(c.mode);
    if (!r.cf) close(r.ax);
  }
}

TEST_F(HandlesTest, AccessOfTheHandleIsChecked) {
  c_.write_file("DATA.TXT", "data");
  std::uint16_t ro = open("DATA.TXT", 0x00);
  EXPECT_EQ(describe(write(ro, "x")), "error 5");
  std::uint16_t wo = open("DATA.TXT", 0x01);
  EXPECT_EQ(read(wo, 4), "!5");
  EXPECT_EQ(read(ro, 4), "data");
}

TEST_F(HandlesTest, TwentyHandlesPerProgram) {
  c_.write_file("DATA.TXT", "data");
  for (int i = 5; i < 20; ++i) EXPECT_EQ(open("DATA.TXT", 0x40), i);
  EXPECT_EQ(describe(dos_name(0x3D, "DATA.TXT", 0x40)), "error 4");
  EXPECT_FALSE(close(7).cf);
  EXPECT_EQ(open("DATA.TXT", 0x40), 7);  // the lowest free handle again
}

TEST_F(HandlesTest, DevicesAndDeviceInfo) {
  c_.write_file("DATA.TXT", "data");
  EXPECT_EQ(ioctl(0x00, 1).dx, 0x80D3);  // standard output is the console
  EXPECT_EQ(ioctl(0x06, 0).al(), 0x00);   // input status: no key yet
  qx::pc::push_key(0x1E61);
  EXPECT_EQ(ioctl(0x06, 0).al(), 0xFF);
  qx::pc::push_key(0x1C0D);
  EXPECT_EQ(read(0, 1), "a");
  std::uint16_t nul = open("NUL", 0x02);
  EXPECT_EQ(ioctl(0x00, nul).dx, 0x8084);
  EXPECT_EQ(write(nul, "gone").ax, 4);
  EXPECT_EQ(read(nul, 10), "");
  c_.make_dir("SUB");
  std::uint16_t nul2 = open("SUB\\NUL.TXT", 0x00);  // in any directory, with any extension
  EXPECT_EQ(ioctl(0x00, nul2).dx, 0x8084);
  EXPECT_FALSE(dos_name(0x3D, "\\NUL", 0).cf);
  // ... that exists: programs open DIR\NUL to learn whether DIR is there.
  EXPECT_EQ(describe(dos_name(0x3D, "NOSUCH\\NUL", 0)), "error 3");
  EXPECT_EQ(describe(dos_name(0x3D, "DATA.TXT\\NUL", 0)), "error 3");
  EXPECT_EQ(describe(dos_name(0x43, "NOSUCH\\NUL", 0)), "error 3");
  std::uint16_t f = open("DATA.TXT", 0x00);
  EXPECT_EQ(ioctl(0x00, f).dx & 0x80, 0);
  EXPECT_EQ(ioctl(0x00, f).dx & 0x1F, 2);  // drive C
  EXPECT_EQ(ioctl(0x07, f).al(), 0xFF);
  EXPECT_EQ(describe(ioctl(0x00, 19)), "error 6");
  EXPECT_EQ(describe(ioctl(0x55, f)), "error 1");
  // Without expanded memory EMMXXXX0 is an ordinary name that is not there.
  EXPECT_EQ(describe(dos_name(0x3D, "EMMXXXX0", 0)), "error 2");
}

class EmsDeviceTest : public DosTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = DosTest::machine_settings();
    s.ems_pages = 16;
    return s;
  }
};

TEST_F(EmsDeviceTest, TheManagerDeviceOpensWhenThereIsExpandedMemory) {
  std::uint16_t h = open("EMMXXXX0", 0x00);
  EXPECT_EQ(ioctl(0x00, h).dx, 0xC080);
  EXPECT_EQ(ioctl(0x07, h).al(), 0xFF);
  EXPECT_FALSE(close(h).cf);
}

TEST_F(HandlesTest, SharingAmongTheProgramsOwnOpens) {
  c_.write_file("RW.TXT", "rw");
  chmod(c_.write_file("RO.TXT", "ro").c_str(), 0444);
  // Modes: access in bits 0-2, sharing in 4-6 (0 compat, 1 deny all, 2 deny write,
  // 3 deny read, 4 deny none).
  struct Case {
    const char* name;
    std::uint8_t first, second;
    const char* expected;
  };
  const Case cases[] = {
      {"RW.TXT", 0x02, 0x02, "ok"},       // compat, compat
      {"RW.TXT", 0x00, 0x40, "error 5"},  // compat first, then a sharing mode
      {"RO.TXT", 0x00, 0x20, "ok"},       // ... but read-only file, reads both: allowed
      {"RO.TXT", 0x00, 0x40, "ok"},
      {"RW.TXT", 0x40, 0x00, "critical"},  // sharing mode first, compat second: int 24h
      {"RO.TXT", 0x40, 0x00, "ok"},
      {"RW.TXT", 0x10, 0x40, "error 5"},  // deny all
      {"RW.TXT", 0x40, 0x10, "error 5"},
      {"RW.TXT", 0x20, 0x20, "ok"},       // deny write, read; twice
      {"RW.TXT", 0x20, 0x41, "error 5"},  // deny write, then a writer
      {"RW.TXT", 0x42, 0x20, "error 5"},  // deny none read/write, then deny write
      {"RW.TXT", 0x30, 0x21, "ok"},       // deny read + read, then deny write + write
      {"RW.TXT", 0x30, 0x30, "error 5"},
      {"RW.TXT", 0x41, 0x40, "ok"},
  };
  for (const auto& c : cases) {
    qx::pc::reset(machine_settings());
    // A handler that records that it was called and answers fail.
    int calls = 0;
    std::uint16_t di = 0;
    qx::pc::FarPtr h = qx::pc::allocate_rom_entry();
    qx::pc::install_native(h, [&](Registers& e) {
      ++calls;
      di = e.di;
      e.set_al(3);
    });
    qx::pc::set_vector(0x24, h);
    std::uint16_t first = open(c.name, c.first);
    Registers r = dos_name(0x3D, c.name, c.second);
    std::string got = r.cf ? describe(r) : "ok";
    if (calls) got = r.cf && r.ax == 5 && di == 0x0D && extended_error() == 0x53 ? "critical" : "?";
    EXPECT_EQ(got, c.expected) << c.name << " " << std::hex << int(c.first) << " then "
                               << int(c.second);
    if (got == "error 5") {
      EXPECT_EQ(extended_error(), 0x20);
    }
    if (!r.cf) close(r.ax);
    close(first);
  }
}

// Reads of odd sizes and seeks every way, over a file of several host read pieces: each read
// gives what the host file holds there, whatever the open's sharing mode; and where the mode
// lets another open write, a write through it shows in the next read.
TEST_F(HandlesTest, ReadsGiveTheFilesBytesAndSeeWritesOthersMayMake) {
  std::string bytes(40000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 977) & 0xFF);
  c_.write_file("BIG.DAT", bytes);
  struct Step {
    std::uint8_t how;  // 0xFF: no seek
    std::int32_t offset;
    std::uint16_t count;
  };
  const Step steps[] = {{0xFF, 0, 256},   {0xFF, 0, 1},    {0xFF, 0, 16000}, {0xFF, 0, 700},
                        {0, 16380, 10},   {1, -5000, 300}, {0, 100, 65535},  {2, -3, 256},
                        {0xFF, 0, 256},   {0, 39990, 256}, {0, -1, 10},      {0, 50000, 10},
                        {0, 32768, 7232}, {0xFF, 0, 1}};
  for (std::uint8_t mode : {0x00, 0x20, 0x10, 0x40}) {
    std::uint16_t h = open("BIG.DAT", mode);
    std::uint32_t at = 0;
    for (const Step& s : steps) {
      if (s.how != 0xFF) {
        std::uint32_t base = s.how == 0 ? 0 : s.how == 1 ? at : std::uint32_t(bytes.size());
        at = base + std::uint32_t(s.offset);
        seek(h, s.how, s.offset);
      }
      std::string want = at < bytes.size() ? bytes.substr(at, s.count) : "";
      ASSERT_EQ(read(h, s.count), want) << "mode " << int(mode) << " at " << at;
      at += std::uint32_t(want.size());
    }
    // The whole file in reads of 145 bytes, one of which ends a byte past 16 KB (145 * 113).
    seek(h, 0, 0);
    for (std::size_t from = 0; from <= bytes.size(); from += 145)
      ASSERT_EQ(read(h, 145), bytes.substr(from, 145)) << "mode " << int(mode) << " at " << from;
    close(h);
  }
  // Opens that let a second one write: the first sees the write at its next read.
  for (auto [reader, writer] : {std::pair{0x00, 0x02}, std::pair{0x40, 0x42}}) {
    std::uint16_t r = open("BIG.DAT", std::uint8_t(reader));
    ASSERT_EQ(read(r, 256), bytes.substr(0, 256));
    std::uint16_t w = open("BIG.DAT", std::uint8_t(writer));
    seek(w, 0, 300);
    write(w, "changed");
    ASSERT_EQ(read(r, 100).substr(44), "changed" + bytes.substr(307, 49)) << int(reader);
    close(w);
    close(r);
    c_.write_file("BIG.DAT", bytes);
  }
}

class PlainOpenTest : public DosTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = DosTest::machine_settings();
    s.file_sharing = false;
    return s;
  }
};

TEST_F(PlainOpenTest, WithoutFileSharingOnlyTheAccessCounts) {
  c_.write_file("RW.TXT", "rw");
  open("RW.TXT", 0x10);
  std::uint16_t second = open("RW.TXT", 0x12);
  EXPECT_EQ(write(second, "X").ax, 1);
}

class Dos2Test : public DosTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = DosTest::machine_settings();
    s.dos_major = 2;
    s.dos_minor = 11;
    return s;
  }
};

TEST_F(Dos2Test, TheSharingBitsOfTheModeByteAreIgnored) {
  c_.write_file("RW.TXT", "rw");
  open("RW.TXT", 0x10);
  std::uint16_t second = open("RW.TXT", 0x72);  // sharing 7 is no error before DOS 3
  EXPECT_EQ(write(second, "X").ax, 1);
  EXPECT_EQ(describe(dos_name(0x3D, "RW.TXT", 0x03)), "error 12");
}

TEST_F(HandlesTest, DeleteRenameAndAttributes) {
  c_.write_file("A.TXT", "a");
  chmod(c_.write_file("RO.TXT", "ro").c_str(), 0444);
  c_.make_dir("DIR");
  EXPECT_EQ(describe(dos_name(0x41, "RO.TXT")), "error 5");
  EXPECT_EQ(describe(dos_name(0x41, "DIR")), "error 5");
  EXPECT_EQ(describe(dos_name(0x41, "NONE.TXT")), "error 2");
  std::uint16_t h = open("A.TXT", 0x00);
  EXPECT_EQ(describe(dos_name(0x41, "A.TXT")), "error 5");  // open: a sharing violation
  EXPECT_EQ(extended_error(), 0x20);
  close(h);
  EXPECT_EQ(dos_name(0x43, "RO.TXT", 0).cx, 0x21);
  EXPECT_EQ(dos_name(0x43, "DIR", 0).cx, 0x10);
  EXPECT_FALSE(dos_name(0x43, "A.TXT", 1, 0x03).cf);  // read-only and hidden
  EXPECT_EQ(dos_name(0x43, "A.TXT", 0).cx, 0x23);
  EXPECT_TRUE(fs::exists(c_.path() / ".A.TXT"));
  EXPECT_EQ(describe(dos_name(0x3D, "A.TXT", 0x01)), "error 5");
  EXPECT_FALSE(dos_name(0x43, "A.TXT", 1, 0x00).cf);
  EXPECT_EQ(dos_name(0x43, "A.TXT", 0).cx, 0x20);
  EXPECT_EQ(describe(dos_name(0x43, "A.TXT", 1, 0x04)), "error 5");  // system: not kept
  EXPECT_EQ(dos_name(0x43, "A.TXT", 0).cx, 0x20);
  put_name(kName2, "DIR\\B.TXT");
  Registers r = dos_name(0x56, "a.txt");
  r.set_ah(0x56);
  r.es = kScratch;
  r.di = kName2;
  r.ds = kScratch;
  r.dx = kName;
  EXPECT_FALSE(dos(r).cf);
  EXPECT_EQ(host_bytes(c_.path() / "DIR" / "B.TXT"), "a");
  EXPECT_FALSE(dos_name(0x41, "DIR\\B.TXT").cf);
  EXPECT_FALSE(fs::exists(c_.path() / "DIR" / "B.TXT"));
}

TEST_F(HandlesTest, CreateRules) {
  chmod(c_.write_file("RO.TXT", "keep").c_str(), 0444);
  c_.write_file(".HID.TXT", "hidden");
  c_.write_file("old.txt", "old contents");
  c_.make_dir("DIR");
  struct Case {
    const char* name;
    std::uint16_t attr;
    const char* expected;
  };
  const Case cases[] = {
      {"RO.TXT", 0, "error 5"},     {"DIR", 0, "error 5"},        {"HID.TXT", 0, "error 5"},
      {"NEW.TXT", 0x10, "error 5"}, {"NEW.TXT", 0x08, "error 5"}, {"NODIR\\X.TXT", 0, "error 3"},
      {"X?.TXT", 0, "error 3"},     {"HID.TXT", 0x02, "ok"},
      {"SYS.TXT", 0x04, "error 5"},  // the host cannot keep it: refused, not dropped
  };
  for (const auto& c : cases) {
    Registers r = dos_name(0x3C, c.name, 0, c.attr);
    EXPECT_EQ(r.cf ? describe(r) : "ok", c.expected) << c.name;
    if (!r.cf) close(r.ax);
  }
  EXPECT_EQ(host_bytes(c_.path() / "RO.TXT"), "keep");
  // An existing file is truncated and keeps its host name.
  std::uint16_t h = create("OLD.TXT");
  write(h, "new");
  close(h);
  EXPECT_EQ(host_bytes(c_.path() / "old.txt"), "new");
  EXPECT_FALSE(fs::exists(c_.path() / "OLD.TXT"));
  // Read-only from the attribute applies after the handle that created the file.
  h = create("MADE.TXT", 0x01);
  EXPECT_EQ(write(h, "abc").ax, 3);
  close(h);
  EXPECT_EQ(dos_name(0x43, "MADE.TXT", 0).cx & 0x01, 0x01);
  // Created anew over an existing file, it takes the attributes asked for.
  close(create("OLD.TXT", 0x03));
  EXPECT_EQ(dos_name(0x43, "OLD.TXT", 0).cx, 0x23);
}

TEST_F(HandlesTest, LinksArePassedOnlyInsideTheDrive) {
  qx::testing::TempDir outside;
  outside.write_file("SECRET.TXT", "secret");
  c_.write_file("REAL.TXT", "real");
  fs::create_directory_symlink(outside.path(), c_.path() / "OUT");
  fs::create_symlink(outside.path() / "SECRET.TXT", c_.path() / "LEAK.TXT");
  fs::create_symlink(c_.path() / "REAL.TXT", c_.path() / "ALIAS.TXT");
  EXPECT_EQ(describe(dos_name(0x3D, "OUT\\SECRET.TXT", 0)), "error 3");
  EXPECT_EQ(describe(dos_name(0x3D, "LEAK.TXT", 0)), "error 2");
  EXPECT_EQ(describe(dos_name(0x3C, "LEAK.TXT", 0)), "error 5");  // the name is taken on the host
  EXPECT_EQ(describe(dos_name(0x3B, "OUT")), "error 3");
  std::uint16_t h = open("ALIAS.TXT", 0);
  EXPECT_EQ(read(h, 10), "real");
  EXPECT_EQ(host_bytes(outside.path() / "SECRET.TXT"), "secret");
}

// A link inside the drive flips between a folder of the drive and one outside it while DOS
// works through it: whatever DOS did after its check must still have stayed inside.
TEST_F(HandlesTest, ALinkSwappedAfterTheCheckLeadsNowhereOutside) {
  qx::testing::TempDir outside;
  outside.write_file("SECRET.TXT", "secret");
  outside.write_file("VICTIM.TXT", "victim");
  outside.make_dir("VDIR");
  c_.write_file("REAL/SECRET.TXT", "inside");
  LinkFlipper flipper(c_.path() / "D", c_.path() / "REAL", outside.path());
  std::string leaked;
  for (int i = 0; i < 100 && leaked.empty(); ++i) {
    Registers r = dos_name(0x3D, "D\\SECRET.TXT", 0x02);
    if (!r.cf) {
      if (read(r.ax, 10) == "secret") leaked = "read";
      close(r.ax);
    }
    r = dos_name(0x3C, "D\\SECRET.TXT", 0, 0x01);  // truncates and makes read-only
    if (!r.cf) close(r.ax);
    r = dos_name(0x3C, "D\\NEW.TXT");
    if (!r.cf) close(r.ax);
    dos_name(0x39, "D\\NEWDIR");
    dos_name(0x41, "D\\VICTIM.TXT");
    dos_name(0x3A, "D\\VDIR");
    dos_name(0x43, "D\\SECRET.TXT", 1, 0x02);  // hidden: a rename on the host
    dos_name(0x43, "D\\SECRET.TXT", 1, 0x00);
    if (leaked.empty() && (host_bytes(outside.path() / "SECRET.TXT") != "secret" ||
                           !fs::exists(outside.path() / "VICTIM.TXT") ||
                           !fs::exists(outside.path() / "VDIR") ||
                           fs::exists(outside.path() / "NEW.TXT") ||
                           fs::exists(outside.path() / "NEWDIR") ||
                           fs::exists(outside.path() / ".SECRET.TXT") ||
                           (fs::status(outside.path() / "SECRET.TXT").permissions() &
                            fs::perms::owner_write) == fs::perms::none))
      leaked = "changed outside at round " + std::to_string(i);
    c_.write_file("REAL/SECRET.TXT", "inside");
    fs::permissions(c_.path() / "REAL" / "SECRET.TXT", fs::perms::owner_write,
                    fs::perm_options::add);
  }
  flipper.stop();
  EXPECT_EQ(leaked, "");
}

TEST_F(HandlesTest, ForceDuplicatePointsAHandleAtAnotherFile) {
  std::uint16_t file = create("OUT.TXT");
  std::uint16_t other = create("OTHER.TXT");
  auto force = [](std::uint16_t from, std::uint16_t to) {
    Registers r;
    r.set_ah(0x46);
    r.bx = from;
    r.cx = to;
    return dos(r);
  };
  EXPECT_FALSE(force(file, 1).cf);  // standard output into the file
  EXPECT_EQ(write(1, "via 1").ax, 5);
  EXPECT_FALSE(force(file, other).cf);  // what the handle held is closed first
  EXPECT_EQ(write(other, "+").ax, 1);
  EXPECT_FALSE(close(file).cf);
  EXPECT_EQ(write(1, "!").ax, 1);  // the file stays open through the other handles
  EXPECT_FALSE(force(1, 1).cf);
  EXPECT_EQ(describe(force(19, 1)), "error 6");
  EXPECT_EQ(describe(force(1, 20)), "error 6");
  close(1);
  close(other);
  EXPECT_EQ(host_bytes(c_.path() / "OUT.TXT"), "via 1+!");
  EXPECT_EQ(host_bytes(c_.path() / "OTHER.TXT"), "");
}

TEST_F(HandlesTest, FileSharingAnswersItsInstallationCheck) {
  struct Case {
    bool sharing;
    std::uint16_t ax, expected;
  };
  for (Case c : {Case{true, 0x1000, 0x10FF}, Case{false, 0x1000, 0x1000},
                 Case{true, 0x4300, 0x4300}, Case{true, 0x1001, 0x1001}}) {
    qx::pc::Settings s = machine_settings();
    s.file_sharing = c.sharing;
    qx::pc::reset(s);
    Registers r;
    r.ax = c.ax;
    qx::pc::interrupt(0x2F, r);
    EXPECT_EQ(r.ax, c.expected) << std::hex << c.ax << " sharing " << c.sharing;
  }
}

// Opening a file through a link that flips to an outside pipe: DOS must look at what the name
// leads to before it opens anything, as opening a pipe or a device already acts on it.
TEST_F(HandlesTest, NothingOutsideIsOpenedEvenForAMoment) {
  qx::testing::TempDir outside;
  const fs::path fifo = outside.path() / "SECRET.TXT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  c_.write_file("REAL/SECRET.TXT", "inside");
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  LinkFlipper flipper(c_.path() / "D", c_.path() / "REAL", outside.path());
  for (int i = 0; i < 300; ++i) {
    Registers r = dos_name(0x3D, "D\\SECRET.TXT", 0x02);
    if (!r.cf) close(r.ax);
    r = dos_name(0x3C, "D\\SECRET.TXT");
    if (!r.cf) close(r.ax);
  }
  flipper.stop();
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the outside pipe was opened";
  ::close(watch);
}

// A machine without any drive still has its devices: programs find expanded memory by opening
// EMMXXXX0 before they touch a disk.
class DevicesWithoutDrives : public qx::testing::MachineTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.ems_pages = 4;
    return s;
  }
};

TEST_F(DevicesWithoutDrives, BareDeviceNamesOpenAndOtherNamesDoNot) {
  for (const char* device : {"EMMXXXX0", "NUL"}) {
    Registers r = dos_name(0x3D, device, 0x00);
    ASSERT_FALSE(r.cf) << device;
    Registers c;
    c.set_ah(0x3E);
    c.bx = r.ax;
    EXPECT_FALSE(dos(c).cf) << device;
  }
  EXPECT_EQ(describe(dos_name(0x3D, "FILE.TXT", 0)), "error 3");
  EXPECT_EQ(describe(dos_name(0x3D, "\\NUL", 0)), "error 3");
}

}  // namespace

// A fixed disk of 10,000 bytes: writes that would pass the size are short, as on a full disk,
// and bytes written over a file's own bytes take no more room.
class SmallDiskTest : public HandlesTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = HandlesTest::machine_settings();
    s.drives['C'].size_limit_bytes = 10000;
    return s;
  }
};

TEST_F(SmallDiskTest, WritesStopAtTheSizeAndOldBytesStayWhole) {
  c_.write_file("sub/OLD.DAT", std::string(4000, 'o'));
  std::uint16_t h = create("C:NEW.DAT");
  EXPECT_EQ(describe(write(h, std::string(5000, 'n'))), "ok 5000");
  EXPECT_EQ(describe(write(h, std::string(5000, 'n'))), "ok 1000");  // full
  EXPECT_EQ(describe(write(h, "x")), "ok 0");
  // Over bytes the file already has: no more room needed.
  EXPECT_FALSE(seek(h, 0, 0).cf);
  EXPECT_EQ(describe(write(h, std::string(6000, 'm'))), "ok 6000");
  EXPECT_EQ(describe(write(h, "x")), "ok 0");
  close(h);
  Registers r;
  r.set_ah(0x36);
  r.set_dl(3);
  r = dos(r);
  EXPECT_EQ(std::uint32_t(r.ax) * r.cx * r.dx, 9728u);  // 19 sectors of 512 bytes
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(host_bytes(c_.path() / "sub" / "OLD.DAT"), std::string(4000, 'o'));
  EXPECT_EQ(host_bytes(c_.path() / "NEW.DAT"), std::string(6000, 'm'));
  // Deleting a file gives its room back.
  EXPECT_FALSE(dos_name(0x41, "C:NEW.DAT").cf);
  h = create("C:NEW.DAT");
  EXPECT_EQ(describe(write(h, std::string(7000, 'n'))), "ok 6000");
  close(h);
}
