// Stations on the server backend: two programs whose drive S is mapped to different host
// folders share one file through the server, refuse each other's locks and see a killed
// holder's locks go; DOS lists the server's files on that drive and refuses to open them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "qx/pc.h"
#include "rm_test.h"
#include "station.h"
#include "support/pg_server.h"

namespace qx::testing {
namespace {

PgServer& stations_server() {
  static PgServer* s = [] {
    auto* fresh = new PgServer();
    std::atexit([] { delete &stations_server(); });
    return fresh;
  }();
  return *s;
}

class Stations : public RmTest {
 protected:
  void SetUp() override {
    stations_server().clear();
    folder_ = here.path().string();
    RmTest::SetUp();
  }
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s = RmTest::machine_settings();
    s.drives['S'] = qx::pc::DriveSpec{{folder_}, false};
    s.default_drive = 'S';
    s.record_server = stations_server().conninfo();
    s.record_server_drives = "S";
    return s;
  }
  // DOS call with DS:DX at a name in the test's block; carry and AX.
  std::pair<bool, std::uint16_t> dos(std::uint16_t ax, const std::string& name, std::uint16_t cx = 0) {
    qx::pc::write_block(segment, 0xF100, name.c_str(), name.size() + 1);
    qx::pc::Registers r;
    r.ax = ax;
    r.cx = cx;
    r.ds = segment;
    r.dx = 0xF100;
    qx::pc::interrupt(0x21, r);
    return {r.cf, r.ax};
  }
  std::string found_name() {
    char name[13] = {};
    qx::pc::read_block(segment, 0xF000 + 0x1E, name, 12);
    return name;
  }

  TempDir here, there;  // the two stations' host folders for drive S
  std::string folder_;
};

TEST_F(Stations, TwoMappingsShareOneFileAndItsLocks) {
  ASSERT_EQ(create("S:\\OFFICE.ANS", create_block(8, {{1, 8, 0}})), 0);
  RmBuffers b;
  ASSERT_EQ(open(b, "S:\\OFFICE.ANS"), 0);
  for (const char* k : {"JONES   ", "SMITH   "}) ASSERT_EQ(insert(b, k), 0);
  EXPECT_TRUE(std::filesystem::is_empty(here.path())) << "nothing of the file is on the host";

  const std::string other_folder = there.path().string();
  Station station([&](Station& s) {
    folder_ = other_folder;  // the other station maps S to a folder of its own
    qx::pc::reset(machine_settings());
    qx::pc::Registers r;
    r.set_ah(0x48);
    r.bx = 0x1100;
    qx::pc::interrupt(0x21, r);
    segment = r.ax;
    RmBuffers mine;
    std::uint16_t st = open(mine, "S:\\OFFICE.ANS");
    if (st == 0) st = get(mine, 405, "SMITH   ");
    if (st == 0 && mine.data.substr(0, 8) != "SMITH   ") st = 999;
    s.send(st);
    s.receive();  // held until killed
  });
  ASSERT_EQ(station.receive(), 0) << "the other station read and locked SMITH";
  EXPECT_EQ(get(b, 405, "SMITH   "), 84) << "its lock refuses this station";
  EXPECT_EQ(get(b, 405, "JONES   "), 0);
  station.kill9();
  station.wait();
  // The server ends the killed station's session when its socket closes.
  std::uint16_t st = 84;
  for (int i = 0; i < 100 && st == 84; ++i) {
    st = get(b, 405, "SMITH   ");
    if (st == 84) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(st, 0) << "the killed station's lock went with it";
}

TEST_F(Stations, DosListsTheServersFilesAndRefusesPlainOpens) {
  here.make_dir("ANS");
  here.write_file("ANS/README.TXT", "a host file beside them");
  ASSERT_EQ(create("S:\\ANS\\JONES.ANS", create_block(8, {{1, 8, 0}})), 0);
  ASSERT_EQ(create("S:\\ANS\\SMITH.ANS", create_block(8, {{1, 8, 0}})), 0);
  ASSERT_EQ(create("S:\\TOP.ANS", create_block(8, {{1, 8, 0}})), 0);

  qx::pc::Registers r;
  r.set_ah(0x1A);
  r.ds = segment;
  r.dx = 0xF000;
  qx::pc::interrupt(0x21, r);
  std::set<std::string> names;
  for (auto res = dos(0x4E00, "S:\\ANS\\*.*", 0x16); !res.first;) {
    names.insert(found_name());
    r = {};
    r.set_ah(0x4F);
    qx::pc::interrupt(0x21, r);
    res = {r.cf, r.ax};
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "JONES.ANS", "README.TXT", "SMITH.ANS"}));
  // What a program looking for one answer file does.
  EXPECT_FALSE(dos(0x4E00, "S:\\ANS\\SMITH.ANS", 0).first);
  EXPECT_EQ(found_name(), "SMITH.ANS");
  EXPECT_TRUE(dos(0x4E00, "S:\\ANS\\BROWN.ANS", 0).first);

  EXPECT_EQ(dos(0x3D00, "S:\\ANS\\JONES.ANS"), std::make_pair(true, std::uint16_t(5))) << "open";
  EXPECT_EQ(dos(0x3C00, "S:\\TOP.ANS"), std::make_pair(true, std::uint16_t(5))) << "create";
  EXPECT_EQ(dos(0x4100, "S:\\TOP.ANS"), std::make_pair(true, std::uint16_t(5))) << "delete";
  EXPECT_FALSE(dos(0x3D00, "S:\\ANS\\README.TXT").first) << "host files open as before";
}

}  // namespace
}  // namespace qx::testing
