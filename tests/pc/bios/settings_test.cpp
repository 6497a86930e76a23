// Machine settings from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qx/pc.h"

namespace {

// Each test puts QX_ variables into the process environment, has the library read them, and
// compares the returned Settings, the warnings or the text of the thrown std::invalid_argument.
// The environment is shared by the tests of a run, so the fixture removes its listed names after
// each one. Where a loop tries different variables, it also unsets each name itself, because a
// leftover value would be read along with the next case.
class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
  }
  // The last argument makes setenv replace an existing value, so a loop can set the same name
  // again without unsetting it.
  static void set(const char* name, const char* value) { setenv(name, value, 1); }

  // A test that sets a name missing from this list must unset it itself, or the value stays for
  // the tests that follow. Unsetting a name that was not set does no harm.
  static constexpr const char* kNames[] = {
      "QX_ADAPTER",   "QX_KEYBOARD",        "QX_DRIVE_A",        "QX_DRIVE_B",
      "QX_DRIVE_C",   "QX_DRIVE_D",         "QX_DEFAULT_DRIVE",  "QX_DOS_VERSION",
      "QX_SHARE",     "QX_EMS_PAGES",       "QX_RECORD_MANAGER", "QX_MULTI_USER",
      "QX_COMPANION", "QX_COMPANION_BYTES", "QX_CLOCK",          "QX_CLOCK_START",
      "QX_PATH",      "QX_DRIVE_C_SIZE",    "QX_DRIVE_D_SIZE",   "QX_RM_SYNC",
      "QX_RM_LOCK_WAIT",
  };
};

TEST_F(SettingsTest, EveryVariableSetsItsSetting) {
  set("QX_ADAPTER", "Mono");
  set("QX_KEYBOARD", "standard");
  set("QX_DRIVE_A", "/dist/disk1;/dist/disk2");
  set("QX_DRIVE_C", "/hd");
  set("QX_DEFAULT_DRIVE", "a:");
  set("QX_DOS_VERSION", "3.3");
  set("QX_SHARE", "off");
  set("QX_EMS_PAGES", "64");
  set("QX_RECORD_MANAGER", "on");
  set("QX_MULTI_USER", "yes");
  set("QX_RM_SYNC", "Normal");
  set("QX_RM_LOCK_WAIT", "5");
  set("QX_COMPANION", "1");
  set("QX_COMPANION_BYTES", "32768");
  set("QX_CLOCK", "real");
  set("QX_CLOCK_START", "23:59:50");
  set("QX_PATH", "C:\\QX;A:\\");
  qx::pc::Settings s = qx::pc::settings_from_environment();
  EXPECT_EQ(s.adapter, qx::pc::Adapter::Monochrome);
  EXPECT_FALSE(s.enhanced_keyboard);
  ASSERT_EQ(s.drives.size(), 2u);
  EXPECT_TRUE(s.drives['A'].diskette);
  // The semicolon separates the folders and their order is kept. Only a diskette drive is shown
  // taking several: two folders for drive C are among the bad values below.
  EXPECT_EQ(s.drives['A'].folders, (std::vector<std::string>{"/dist/disk1", "/dist/disk2"}));
  EXPECT_FALSE(s.drives['C'].diskette);
  EXPECT_EQ(s.drives['C'].folders, std::vector<std::string>{"/hd"});
  // The value was "a:", so the colon is dropped and the letter raised to upper case.
  EXPECT_EQ(s.default_drive, 'A');
  EXPECT_EQ(s.dos_major, 3);
  // One digit after the point counts as tens: "3.3" is version 3.30, not 3.03.
  EXPECT_EQ(s.dos_minor, 30);
  EXPECT_FALSE(s.file_sharing);
  EXPECT_EQ(s.ems_pages, 64);
  EXPECT_TRUE(s.record_manager);
  EXPECT_TRUE(s.multi_user);
  EXPECT_EQ(s.record_sync, qx::pc::RecordSync::Normal);
  EXPECT_EQ(s.record_lock_wait_seconds, 5);
  EXPECT_TRUE(s.companion);
  EXPECT_EQ(s.companion_bytes, 32768);
  EXPECT_FALSE(s.virtual_clock);
  // 23:59:50 is 23 * 3600 + 59 * 60 + 50 = 86390 seconds after midnight.
  EXPECT_DOUBLE_EQ(s.start_seconds, 86390);
  EXPECT_EQ(s.dos_path, "C:\\QX;A:\\");
}

