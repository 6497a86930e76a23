// Store 1 of the block store used the way the questionnaire loader uses it: the text and option
// parts of every definition line as blocks i and QTN_MAX + i, written under a busy box with a
// percentage, loaded twice so that the second load has to reclaim the first one's space, then
// read back, sorted and freed; in conventional and in expanded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "acceptance/program_run.h"

namespace qx::acceptance {
namespace {

struct Memory {
  const char* name;
  Int function;  // STORE_CTL's set-up: 1 conventional, 2 expanded
  std::uint16_t ems_pages;
};

class BlockStoreRun : public ProgramRun, public ::testing::WithParamInterface<Memory> {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = ProgramRun::machine_settings();
    s.ems_pages = GetParam().ems_pages;
    return s;
  }
};

// Definition lines of a questionnaire: a text part of about 200 characters (as much as BLOCK_GET
// gives) whose first word puts the entries in another order than their numbers, the separator, and
// the option part.
std::vector<Text> definition_lines(int count, const std::string& edition) {
  std::vector<Text> lines;
  for (int i = 1; i <= count; ++i) {
    const int order = (i * 17) % 41;  // 1 to 40, each once
    Text text = "Q" + std::string(order < 10 ? "0" : "") + std::to_string(order) + " " + edition +
                ": what is the client's full name and address?";
    while (text.size() < 197) text += " ...";
    lines.push_back(text + shared().QTN_SEP + ":RT(N) :MC(" + std::to_string(i) +
                    ") :LEN(40) :EM(Y) :CA(U)");
  }
  return lines;
}

// The loader's storing loop: the busy box, the percentage, the two parts of each line.
void store_lines(const std::vector<Text>& lines) {
  const Shared& s = shared();
  Int code = 9, attribute = s.ATTR_NORMAL, page = 0;
  call(33, code, attribute);
  const Int n = Int(lines.size());
  for (Int i = 1; i <= n; ++i) {
    Int percent = std::max<Int>(1, make_int(double(i) / n * 100));
    Text progress = write_number(percent) + "%  ";
    Int row = 14, column = 39, box = s.ATTR_BOX;
    call(22, page, progress, row, column, box);
    const Text& line = lines[std::size_t(i - 1)];
    const auto at = line.find(s.QTN_SEP);
    Text text = line.substr(0, at), options = line.substr(at + s.QTN_SEP.size());
    Int result = -1;
    call(17, i, text, result);
    ASSERT_EQ(result, 0) << i;
    Int store = 1, block = Int(s.QTN_MAX + i);
    call(79, store, block, options, result);
    ASSERT_EQ(result, 0) << i;
  }
}

TEST_P(BlockStoreRun, QuestionnairePartsStoredReadSortedAndFreed) {
  start_up();
  draw_background();
  const Screen before = Screen::now();
  const Shared& s = shared();

  Int function = GetParam().function, store = 1, highest = Int(2 * s.QTN_MAX), result = -1;
  Long size = 20000;
  call(78, function, store, size, highest, result);
  ASSERT_EQ(result, 0);
  EXPECT_GT(size, 10000);

  store_lines(definition_lines(40, "draft"));
  const Screen busy = Screen::now();
  EXPECT_EQ(busy.at(13, 33, 16), "L o a d i n g...");
  EXPECT_TRUE(busy.all_in(13, 33, 13, s.ATTR_BOX_HIGH));
  EXPECT_TRUE(busy.all_in(13, 46, 3, s.ATTR_BLINK));
  EXPECT_EQ(busy.at(14, 39, 7), " 100%  ");
  Int attribute = 0, style = 0, top = 0, left = 0, bottom = 0, right = 0, status = -1;
  call(32, attribute, style, top, left, bottom, right, status);
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();

  // A later load overwrites the same blocks; the first load's texts are holes by then.
  const std::vector<Text> lines = definition_lines(40, "final");
  store_lines(lines);
  call(32, attribute, style, top, left, bottom, right, status);
  EXPECT_TRUE(Screen::now().same_cells(before));

  std::map<Text, Text> options_of_text;
  for (Int i = 1; i <= 40; ++i) {
    const Text& line = lines[std::size_t(i - 1)];
    const auto at = line.find(s.QTN_SEP);
    const Text text = line.substr(0, at), options = line.substr(at + 2);
    options_of_text[text] = options;
    Text got;
    call(16, i, got, result);
    EXPECT_EQ(result, 0) << i;
    EXPECT_EQ(got, text) << i;
    Int length = -1, block = Int(s.QTN_MAX + i);
    Text buffer(200, '#');
    call(80, length, store, block, buffer, result);
    EXPECT_EQ(result, 0) << i;
    ASSERT_EQ(length, Int(options.size())) << i;
    EXPECT_EQ(buffer, options + Text(200 - options.size(), ' ')) << i;
    Text option_part = buffer.substr(0, std::size_t(length));
    Int mc = 0;
    call(43, option_part, mc);
    EXPECT_EQ(mc, i);
  }

  // BLOCK_GET gives at most 200 characters of a longer text; BLOCK_READ with an empty buffer
  // tells the whole length.
  Int long_block = 41, length = 0;
  Text long_text(250, 'L'), got, empty;
  call(17, long_block, long_text, result);
  ASSERT_EQ(result, 0);
  call(16, long_block, got, result);
  EXPECT_EQ(got, Text(200, 'L'));
  call(80, length, store, long_block, empty, result);
  EXPECT_EQ(length, 250);
  EXPECT_EQ(empty, "");

  Int count = 40, ascending = 1, from_column = 1, whole = 0;
  call(81, count, store, ascending, from_column, whole, result);
  ASSERT_EQ(result, 0);
  std::vector<Text> sorted;
  for (const auto& [text, options] : options_of_text) sorted.push_back(text);
  for (Int i = 1; i <= 40; ++i) {
    call(16, i, got, result);
    EXPECT_EQ(got, sorted[std::size_t(i - 1)]) << i;
  }
  // The option parts keep their numbers.
  Int first_options = Int(s.QTN_MAX + 1);
  Text buffer(200, ' ');
  call(80, length, store, first_options, buffer, result);
  EXPECT_EQ(buffer.substr(0, std::size_t(length)),
            options_of_text.at(lines[0].substr(0, lines[0].find(s.QTN_SEP))));

  Int handle = -1, reported_highest = 0, directory = 0, first_heap = 0;
  Long store_size = 0, free_bytes = 0;
  call(82, handle, store, reported_highest, store_size, free_bytes, directory, first_heap, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(reported_highest, 2 * s.QTN_MAX);
  EXPECT_GE(store_size, 20000);
  EXPECT_GT(free_bytes, 0);
  EXPECT_EQ(handle != 0, GetParam().function == 2);

  function = 3;
  call(78, function, store, size, highest, result);
  EXPECT_EQ(result, 0);
  Int one = 1;
  call(16, one, got, result);
  EXPECT_EQ(result, 3);
}

INSTANTIATE_TEST_SUITE_P(Memories, BlockStoreRun,
                         ::testing::Values(Memory{"Conventional", 1, 0}, Memory{"Expanded", 2, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that gives store 1 all the conventional memory DOS has left, asked the way the
// store tells it: the dialogs still work, and sorting an expanded-memory store, which needs
// working memory from DOS, says so with result 10 and leaves the blocks as they were.
TEST_F(ProgramRun, StoreWithAllTheMemoryLeavesTheDialogsWorking) {
  pc::Settings settings = machine_settings();
  settings.ems_pages = 4;
  pc::reset(settings);
  start_up();
  draw_background();
  const Screen before = Screen::now();

  Int function = 2, store = 2, highest = 10, result = -1;
  Long size = 32768;  // a page for the directory, one for the texts
  call(78, function, store, size, highest, result);
  ASSERT_EQ(result, 0);
  for (Int block = 1; block <= 3; ++block) {
    Text text(1, char('d' - block));  // "c", "b", "a"
    call(79, store, block, text, result);
  }
  function = 1;
  store = 1;
  highest = 1000;
  size = 1000000;
  call(78, function, store, size, highest, result);
  ASSERT_EQ(result, 1);
  size *= 16;  // the paragraphs DOS could give
  call(78, function, store, size, highest, result);
  ASSERT_EQ(result, 0);

  Int count = 3, ascending = 1, from_column = 1, whole = 0;
  store = 2;
  call(81, count, store, ascending, from_column, whole, result);
  EXPECT_EQ(result, 10);
  for (Int block = 1; block <= 3; ++block) {
    Int length = 0;
    Text buffer(1, ' ');
    call(80, length, store, block, buffer, result);
    EXPECT_EQ(buffer, Text(1, char('d' - block))) << block;
  }

  keys("F1 Esc Esc");
  Text exits, key;
  call(35, exits, key, result);
  EXPECT_TRUE(pc::key_script_done());
  EXPECT_TRUE(Screen::now().same_cells(before)) << pc::screen_dump();
  EXPECT_EQ(report(61, "").message, 61);
}

}  // namespace
}  // namespace qx::acceptance
