// The copy of the distribution diskettes as a user meets it: both sets, the diskette prompt and
// swap, files copied byte for byte whatever their size, re-installing over an installation, the
// Retry/Skip/Abort dialog for a file missing, unreadable or unwritable, a drive without a
// diskette, a full hard disk, the check of the essential files, and CHANGE.BAT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ins/copy_screens.h"

namespace ins_test {
namespace {

fs::path program_dir(const Installation& inst) {
  return inst.hard_disk() / "QX30";
}

// Every file of the list is in the program directory, equal to its source byte for byte.
void expect_copied(const Installation& inst, const fs::path& disk,
                   const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const fs::path copy = program_dir(inst) / f;
    ASSERT_TRUE(fs::exists(copy)) << f << " was not copied";
    EXPECT_TRUE(read_file(copy) == read_file(disk / f))
        << f << ": " << fs::file_size(copy) << " bytes, source " << fs::file_size(disk / f);
  }
}

// Diskette 1 holding the 5.25-inch set's first diskette, and diskette 2 beside it.
fs::path make_set525(Installation& inst) {
  fs::remove(inst.disk1() / "QX_TYP.DAT");
  const fs::path disk2 = inst.dir().make_dir("disk2");
  fs::rename(inst.disk1() / "QX_PAK2.EXE", disk2 / "QX_PAK2.EXE");
  inst.env["QX_DRIVE_A"] = inst.disk1().string() + ";" + disk2.string();
  return disk2;
}

TEST(Copy, TheOneDisketteSetIsCopiedWithoutAPromptByteForByte) {
  Installation inst;
  // Sizes at and around the 16,384-byte block.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"QX.COM", 0}, {"UNPACK.EXE", 16384}, {"QX_PAK1.EXE", 32768}, {"QX_PAK2.EXE", 16385}};
  for (const auto& [name, size] : sizes) put_files(inst.disk1(), {name}, size);
  RunResult r = inst.run(kToCopy);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_SCREEN(r, completed(kColour, 7));
  expect_copied(inst, inst.disk1(), kSet35);
  EXPECT_EQ(fs::file_size(program_dir(inst) / "QX.COM"), 0u);
  EXPECT_TRUE(fs::exists(program_dir(inst) / "CHANGE.BAT"));
  // Only the files of the list are copied.
  EXPECT_FALSE(fs::exists(program_dir(inst) / "QX_TYP.DAT"));
  EXPECT_FALSE(fs::exists(program_dir(inst) / "QX_INS.EXE"));
}

TEST(Copy, ReinstallingReplacesLargerFilesAndKeepsWhatItCannotWrite) {
  Installation inst;
  fs::create_directories(program_dir(inst));
  // An earlier installation with larger files, one of them read-only.
  put_files(program_dir(inst), kSet35, 70000);
  put_files(program_dir(inst), {"NOTES.TXT"}, 10);
  chmod((program_dir(inst) / "QX.COM").c_str(), 0444);
  const std::string kept = read_file(program_dir(inst) / "QX.COM");

  Canvas dialog = copy_screen(kColour, 1);
  progress_line(dialog, kColour, "QX.COM", "C:\\QX30\\QX.COM");
  copy_error_dialog(dialog, kColour, " copy ", "QX.COM", "Disk 1");
  EXPECT_SCREEN(inst.run(kToCopy), dialog);

  // Skip leaves it out; the rest replaces the larger files exactly.
  RunResult r = inst.run(std::string(kToCopy) + " s");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_SCREEN(r, completed(kColour, 6));
  std::vector<std::string> replaced = kSet35;
  replaced.erase(replaced.begin() + 1);
  expect_copied(inst, inst.disk1(), replaced);
  EXPECT_EQ(read_file(program_dir(inst) / "QX.COM"), kept);
  EXPECT_EQ(read_file(program_dir(inst) / "NOTES.TXT"), sample_bytes("NOTES.TXT", 10));
}

TEST(Copy, TheSecondDisketteIsAskedForAndSwappedIn) {
  Installation inst;
  const fs::path disk2 = make_set525(inst);
  // Diskette 1's six files without a prompt, then the prompt for diskette 2.
  RunResult at_prompt = inst.run(kToCopy);
  EXPECT_SCREEN(at_prompt, diskette_prompt(kColour, 2, "Disk 2", 6));
  expect_copied(inst, inst.disk1(), kSet525Disk1);
  EXPECT_FALSE(fs::exists(program_dir(inst) / "QX_PAK2.EXE"));

  // Any key goes on, ESC too; there is no third diskette in this edition.
  for (const char* key : {"Enter", "Esc", "x"}) {
    SCOPED_TRACE(key);
    fs::remove_all(program_dir(inst));
    RunResult r = inst.run(std::string(kToCopy) + " swap A " + key);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_SCREEN(r, completed(kColour, 7));
    expect_copied(inst, inst.disk1(), kSet525Disk1);
    expect_copied(inst, disk2, kSet525Disk2);
  }

  // CTRL+ESC at the prompt abandons the installation with diskette 2 not copied.
  fs::remove_all(program_dir(inst));
  RunResult r = inst.run(std::string(kToCopy) + " Ctrl+Esc");
  EXPECT_SCREEN(r, abandoned());
  EXPECT_FALSE(fs::exists(program_dir(inst) / "QX_PAK2.EXE"));
  EXPECT_FALSE(fs::exists(program_dir(inst) / "CHANGE.BAT"));
}

TEST(Copy, ASetKeptInTheProgramDirectoryItselfIsLeftWhole) {
  Installation inst;
  // Drive A: over the program directory: every file is its own destination, and creating it
  // anew would empty it before it was read.
  fs::create_directories(program_dir(inst));
  fs::copy(inst.disk1(), program_dir(inst));
  inst.env["QX_DRIVE_A"] = program_dir(inst).string();
  RunResult r = inst.run(kToCopy);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_SCREEN(r, completed(kColour, 7));
  expect_copied(inst, inst.disk1(), kSet35);
}

TEST(Copy, AnEmptyDriveGivesTheDialogAndRetryReadsTheDisketteSwappedIn) {
  Installation inst;
  const fs::path disk2 = make_set525(inst);
  // Drive A's second "diskette" is a folder that is not there: the drive is empty.
  const fs::path empty = inst.dir().path() / "no-diskette";
  inst.env["QX_DRIVE_A"] = inst.disk1().string() + ";" + empty.string() + ";" + disk2.string();
  const std::string to_dialog = std::string(kToCopy) + " swap A Enter";
  Canvas dialog = copy_screen(kColour, 6);
  copy_error_dialog(dialog, kColour, " copy ", "QX_PAK2.EXE", "Disk 2");
  EXPECT_SCREEN(inst.run(to_dialog), dialog);
  // Retry with the drive still empty shows the dialog again.
  EXPECT_SCREEN(inst.run(to_dialog + " r"), dialog);

  RunResult r = inst.run(to_dialog + " r swap A r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_SCREEN(r, completed(kColour, 7));
  expect_copied(inst, disk2, kSet525Disk2);
}

TEST(Copy, SkipAndAbortInTheDialog) {
  struct Case {
    const char* missing;  // left off diskette 1
    const char* keys;     // from the introduction on
    bool completes;
    int total;
  };
  const Case cases[] = {
      // The error file is not essential: Skip goes on without it.
      {"QX_ERR.FIL", "Enter Enter Enter Enter s", true, 6},
      // Without the list the word-processor step is skipped too, and so is its copy.
      {"QX_WPS.FIL", "Enter Enter s Enter s", true, 6},
      // An essential file skipped ends the installation at the check.
      {"QX_PAK2.EXE", "Enter Enter Enter Enter s Enter", false, 6},
      // Abort ends it at once.
      {"QX_ERR.FIL", "Enter Enter Enter Enter a", false, 2},
      // ESC (and CTRL+ESC) are not special in the dialog: it shows again.
      {"QX_ERR.FIL", "Enter Enter Enter Enter Esc Ctrl+Esc s", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.missing) + ": " + c.keys);
    Installation inst;
    fs::remove(inst.disk1() / c.missing);
    RunResult r = inst.run(c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.completes) {
      EXPECT_SCREEN(r, completed(kColour, c.total));
    } else {
      EXPECT_SCREEN(r, abandoned());
    }
    EXPECT_FALSE(fs::exists(program_dir(inst) / c.missing));
    EXPECT_EQ(fs::exists(program_dir(inst) / "CHANGE.BAT"), c.completes);
  }
}

TEST(Copy, AnEssentialFileMissingAfterTheCopyShowsItsDialogUntilAborted) {
  Installation inst;
  fs::remove(inst.disk1() / "QX_PAK1.EXE");
  Canvas dialog = copy_screen(kColour, 6, "C:\\QX30\\QX_PAK2.EXE");
  missing_file_dialog(dialog, kColour, "C:\\QX30\\QX_PAK1.EXE");
  EXPECT_SCREEN(inst.run(std::string(kToCopy) + " s"), dialog);
  // ESC shows it again, and only Enter or A ends the run.
  EXPECT_SCREEN(inst.run(std::string(kToCopy) + " s Esc x"), dialog);
  EXPECT_SCREEN(inst.run(std::string(kToCopy) + " s Esc a"), abandoned());
  EXPECT_FALSE(fs::exists(program_dir(inst) / "CHANGE.BAT"));
}

TEST(Copy, AFullHardDiskShowsTheDialogAndHarmsNothingCopiedBefore) {
  Installation inst;
  put_files(inst.disk1(), {"QX.COM"}, 1000);
  put_files(inst.disk1(), {"QX_PAK1.EXE"}, 40000);
  put_files(inst.disk1(), {"QX_PAK2.EXE"}, 1000);
  // Room for the settings file and the first four files, and half of the fifth.
  std::uintmax_t room = 200 + 20000;
  for (const char* f : {"QX_RUN.EXE", "QX.COM", "QX_ERR.FIL", "QX_WPS.FIL"})
    room += fs::file_size(inst.disk1() / f);
  inst.env["QX_DRIVE_C_SIZE"] = std::to_string(room);

  Canvas dialog = copy_screen(kColour, 4);
  progress_line(dialog, kColour, "QX_PAK1.EXE", "C:\\QX30\\QX_PAK1.EXE");
  copy_error_dialog(dialog, kColour, " copy ", "QX_PAK1.EXE", "Disk 1");
  EXPECT_SCREEN(inst.run(kToCopy), dialog);
  EXPECT_SCREEN(inst.run(std::string(kToCopy) + " r"), dialog);
  expect_copied(inst, inst.disk1(), {"QX_RUN.EXE", "QX.COM", "QX_ERR.FIL", "QX_WPS.FIL"});
  // The part of the file that did not fit is not left to pass for the file.
  EXPECT_FALSE(fs::exists(program_dir(inst) / "QX_PAK1.EXE"));

  // Skipped, it is caught by the check of the essential files.
  Canvas missing = copy_screen(kColour, 6, "C:\\QX30\\QX_PAK2.EXE");
  missing_file_dialog(missing, kColour, "C:\\QX30\\QX_PAK1.EXE");
  EXPECT_SCREEN(inst.run(std::string(kToCopy) + " s"), missing);
  expect_copied(inst, inst.disk1(),
                {"QX_RUN.EXE", "QX.COM", "QX_ERR.FIL", "QX_WPS.FIL", "UNPACK.EXE", "QX_PAK2.EXE"});
}

TEST(Copy, AWriteProtectedHardDiskStopsBeforeTheCopyAndKeepsTheEarlierInstallation) {
  Installation inst;
  ASSERT_EQ(inst.run(kToCopy).status, 0);
  const auto before = tree(inst.hard_disk());
  put_files(inst.disk1(), {"QX.COM", "QX_PAK1.EXE"}, 5000);  // a newer set
  ::chmod(inst.hard_disk().c_str(), 0555);
  RunResult r = inst.run(kToCopy);
  ::chmod(inst.hard_disk().c_str(), 0755);
  // The settings file cannot be written: its message, over the question asked again.
  Canvas expected = edit_question(kColour, 2);
  message_box(expected, kColour, " Permission denied  ");
  for (int row = 11; row <= 15; ++row)
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(r.screen.at(row, column), expected.screen.at(row, column)) << row << "," << column;
  EXPECT_TRUE(tree(inst.hard_disk()) == before);
}

TEST(Copy, ChangeBatNamesTheDisplaySwitchAndTheProgramDirectoryAsEntered) {
  const std::string body_end =
      "IF NOT EXIST QX_PAK1.EXE GOTO LEAVE\r\nIF NOT EXIST QX_PAK2.EXE GOTO LEAVE\r\n";
  struct Case {
    const char* keys;  // from the introduction to the copy
    const char* program_dir;
    const char* bat;  // the host path of CHANGE.BAT
    const char* sw;
  };
  const Case cases[] = {
      {"Enter Enter Enter Enter", "C:\\QX30", "QX30/CHANGE.BAT", "/C"},
      {"Enter m Enter Enter", "C:\\QX30", "QX30/CHANGE.BAT", "/B"},
      // A trailing backslash stays in line 3; the file lands in the directory all the same.
      {"Enter Enter Enter y End \"\\\\\" F10", "C:\\QX30\\", "QX30/CHANGE.BAT", "/C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Installation inst;
    RunResult r = inst.run(c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string s = c.sw;
    const std::string expected =
        "ECHO OFF\r\nC:\r\ncd " + std::string(c.program_dir) + "\r\n" + body_end + "UNPACK " + s +
        "/P=QX_PAK1.EXE\r\n" + "QX_PAK1 -o > NUL\r\nDEL QX_PAK1.EXE\r\n" + "UNPACK /RS " + s +
        "/P=QX_PAK2.EXE\r\nQX_PAK2 -o > NUL\r\nQX_SHL " + s + "\r\n:LEAVE\r\nDEL CHANGE.BAT\r\n";
    EXPECT_EQ(read_file(inst.hard_disk() / c.bat), expected);
  }
}

}  // namespace
}  // namespace ins_test