TEST_F(SettingsTest, UnsetVariablesKeepTheDefaultsAndAnEmptyDriveRemovesIt) {
  qx::pc::Settings defaults;
  defaults.drives['C'] = qx::pc::DriveSpec{{"/x"}, false};
  defaults.ems_pages = 8;
  set("QX_DRIVE_C", "");
  // The argument is the starting point, and a variable that is not set leaves its field as passed
  // in, here 8 pages. A variable set to an empty text is not the same as an unset one: it takes
  // drive C out.
  qx::pc::Settings s = qx::pc::settings_from_environment(defaults);
  EXPECT_TRUE(s.drives.empty());
  EXPECT_EQ(s.ems_pages, 8);
  EXPECT_EQ(s.adapter, qx::pc::Adapter::Colour);
  EXPECT_TRUE(s.virtual_clock);
}

TEST_F(SettingsTest, DosVersions) {
  struct Case {
    const char* text;
    int major, minor;
  };
  for (Case c : {Case{"3", 3, 0}, Case{"5", 5, 0}, Case{"3.3", 3, 30}, Case{"3.30", 3, 30},
                 Case{"6.22", 6, 22}, Case{"2.1", 2, 10}}) {
    set("QX_DOS_VERSION", c.text);
    qx::pc::Settings s = qx::pc::settings_from_environment();
    EXPECT_EQ(s.dos_major, c.major) << c.text;
    EXPECT_EQ(s.dos_minor, c.minor) << c.text;
  }
}

// A QX_ variable that nothing reads is named with the known name nearest to it.
TEST_F(SettingsTest, UnknownVariablesAreWarnedAbout) {
  struct Case {
    const char* name;
    const char* says;  // nullptr: no warning
  };
  // The suggestion is sensitive to case, so QX_DRIVE_c is unknown although QX_DRIVE_C is a
  // setting. A name far from the known ones gets a pointer to the documentation and no guess.
  const Case cases[] = {
      {"QX_EMS_PAGE", "QX_EMS_PAGE is not a setting of the machine; did you mean QX_EMS_PAGES?"},
      {"QX_ADAPTOR", "did you mean QX_ADAPTER?"},
      {"QX_DRIVE_c", "did you mean QX_DRIVE_C?"},
      {"QX_CLCOK", "did you mean QX_CLOCK?"},  // two letters swapped
      {"QX_SOMETHING_ELSE_ENTIRELY", "is not a setting of the machine (docs/SETTINGS.md"},
      {"QX_EMS_PAGES", nullptr},
      {"QX_DRIVE_Q", nullptr},
      {"QX_DATA_DIR", nullptr},
      {"QXADAPTER", nullptr},  // not a QX_ name at all
  };
  for (const Case& c : cases) {
    setenv(c.name, "1", 1);
    std::vector<std::string> warnings = qx::pc::settings_warnings();
    // Several of these names are not in kNames, so TearDown would not remove them.
    unsetenv(c.name);
    std::string all;
    for (const auto& w : warnings) all += w + "\n";
    if (!c.says) {
      // Only this name is looked for, since the environment the tests run in may hold other QX_
      // variables with warnings of their own.
      EXPECT_EQ(all.find(c.name), std::string::npos) << all;
      continue;
    }
    EXPECT_NE(all.find(c.says), std::string::npos) << c.name << ": " << all;
    if (std::string(c.says).find("did you mean") == std::string::npos)
      EXPECT_EQ(all.find("did you mean"), std::string::npos) << all;
  }
}

