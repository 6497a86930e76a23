// A program's first step with a questionnaire, through the exports by number: the sample client
// intake form loaded in full mode with the database add-on, a question fetched from store 1 and
// its options read with the getters; and a questionnaire that is not there, shown to the user
// with the package's own message.
#include <gtest/gtest.h>

#include <filesystem>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

struct Load {
  Int failed = 0, count = 0, ddef_count = 0, highest_key = 0;
  Text header_line_3, line_after_header;
  Array<Int> key_index{1, 500};
  Array<Text> ddef_lines{1, 5};

  void run(Int mode, const Text& name) {
    Text file = name;
    call(0, mode, file, key_index, failed, count, header_line_3, ddef_lines, line_after_header,
         ddef_count, highest_key);
  }
};

TEST_F(ProgramRun, AQuestionnaireLoadedAndAQuestionReadFromTheStore) {
  std::filesystem::copy_file(
      std::filesystem::path(QX_SOURCE_DIR) / "data" / "questionnaires" / "INTAKE.QTN",
      drive_c() / "INTAKE.QTN");
  start_up();
  shared().DATAVEX_ON = -1;
  draw_background();
  const Screen before = Screen::now();
  const Shared& s = shared();
  Int function = 1, store = 1, highest = Int(2 * s.QTN_MAX), result = -1;
  Long size = 60000;
  call(78, function, store, size, highest, result);
  ASSERT_EQ(result, 0);

  Load load;
  load.run(3, "INTAKE.QTN");
  EXPECT_EQ(load.failed, 0);
  EXPECT_EQ(load.count, 15);
  EXPECT_EQ(load.ddef_count, 3);
  EXPECT_EQ(load.line_after_header, "Form: INTAKE.FRM   Answers: INTAKE.ANS");
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();

  // Question 9: who is in charge, a name from the counsel records.
  Int entry = load.key_index[9], block = Int(s.QTN_MAX + entry);
  Text text, options;
  call(16, entry, text, result);
  EXPECT_EQ(text, "Counsel in charge");
  call(16, block, options, result);
  EXPECT_EQ(options, "DBAS:FL(COUNSEL):FD(NAME):KY(3):LEN(30):RT(ALPH)");
  Text type = "ALNU", mask, order, length;
  call(40, options, type, mask, order);
  EXPECT_EQ(type, "ALPH");
  Int key = 0;
  call(71, options, key);
  EXPECT_EQ(key, 3);
  call(54, options, length);
  EXPECT_EQ(length, "30");

  // Question 4 carries a mask.
  entry = load.key_index[4];
  block = Int(s.QTN_MAX + entry);
  call(16, block, options, result);
  type = "ALNU";
  call(40, options, type, mask, order);
  EXPECT_EQ(type, "MASK");
  EXPECT_EQ(mask, "(###) ###-####");
}

TEST_F(ProgramRun, AMissingQuestionnaireIsShownAndNothingStaysOpen) {
  start_up();
  draw_background();
  const Screen before = Screen::now();
  keys("Enter");
  KeyWatch watch;
  Load load;
  load.run(3, "C:\\QTN\\NONE.QTN");
  EXPECT_EQ(load.failed, -1);
  ASSERT_EQ(watch.keys(), 1u);
  EXPECT_EQ(message_line(watch.at_key(0)), "*** File not found  - Press any key ***");
  EXPECT_TRUE(Screen::now().same_cells(before));
  for (Int n = 1; n <= 255; ++n) EXPECT_FALSE(files::is_open(n)) << n;
}

}  // namespace
}  // namespace qx::acceptance
