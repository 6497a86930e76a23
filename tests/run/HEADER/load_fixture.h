// Test support for the questionnaire loader: a machine with drive C on a temporary folder, an
// error file whose messages name their own numbers, store 1 of the block store set up, and a
// load that records every message it showed and checks that no file stays open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "acceptance/program_run.h"
#include "qx/call.h"
#include "qx/files.h"
#include "qx/routines/blockstore.h"
#include "qx/routines/questionnaire.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/shared.h"
#include "run/menus/dialog_fixture.h"

namespace qx::header_test {

namespace pc = qx::pc;
inline const Text kSep = "\x0f\x0f";

// A questionnaire file's bytes: the lines, each ended by CR LF.
inline std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const std::string& l : all) out += l + "\r\n";
  return out;
}

inline std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path sample(const std::string& name) {
  return std::filesystem::path(QX_SOURCE_DIR) / "data" / "questionnaires" / name;
}

// What one call of LOAD_QTN handed back, and the messages it showed on the way (the text of
// each message box's row 13 between its "***" marks, or the plain line).
struct Loaded {
  Int failed = 99, count = -99, ddef_count = -99, highest_key = 0;
  Text header_line_3 = "not set", line_after_header = "not set";
  Array<Int> key_index{1, 500};
  Array<Text> ddef_lines{1, 5};
  std::vector<std::string> messages;
};

inline constexpr Int kUntouchedKey = -7;
inline const Text kUntouchedDdef = "untouched";

class LoadTest : public qx::testing::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    std::map<int, std::string> messages;
    for (int n : {7, 8, 30, 53, 55, 57, 64, 75, 95, 102, 300})
      messages[n] = " M" + std::to_string(n) + " \x01 ";
    write_file("QX_ERR.FIL", qx::testing::error_file(messages));
    Shared& s = shared();
    s.QTN_MAX = 500;
    s.QTN_SEP = kSep;
    s.DATAVEX_ON = 0;
    Int video = -1;  // no retrace wait
    SET_VIDEO(video);
    set_up_store(200000);
  }

  static void set_up_store(Long size) {
    Int function = 1, store = 1, highest = Int(2 * shared().QTN_MAX + 10), result = -1;
    STORE_CTL(function, store, size, highest, result);
    ASSERT_EQ(result, 0);
  }

  // The messages the screen showed at each key taken, without the box's decoration.
  static std::vector<std::string> message_lines(const acceptance::InterruptWatch& watch) {
    static const std::string kOpen = "***", kClose = "- Press any key ***";
    std::vector<std::string> out;
    for (const acceptance::Screen& screen : watch.screens()) {
      std::string line = acceptance::message_line(screen);
      if (line.size() >= kOpen.size() + kClose.size() && line.starts_with(kOpen) &&
          line.ends_with(kClose))
        line = line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size());
      out.push_back(line);
    }
    return out;
  }

  // Loads the file by number as a program does, with an Enter ready for each message box,
  // and checks afterwards that no file of the shared set is left open.
  Loaded load(Int mode, const Text& name, Loaded in = {}) {
    for (Int k = 1; k <= 500; ++k) in.key_index[k] = kUntouchedKey;
    for (Int n = 1; n <= 5; ++n) in.ddef_lines[n] = kUntouchedDdef;
    Text file = name;
    std::string enters;
    for (int i = 0; i < 8; ++i) enters += "Enter ";
    keys(enters);
    acceptance::KeyWatch watch;
    qx::call(0, mode, file, in.key_index, in.failed, in.count, in.header_line_3, in.ddef_lines,
             in.line_after_header, in.ddef_count, in.highest_key);
    in.messages = message_lines(watch);
    for (Int n = 1; n <= 255; ++n) EXPECT_FALSE(files::is_open(n)) << "file " << n << " " << name;
    keys("");
    return in;
  }

  void write_qtn(const std::string& name, const std::string& bytes) const {
    write_file(name, bytes);
  }

  // A block of store 1 in full, however long.
  static Text block(Int number) {
    Int length = 0, store = 1, result = -1;
    Text empty;
    BLOCK_READ(length, store, number, empty, result);
    Text buffer(std::size_t(length), ' ');
    BLOCK_READ(length, store, number, buffer, result);
    EXPECT_EQ(result, 0) << number;
    return buffer;
  }
};

}  // namespace qx::header_test