TEST_F(SettingsTest, BadValuesNameTheVariable) {
  const std::pair<const char*, const char*> cases[] = {
      {"QX_ADAPTER", "hercules"},      {"QX_KEYBOARD", "101"},
      {"QX_DRIVE_C", "/a;/b"},         {"QX_DRIVE_A", "/a;;/b"},
      {"QX_DEFAULT_DRIVE", "CD"},      {"QX_DEFAULT_DRIVE", "1"},
      {"QX_DOS_VERSION", "1"},         {"QX_DOS_VERSION", "1.0"},
      {"QX_DOS_VERSION", "5.100"},     {"QX_DOS_VERSION", "x.y"},
      {"QX_EMS_PAGES", "-1"},          {"QX_EMS_PAGES", "4096"},
      {"QX_EMS_PAGES", "12k"},         {"QX_RECORD_MANAGER", "maybe"},
      {"QX_COMPANION_BYTES", "70000"}, {"QX_CLOCK", "fast"},
      {"QX_RM_SYNC", "sometimes"},     {"QX_RM_LOCK_WAIT", "3601"},
      {"QX_CLOCK_START", "24:00"},     {"QX_CLOCK_START", "12:60:00"},
      {"QX_CLOCK_START", "90000"},     {"QX_CLOCK_START", "1:2:3:4"},
      {"QX_PATH", "C:\\\tX"},          {"QX_SHARE", ""},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    set(name, value);
    try {
      qx::pc::settings_from_environment();
      // ADD_FAILURE records the failure without leaving the loop, so the variable is still unset
      // below and the other cases run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // rfind with position 0 can match only at the start, so the message has to begin with the
      // variable's name.
      EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0u) << e.what();
    }
    // Left in place, QX_ADAPTER=hercules would still be refused in the QX_KEYBOARD case, and the
    // message could name the wrong variable.
    unsetenv(name);
  }
}

TEST_F(SettingsTest, ControlCharactersInABadValueAreQuotedAsHex) {
  set("QX_PATH", "C:\\\x1B[2J");
  try {
    qx::pc::settings_from_environment();
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    // The value holds a real escape byte after the path's backslash. The message must spell it as
    // the four characters \x1B, because the raw sequence would clear the terminal it is printed
    // on.
    EXPECT_NE(std::string(e.what()).find("not 'C:\\\\x1B[2J'"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, ADriveSizeLimitsADriveThatIsGiven) {
  set("QX_DRIVE_C", "/hd");
  // K and M are powers of 1024 in either case: 360K is 360 * 1024 = 368640. 4095M is accepted and
  // 4096M, exactly 4 GiB, is refused below.
  const std::pair<const char*, std::uint64_t> sizes[] = {
      {"1000", 1000}, {"360K", 368640}, {"20m", 20u << 20}, {"4095M", 4095ull << 20}};
  for (const auto& [value, bytes] : sizes) {
    set("QX_DRIVE_C_SIZE", value);
    EXPECT_EQ(qx::pc::settings_from_environment().drives['C'].size_limit_bytes, bytes) << value;
  }
  for (const char* value : {"0", "", "12x", "K", "-5", "4096M", "99999999999"}) {
    set("QX_DRIVE_C_SIZE", value);
    EXPECT_THROW(qx::pc::settings_from_environment(), std::invalid_argument) << value;
  }
  // The last bad size would otherwise still be set and be refused in place of the size for drive
  // D.
  unsetenv("QX_DRIVE_C_SIZE");
  set("QX_DRIVE_D_SIZE", "1M");
  try {
    qx::pc::settings_from_environment();
    ADD_FAILURE() << "a size for a drive that is not given was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("QX_DRIVE_D_SIZE", 0), 0u) << e.what();
  }
}

TEST_F(SettingsTest, TheDefaultDriveMustBeADriveThatIsGiven) {
  set("QX_DRIVE_C", "/hd");
  set("QX_DEFAULT_DRIVE", "D");
  EXPECT_THROW(qx::pc::settings_from_environment(), std::invalid_argument);
  set("QX_DEFAULT_DRIVE", "c");
  EXPECT_EQ(qx::pc::settings_from_environment().default_drive, 'C');
}

}  // namespace
