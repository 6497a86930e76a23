// The word-processor list QX_WPS.FIL and the choice of a word processor (steps 3 and 4).
#pragma once

#include <vector>

#include "ins/QX_INS/state.h"

namespace ins {

// QX_WPS.FIL: fixed records of 621 bytes, record k for word processor k.
inline constexpr std::size_t kWpRecordBytes = 621;
inline constexpr std::size_t kWpNameBytes = 39;
inline constexpr std::size_t kWpProgramLengthAt = 39, kWpProgramAt = 41, kWpProgramBytes = 39;
inline constexpr std::size_t kWpNumberAt = 382;
inline constexpr int kMaxWordProcessors = 200;
inline constexpr const char* kNoWordProcessor = "* No word processor *";

// The records a list file of that length holds: the length over 621, rounded to the nearest
// whole number (halves to the even one), at most 200. A part-record of 311 bytes or more counts.
int wp_record_count(qx::Long file_length);

// What a record gives the settings: setting 8 (the first three digits of the number at 382,
// without a sign) and setting 9 (the program file name).
Text wp_setting_number(const Text& record);
Text wp_program_file(const Text& record);

// The list as step 3 shows it: entry 0 is "* No word processor *", entries 1 to n the names.
struct WpList {
  std::vector<Text> names;  // names[0] is entry 0
  int count() const { return int(names.size()) - 1; }
};
// Reads the list from the file; a run-time error number on failure (the file is closed).
int read_wp_list(const Text& file, WpList& list);

// Where entry i stands when the page starts at entry `page_start` (always even): its text's
// row and column, and the 38 cells of its highlight from one column left of the text.
struct EntryPlace {
  int row, column, highlight_column;
};
EntryPlace entry_place(int entry, int page_start);
// "12. Name", the name cut to `width` characters.
Text entry_text(const WpList& list, int entry, std::size_t width);

}  // namespace ins
