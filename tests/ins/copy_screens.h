// Distribution sets for installer runs (diskette folders with files of chosen sizes, the
// word-processor list) and the expected screens of the copy, its dialogs and the list.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ins/installer_run.h"

namespace ins_test {

// Keys from the introduction to the copy: colour, no word processor, the default plan.
inline constexpr const char* kToCopy = "Enter Enter Enter Enter";

// The lists of the two sets, in copy order.
extern const std::vector<std::string> kSet35;
extern const std::vector<std::string> kSet525Disk1;
extern const std::vector<std::string> kSet525Disk2;

// Bytes of a sample file: its name, then numbered lines, cut to the size, so that two files,
// or two blocks of one file, never look alike.
std::string sample_bytes(const std::string& name, std::size_t size);
// Writes the named files into a folder with the sizes given (the default size when none).
void put_files(const fs::path& folder, const std::vector<std::string>& names,
               std::size_t size = 100);

// A word-processor list file: one 621-byte record per entry, and `tail` more bytes.
struct Wp {
  std::string name;
  std::string program;
  int number = 0;
  int program_length = -1;  // the stored length; -1: the program name's own
};
std::string wp_list(const std::vector<Wp>& entries, std::size_t tail = 0);
// n entries named "Word processor 1" ... with program files WP1.EXE ...
std::vector<Wp> numbered_wps(int n);

// The copy screen after a diskette's files: shaded, the header band, the footer cut from
// column 30 and the totals line; row 22 shaded. The cursor, hidden, stays where the progress
// line of the last file copied left it (after its destination), if there was one.
Canvas copy_screen(const Colours& k, int total, const std::string& last_destination = "");
// The library's busy box with a status text.
void busy_box(Canvas& c, const Colours& k, const std::string& text);
// The end of a completed run: the busy box over the last copy screen.
Canvas completed(const Colours& k, int total);
// The prompt for a diskette after the first, over the copy screen of the one before.
Canvas diskette_prompt(const Colours& k, int number, const std::string& label, int total);
// The Retry/Skip/Abort dialog over a canvas.
void copy_error_dialog(Canvas& c, const Colours& k, const std::string& verb,
                       const std::string& file, const std::string& label);
// The progress line of a file being copied, the cursor hidden after the destination.
void progress_line(Canvas& c, const Colours& k, const std::string& file,
                   const std::string& destination);
// The dialog for an essential file missing after the copy.
void missing_file_dialog(Canvas& c, const Colours& k, const std::string& path);

// The word-processor list with the page starting at `page`, `selected` highlighted; names are
// entries 1 to n.
Canvas wp_list_screen(const Colours& k, const std::vector<std::string>& names, int page,
                      int selected);
// Where entry i's text stands on a page.
std::pair<int, int> entry_at(int entry, int page);
std::string entry_label(const std::vector<std::string>& names, int entry, std::size_t width);

// The step 4 screen up to the drive field, with the drives listed.
Canvas wp_drive_screen(const Colours& k, const std::string& listed);

// Every file and folder below a folder, by its path relative to it (folders end in "/" and
// hold ""), with the file's bytes.
std::map<std::string, std::string> tree(const fs::path& root);

// A setting of QX_SET.FIL (1 to 19); "" when the file is not there.
std::string setting(const fs::path& settings_file, int number);

}  // namespace ins_test
