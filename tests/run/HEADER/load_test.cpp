/*
 * Writes small questionnaire files to the test machine's drive C, loads them with LOAD_QTN and
 * compares what comes back: header lines, key index, counts, messages, stored blocks and the
 * screen. Most tests go through the fixture's load(), which fills the outputs with markers first,
 * so an untouched element can be told from a written one. LOAD_QTN is called directly where an
 * array is made too small for those markers or a file must stay open across the call. Loops over
 * cases run SetUp() again for each case and set the shared variables after it, because it resets
 * them. The last tests add a second program that opens the same file through DOS calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qx/number.h"
#include "qx/routines/QTNPARSE.h"
#include "qx/routines/windows.h"
#include "run/HEADER/load_fixture.h"

namespace qx::header_test {
namespace {

const std::string kSignature = "Quillistrander Questionnaire Vn";

// A definition line of its two parts.
std::string def(const std::string& text, const std::string& options) {
  return text + kSep + options;
}

// Every outcome of a load that a case pins down; a key index entry of 0 means "left as it was".
struct Case {
  // The defaults describe a mode 2 load that succeeds without entries, so a case names just what
  // differs. A count of -99 is the fixture's marker and means the load stopped before it set the
  // count.
  const char* what;
  std::vector<std::string> file;  // lines; empty and `raw` set: these bytes instead
  Int mode = 2;
  Flag datavex = 0;
  Int qtn_max = 500;
  std::vector<std::string> messages{};
  Int failed = 0;
  Int count = 0;
  std::map<Int, Int> keys{};  // key: entry number
  // The load clears this output even when it rejects the signature, while the line after the
  // header then keeps its "not set".
  Text header_line_3 = "";
  Text line_after_header = "not set";
  Int ddef_count = 0;
  Int highest_key = 0;
  const char* raw = nullptr;
  Int highest_before = 0;  // the caller's highest key before the load
};

std::string file_of(const Case& c) {
  // Tests the pointer and not the length, so a `raw` of "" gives a file of no bytes.
  return c.raw ? std::string(c.raw) : lines(c.file);
}

TEST_F(LoadTest, HeaderEntriesAndFailuresByTheTable) {
  const std::string sig = kSignature;
  // In mode 1 the count returned is the one in the QTNS line, cut to QTN_MAX. In the other modes
  // it is the number of entries read, whatever the line says: QTNS(1) followed by two entries
  // gives 2. A load that fails inside the header still returns the declared count, as the file of
  // two lines does with 3.
  const Case cases[] = {
      {.what = "an ordinary questionnaire",
       .file = {sig, "QTNS(2)", "Header three", "Line four", "1", def("Name", ":LEN(9)"), "7",
        def("Town", ":LEN(9)")},
       .count = 2, .keys = {{1, 1}, {7, 2}}, .header_line_3 = "Header three",
       .line_after_header = "Line four", .highest_key = 7},
      {.what = "first byte not Q", .file = {"Form letter", "QTNS(1)", "x", "y", "1", def("a", "b")},
       .messages = {" M30  "}, .failed = -1, .count = -99, .line_after_header = "not set",
       .ddef_count = -99},
      {.what = "a lower-case first letter", .file = {"quillistrander Questionnaire Vn", "QTNS(1)", "x", "y"},
       .messages = {" M30  "}, .failed = -1, .count = -99, .ddef_count = -99},
      {.what = "an empty file: past the end, then not a questionnaire", .file = {}, .messages = {" M300  ", " M30  "},
       .failed = -1, .count = -99, .ddef_count = -99, .raw = ""},
      {.what = "an old signature without the add-on",
       .file = {"Quillistrander Questionnaire V2.0", "QTNS(1)", "x", "y", "1", def("a", "b")},
       .messages = {" M30  "}, .failed = -1, .count = -99, .ddef_count = -99},
      {.what = "an old signature with the add-on",
       .file = {"Quillistrander Questionnaire V2.0", "QTNS(1)", "x", "y", "1", def("a", "b")},
       .datavex = -1, .count = 1, .keys = {{1, 1}}, .header_line_3 = "x",
       .line_after_header = "y", .highest_key = 1},
      {.what = "letter case after the first byte does not matter",
       .file = {"QUILLISTRANDER questionnaire vN and more", "QTNS(1)", "x", "y", "3", def("a", "b")},
       .count = 1, .keys = {{3, 1}}, .header_line_3 = "x", .line_after_header = "y",
       .highest_key = 3},
      {.what = "the signature after other text on line 1",
       .file = {"Q-file: Quillistrander Questionnaire Vn", "QTNS(1)", "x", "y"},
       .count = 0, .header_line_3 = "x", .line_after_header = "y"},
      {.what = "mode 1 reads the header only",
       .file = {sig, "QTNS( 12 )", "three", "four", "1", def("a", "b")}, .mode = 1, .count = 12,
       .header_line_3 = "three", .line_after_header = "four"},
      {.what = "a count of 900 is cut to QTN_MAX", .file = {sig, "QTNS(900)", "three", "four"}, .mode = 1,
       .count = 500, .header_line_3 = "three", .line_after_header = "four"},
      {.what = "a count line without QTNS(", .file = {sig, "Entries: 3", "three", "four"}, .mode = 1,
       .count = 0, .header_line_3 = "three", .line_after_header = "four"},
      {.what = "invalid key lines are entries of one line",
       .file = {sig, "QTNS(6)", "h", "l", "0", "501", "text", def("not read as a definition", "x"),
        "2", def("two", ""), "-1"},
       .count = 6, .keys = {{2, 5}}, .header_line_3 = "h", .line_after_header = "l",
       .highest_key = 2},
      {.what = "keys read as whole numbers",
       .file = {sig, "QTNS(3)", "h", "l", "  12abc", def("a", ""), "&H1F", def("b", ""), "2.5",
        def("c", "")},
       .count = 3, .keys = {{12, 1}, {31, 2}, {2, 3}}, .header_line_3 = "h",
       .line_after_header = "l", .highest_key = 31},
      {.what = "the highest key is only ever raised",
       .file = {sig, "QTNS(1)", "h", "l", "12", def("a", "")}, .count = 1, .keys = {{12, 1}},
       .header_line_3 = "h", .line_after_header = "l", .highest_key = 40, .highest_before = 40},
      {.what = "the later of two entries with one key wins",
       .file = {sig, "QTNS(3)", "h", "l", "4", def("first", ""), "5", def("b", ""), "4",
        def("again", "")},
       .count = 3, .keys = {{4, 3}, {5, 2}}, .header_line_3 = "h", .line_after_header = "l",
       .highest_key = 5},
      {.what = "keys go to 500 whatever QTN_MAX is",
       .file = {sig, "QTNS(2)", "h", "l", "500", def("a", ""), "499", def("b", ""), "9", def("c", "")},
       .qtn_max = 2, .count = 2, .keys = {{500, 1}, {499, 2}}, .header_line_3 = "h",
       .line_after_header = "l", .highest_key = 500},
      {.what = "DDEF lines without the add-on are ordinary lines",
       .file = {sig, "QTNS(1)", "h", "DDEF:A:RN(A):MC(1)", "DDEF:B:RN(B):MC(2)", "3", def("c", "")},
       .count = 2, .keys = {{3, 2}}, .header_line_3 = "h",
       .line_after_header = "DDEF:A:RN(A):MC(1)", .highest_key = 3},
      {.what = "a sixth DDEF line is the line after the header",
       .file = {sig, "QTNS(1)", "h", "DDEF:1", "DDEF:2", "DDEF:3", "DDEF:4", "DDEF:5", "DDEF:6", "8",
        def("e", "")},
       .datavex = -1, .count = 1, .keys = {{8, 1}}, .header_line_3 = "h",
       .line_after_header = "DDEF:6", .ddef_count = 5, .highest_key = 8},
      {.what = "a DDEF line must begin the line in upper case",
       .file = {sig, "QTNS(1)", "h", "DDEF:1", "ddef:2", "8", def("e", "")}, .datavex = -1,
       .count = 1, .keys = {{8, 1}}, .header_line_3 = "h", .line_after_header = "ddef:2",
       .ddef_count = 1, .highest_key = 8},
      {.what = "a header of two lines: line 3 and line 4 are past the end",
       .file = {sig, "QTNS(3)"}, .messages = {" M300  ", " M300  "}, .failed = -1, .count = 3,
       .line_after_header = ""},
      {.what = "a last entry without its definition line",
       .file = {sig, "QTNS(2)", "h", "l", "1", def("a", ""), "2"}, .messages = {" M300  "},
       .failed = -1, .count = 2, .keys = {{1, 1}, {2, 2}}, .header_line_3 = "h",
       .line_after_header = "l", .highest_key = 2},
      {.what = "a key beyond 16 bits stops the load",
       .file = {sig, "QTNS(3)", "h", "l", "1", def("a", ""), "99999", "2", def("b", "")},
       .messages = {" M300  "}, .failed = -1, .count = 2, .keys = {{1, 1}},
       .header_line_3 = "h", .line_after_header = "l", .highest_key = 1},
      {.what = "a count beyond 16 bits fails after the header",
       .file = {sig, "QTNS(70000)", "h", "l", "1", def("a", "")}, .messages = {" M300  "},
       .failed = -1, .count = 0, .header_line_3 = "h", .line_after_header = "l"},
      {.what = "more entries than QTN_MAX",
       .file = {sig, "QTNS(9)", "h", "l", "1", def("a", ""), "2", def("b", ""), "3", def("c", "")},
       .qtn_max = 2, .count = 2, .keys = {{1, 1}, {2, 2}}, .header_line_3 = "h",
       .line_after_header = "l", .highest_key = 2},
      {.what = "LF line ends and a Ctrl+Z end",
       .file = {}, .count = 1, .keys = {{6, 1}}, .header_line_3 = "h", .line_after_header = "l",
       .highest_key = 6, .raw = "Quillistrander Questionnaire Vn\nQTNS(1)\nh\nl\n6\na\x0f\x0f"
                                "b\n\x1a" "9\nnot read\n"},
  };
  // In the case of invalid key lines, "0", "501", "text" and the definition-like line are entries
  // 1 to 4, each without a definition line of its own; "2" is therefore entry 5 and takes the next
  // line, and "-1" is entry 6. In the same way a second DDEF line without the add-on becomes entry
  // 1, which moves key 3 to entry 2.
  for (const Case& c : cases) {
    // A fresh machine and store for each case, so that files, windows and blocks of the case
    // before can't affect it.
    SetUp();
    SCOPED_TRACE(c.what);
    Shared& s = shared();
    // Set after SetUp(), which puts these two back to 0 and 500.
    s.DATAVEX_ON = c.datavex;
    s.QTN_MAX = c.qtn_max;
    write_qtn("CASE.QTN", file_of(c));
    Loaded in;
    in.highest_key = c.highest_before;
    const Loaded out = load(c.mode, "CASE.QTN", in);
    EXPECT_EQ(out.messages, c.messages);
    EXPECT_EQ(out.failed, c.failed);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.header_line_3, c.header_line_3);
    EXPECT_EQ(out.line_after_header, c.line_after_header);
    EXPECT_EQ(out.ddef_count, c.ddef_count);
    EXPECT_EQ(out.highest_key, c.highest_key);
    // The whole index is checked, so a key written to a wrong element shows up as well as a
    // missing one.
    for (Int k = 1; k <= 500; ++k) {
      auto it = c.keys.find(k);
      EXPECT_EQ(out.key_index[k], it == c.keys.end() ? kUntouchedKey : it->second) << "key " << k;
    }
  }
}

TEST_F(LoadTest, AMissingFileIsMessage53AndAFileNumberTwoInUseIsRefused) {
  Loaded out = load(3, "NOWHERE.QTN");
  EXPECT_EQ(out.messages, std::vector<std::string>{" M53  "});
  EXPECT_EQ(out.failed, -1);

  // The program's own file number 2 stays open: the load refuses it and leaves it alone.
  write_qtn("OWN.TXT", "mine");
  write_qtn("CASE.QTN", lines({kSignature, "QTNS(1)", "h", "l"}));
  files::OpenSpec spec;
  spec.mode = files::Mode::Input;
  files::open(2, "OWN.TXT", spec);
  Text name = "CASE.QTN";
  Int mode = 1, failed = 0, count = 0, ddef_count = 0, highest = 0;
  Text h3, after;
  Array<Int> keys(1, 500);
  Array<Text> ddefs(1, 5);
  // The direct call is needed because load() expects every file number to be closed at its end.
  // One Enter answers the one message box.
  pc::use_key_script("Enter");
  acceptance::KeyWatch watch;
  LOAD_QTN(mode, name, keys, failed, count, h3, ddefs, after, ddef_count, highest);
  EXPECT_EQ(message_lines(watch), std::vector<std::string>{" M55  "});
  EXPECT_EQ(failed, -1);
  ASSERT_TRUE(files::is_open(2));
  // Reading the first line shows that number 2 still belongs to OWN.TXT and that its position has
  // not moved.
  EXPECT_EQ(files::line_input(2), "mine");
  files::close(2);
}

TEST_F(LoadTest, AnArrayTooSmallForAKeyOrADdefLineFailsThroughTheHandler) {
  Shared& s = shared();
  s.DATAVEX_ON = -1;
  write_qtn("CASE.QTN", lines({kSignature, "QTNS(2)", "h", "DDEF:1", "DDEF:2", "l", "3",
                               def("a", ""), "20", def("b", ""), "4", def("c", "")}));
  Loaded in;
  // With a single element here, load() can't be used: it would write its markers to elements 1 to
  // 5 and fail before the call.
  in.ddef_lines.redim(1, 1);
  Text name = "CASE.QTN";
  Int mode = 2;
  keys("Enter Enter");
  acceptance::KeyWatch watch;
  LOAD_QTN(mode, name, in.key_index, in.failed, in.count, in.header_line_3, in.ddef_lines,
           in.line_after_header, in.ddef_count, in.highest_key);
  // DDEF line 2 has no element: error 9, message 8; the header is still returned.
  EXPECT_EQ(message_lines(watch), std::vector<std::string>{" M8  "});
  EXPECT_EQ(in.failed, -1);
  // The second DDEF line is counted although it could not be stored.
  EXPECT_EQ(in.ddef_count, 2);
  EXPECT_EQ(in.ddef_lines[1], "DDEF:1");
  EXPECT_EQ(in.line_after_header, "l");

  // Also turns the add-on off again, so this file has no DDEF lines and the failure comes from the
  // key index.
  SetUp();
  write_qtn("CASE.QTN", lines({kSignature, "QTNS(2)", "h", "l", "3", def("a", ""), "20",
                               def("b", ""), "4", def("c", "")}));
  Loaded small;
  // Key 3 fits and key 20 does not. Key 4 would fit too, but its entry comes after the failure and
  // is not read.
  small.key_index.redim(1, 10);
  keys("Enter Enter");
  acceptance::KeyWatch again;
  LOAD_QTN(mode, name, small.key_index, small.failed, small.count, small.header_line_3,
           small.ddef_lines, small.line_after_header, small.ddef_count, small.highest_key);
  EXPECT_EQ(message_lines(again), std::vector<std::string>{" M8  "});
  EXPECT_EQ(small.failed, -1);
  EXPECT_EQ(small.key_index[3], 1);
  EXPECT_EQ(small.count, 2);  // the entry with key 20 was read, then the load stopped
  // The error path must close the questionnaire as well.
  for (Int n = 1; n <= 255; ++n) EXPECT_FALSE(files::is_open(n));
}

// The sample will, loaded as a program loads a questionnaire, against the file read on the
// host: every entry's two parts are blocks i and QTN_MAX + i, and the options read back.
TEST_F(LoadTest, ASampleQuestionnaireInFullMode) {
  const std::string bytes = read_host_file(sample("WILL.QTN"));
  ASSERT_FALSE(bytes.empty());
  write_qtn("WILL.QTN", bytes);
  std::vector<std::string> all;
  std::istringstream in(bytes);
  // getline splits at LF, so the CR before it is cut off here.
  for (std::string l; std::getline(in, l);) all.push_back(l.substr(0, l.size() - 1));
  ASSERT_GT(all.size(), 6u);

  const std::string before = fill_screen();
  const Loaded out = load(3, "C:\\WILL.QTN");
  EXPECT_EQ(out.failed, 0);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(pc::screen_dump(), before);
  EXPECT_EQ(out.header_line_3, all[2]);
  EXPECT_EQ(out.line_after_header, all[3]);
  // Four header lines, then two lines for each entry. This holds for a file without DDEF lines and
  // with a valid key in every entry.
  const Int entries = Int((all.size() - 4) / 2);
  EXPECT_EQ(out.count, entries);
  for (Int i = 1; i <= entries; ++i) {
    // Entry 1 has its key in all[4] and its definition in all[5], as the vector counts from 0.
    const std::string& key_line = all[std::size_t(2 + 2 * i)];
    const std::string& line = all[std::size_t(3 + 2 * i)];
    const Int key = Int(std::stoi(key_line));
    EXPECT_EQ(out.key_index[key], i);
    const auto at = line.find(kSep);
    ASSERT_NE(at, std::string::npos) << line;
    Text text;
    Int status = -1, number = i;
    BLOCK_GET(number, text, status);
    EXPECT_EQ(text, line.substr(0, at)) << i;
    // 500 is QTN_MAX here: question texts take blocks 1 to 500 and option parts the blocks from
    // 501 on.
    Text options = block(Int(500 + i));
    EXPECT_EQ(options, line.substr(at + 2)) << i;
    // GET_RT leaves the type as it was when the options have no ":RT(", so the start value is also
    // the expected default.
    Text type = "ALNU", mask, order;
    GET_RT(options, type, mask, order);
    if (options.find(":RT(") == Text::npos) EXPECT_EQ(type, "ALNU") << i;
    else EXPECT_EQ(options.substr(options.find(":RT(") + 4, 4), type) << i;
  }

  // A shorter questionnaire loaded after a longer one leaves the longer one's last blocks.
  write_qtn("LEASE.QTN", read_host_file(sample("LEASE.QTN")));
  const Loaded lease = load(3, "LEASE.QTN");
  ASSERT_EQ(lease.failed, 0);
  // The last block of the longer file has to lie above the shorter file's entries, or the second
  // load of WILL.QTN would overwrite it and the check below would prove nothing.
  ASSERT_GT(lease.count, entries);
  const Loaded again = load(3, "WILL.QTN");
  ASSERT_EQ(again.count, entries);
  Text lease_last;
  Int status = -1, number = lease.count;
  BLOCK_GET(number, lease_last, status);
  EXPECT_EQ(lease_last, "Special terms (one a line)");
}

// The options part as the file has it, and as the block store holds it after the load.
struct DbasCase {
  const char* options;
  const char* stored;
};

// Database questions get the key of the DDEF line their ":FL" names; without a match the key
// text held last serves, first the last DDEF line's, then that of the last match.
TEST_F(LoadTest, DatabaseQuestionsGetTheirKeys) {
  // The order matters, because the key held last carries over from case to case. WITNESS matches
  // no DDEF line and gets 9 from the last one, MATTER. CLIENT then finds 7, and OTHER, without a
  // match, keeps that 7. The key goes in before the first ":LEN(", and a part that already has
  // ":KY" stays as it is, as does one that doesn't begin with DBAS in capitals.
  const DbasCase with_ddefs[] = {
      {"DBAS:FL(WITNESS):LEN(40)", "DBAS:FL(WITNESS):KY(9):LEN(40)"},
      {"DBAS:FL(CLIENT):LEN(30):RT(ALPH)", "DBAS:FL(CLIENT):KY(7):LEN(30):RT(ALPH)"},
      {"DBAS:FL(OTHER):FD(NAME):LEN(30)", "DBAS:FL(OTHER):FD(NAME):KY(7):LEN(30)"},
      {"DBAS:FL(CLIENT):KY(4):LEN(30)", "DBAS:FL(CLIENT):KY(4):LEN(30)"},
      {"DBAS:FL(CLIENTS):LEN(1):LEN(2)", "DBAS:FL(CLIENTS):KY(7):LEN(1):LEN(2)"},
      {"DBAS:FL(MATTER):LEN(10)", "DBAS:FL(MATTER):KY(9):LEN(10)"},
      {"dbas:FL(CLIENT):LEN(10)", "dbas:FL(CLIENT):LEN(10)"},
      {":RT(ALPH) DBAS:FL(CLIENT):LEN(10)", ":RT(ALPH) DBAS:FL(CLIENT):LEN(10)"},
  };
  // With no DDEF line read there is no key text to hold, so the brackets stay empty.
  const DbasCase without_ddefs[] = {
      {"DBAS:FL(CLIENT):LEN(30)", "DBAS:FL(CLIENT):KY():LEN(30)"},
  };
  struct Run {
    Flag datavex;
    std::vector<std::string> header;
    const DbasCase* cases;
    std::size_t count;
  };
  const Run runs[] = {
      {-1,
       {kSignature, "QTNS(8)", "h", "DDEF:CLIENT:RN(CLIENT):MC(7)", "DDEF:MATTER:RN(MATTER):MC(9)",
        "l"},
       with_ddefs, std::size(with_ddefs)},
      {0, {kSignature, "QTNS(1)", "h", "l"}, without_ddefs, std::size(without_ddefs)},
  };
  for (const Run& run : runs) {
    SetUp();
    shared().DATAVEX_ON = run.datavex;
    std::vector<std::string> file = run.header;
    for (std::size_t i = 0; i < run.count; ++i) {
      // Keys and entry numbers run alike from 1, so the options of cases[i] end up in block 501 +
      // i.
      file.push_back(std::to_string(i + 1));
      file.push_back(def("Question " + std::to_string(i + 1), run.cases[i].options));
    }
    write_qtn("DB.QTN", lines(file));
    const Loaded out = load(3, "DB.QTN");
    EXPECT_EQ(out.failed, 0);
    EXPECT_TRUE(out.messages.empty());
    for (std::size_t i = 0; i < run.count; ++i)
      EXPECT_EQ(block(Int(501 + i)), run.cases[i].stored) << run.cases[i].options;
  }

  // Neither ":KY" nor ":LEN(": error 5 through the handler; the part is kept as it was.
  SetUp();
  write_qtn("DB.QTN", lines({kSignature, "QTNS(2)", "h", "l", "1",
                             def("Client", "DBAS:FL(CLIENT):RT(ALNU)"), "2", def("b", "")}));
  const Loaded out = load(3, "DB.QTN");
  EXPECT_EQ(out.messages, std::vector<std::string>{" M300  "});
  EXPECT_EQ(out.failed, -1);
  // The load stops at the entry with the error; entry 2 is not read.
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(block(501), "DBAS:FL(CLIENT):RT(ALNU)");
}

TEST_F(LoadTest, DefinitionLinesSplitAtTheFirstSeparator) {
  write_qtn("S.QTN", lines({kSignature, "QTNS(4)", "h", "l", "1", "all text, no separator", "2",
                            "a\x0f\x0f" "b\x0f\x0f" "c", "3", "\x0f\x0f" "only options", "4",
                            "one \x0f byte"}));
  const Loaded out = load(3, "S.QTN");
  ASSERT_EQ(out.failed, 0);
  const std::pair<Text, Text> parts[] = {{"all text, no separator", ""},
                                         {"a", "b\x0f\x0f" "c"},
                                         {"", "only options"},
                                         {"one \x0f byte", ""}};
  for (Int i = 1; i <= 4; ++i) {
    EXPECT_EQ(block(i), parts[i - 1].first) << i;
    EXPECT_EQ(block(Int(500 + i)), parts[i - 1].second) << i;
  }
}

TEST_F(LoadTest, AStoreRefusalIsMessage95WithTheResultCode) {
  // Store 1 not set up: result 3 at the first entry.
  Int function = 3, store = 1, highest = 0, result = -1;
  Long size = 0;
  // Function 3 undoes the set-up that SetUp() made with function 1, so the first block written is
  // refused.
  STORE_CTL(function, store, size, highest, result);
  write_qtn("S.QTN", lines({kSignature, "QTNS(2)", "h", "l", "1", def("a", "b"), "2",
                            def("c", "d")}));
  const std::string before = fill_screen();
  Loaded out = load(3, "S.QTN");
  // The refusal text stands where the fixture's messages have their byte 1. Messages with nothing
  // to put there show two blanks instead, as " M30  " does.
  EXPECT_EQ(out.messages, std::vector<std::string>{" M95 store error 3 "});
  EXPECT_EQ(out.failed, -1);
  // The entry is counted before its parts are stored, so the refused one is included.
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(pc::screen_dump(), before);

  // A store that fills up: the entries before stay stored.
  SetUp();
  STORE_CTL(function, store, size, highest, result);  // set up again below in less memory
  // The forty entries have 700 + 7 characters each, 28280 together, which cannot fit in 20000; the
  // store gives out partway with result 10.
  set_up_store(20000);
  std::vector<std::string> file = {kSignature, "QTNS(40)", "h", "l"};
  for (int i = 1; i <= 40; ++i) {
    file.push_back(std::to_string(i));
    file.push_back(def(std::string(700, char('a' + i % 26)), ":LEN(9)"));
  }
  write_qtn("BIG.QTN", lines(file));
  out = load(3, "BIG.QTN");
  EXPECT_EQ(out.messages, std::vector<std::string>{" M95 store error 10 "});
  EXPECT_EQ(out.failed, -1);
  ASSERT_GT(out.count, 1);
  ASSERT_LT(out.count, 40);
  // Entry 1 is made of the letter 'a' + 1, hence the b.
  EXPECT_EQ(block(1), std::string(700, 'b'));
  EXPECT_EQ(block(501), ":LEN(9)");
  // The refused entry is already in the key index, so after a failure the last key may point to an
  // entry without its blocks.
  EXPECT_EQ(out.key_index[out.count], out.count);
}

// The busy box while a full load runs, seen at the load's last read of the file (the one that
// finds its end): the program's screen with the box and the last percentage over it, and after
// the load the program's screen as it was.
TEST_F(LoadTest, TheBusyBoxShowsThePercentageOfTheCount) {
  struct Percent {
    const char* count_line;
    int entries;
    const char* shown;
  };
  // The percentage is entries read against the declared count: 5 of 8 is 62.5 and shows as 62, 1
  // of 40 is 2.5 and shows as 2. It may pass 100 when the file has more entries than declared, and
  // 400 of 1 gives 40000, more than a 16-bit number holds. A count that is missing or negative
  // shows 1%.
  const Percent cases[] = {
      {"QTNS(3)", 3, " 100%  "},   {"QTNS(8)", 5, " 62%  "},  {"QTNS(8)", 1, " 12%  "},
      {"QTNS(40)", 1, " 2%  "},    {"no count", 2, " 1%  "},  {"QTNS(2)", 3, " 150%  "},
      {"QTNS(-4)", 2, " 1%  "},    {"QTNS(1)", 400, " 40000%  "},
  };
  for (const Percent& c : cases) {
    SetUp();
    SCOPED_TRACE(c.count_line);
    std::vector<std::string> file = {kSignature, c.count_line, "h", "l"};
    for (int i = 1; i <= c.entries; ++i) {
      file.push_back(std::to_string(i));
      file.push_back(def("Question", ":LEN(9)"));
    }
    write_qtn("P.QTN", lines(file));

    // What the box with that percentage looks like over the program's screen.
    fill_screen();
    // The expected picture is drawn with the box and print routines themselves, so the test pins
    // the percentage and its place, not the look of the box.
    Int code = 9, attribute = 0, page = 0, row = 14, column = 39, box = qx::testing::kBox;
    BUSY_BOX(code, attribute);
    Text shown = c.shown;
    PRINT_AT(page, shown, row, column, box);
    const std::string boxed = pc::screen_dump();
    Int style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
    // The box is closed before the load, so that the load starts with no window open.
    CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);

    // Fills the screen afresh, so that the load's box lies over the same background as the
    // expected picture.
    const std::string before = fill_screen();
    // DOS function 3Fh reads from a file; the watch keeps a picture of the screen at each such
    // call.
    acceptance::InterruptWatch reads(0x21, [](const pc::Registers& r) { return r.ah() == 0x3F; });
    const Loaded out = load(3, "P.QTN");
    ASSERT_EQ(out.failed, 0);
    ASSERT_EQ(out.count, c.entries);
    // Without a single read there would be no last picture to take below.
    ASSERT_GT(reads.keys(), 0u);
    EXPECT_EQ(reads.screens().back().dump, boxed);
    EXPECT_EQ(pc::screen_dump(), before);
  }
}

TEST_F(LoadTest, HeaderOnlyAndIndexModesShowNothingAndStoreNothing) {
  // Mode 3 is absent because it is the one that stores blocks and shows the box. Mode 1 stops
  // after the header, and the other numbers, even 4 and -3, build the key index as mode 2 does.
  for (Int mode : {Int(1), Int(0), Int(2), Int(4), Int(-3)}) {
    SetUp();
    write_qtn("S.QTN", lines({kSignature, "QTNS(1)", "h", "l", "1", def("a", "b")}));
    const std::string before = fill_screen();
    const Loaded out = load(mode, "S.QTN");
    EXPECT_EQ(out.failed, 0) << mode;
    EXPECT_EQ(pc::screen_dump(), before) << mode;
    EXPECT_EQ(block(1), "") << mode;
    EXPECT_EQ(out.key_index[1], mode == 1 ? kUntouchedKey : 1) << mode;
  }
}

// With ten windows open the busy box gets none; the load leaves the program's windows alone.
TEST_F(LoadTest, AFullWindowStackKeepsTheProgramsWindows) {
  write_qtn("S.QTN", lines({kSignature, "QTNS(1)", "h", "l", "1", def("a", "b")}));
  blank_screen();
  for (int depth = 1; depth <= 10; ++depth) {
    // Puts a different character in the top left cell before each window opens over it. Closing a
    // window brings back the character it covered, which tells which of the ten was on top.
    pc::poke8(0xB800, 0, std::uint8_t('0' + depth));
    Int attribute = 7, style = 0, top = 1, left = 1, bottom = 1, right = 1, status = 0;
    OPEN_WINDOW(attribute, style, top, left, bottom, right, status);
  }
  const Loaded out = load(3, "S.QTN");
  EXPECT_EQ(out.failed, 0);
  Int attribute = 0, style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
  CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);
  // The top window must still be the tenth. Had the load closed one of them, this close would
  // bring back '9' instead.
  EXPECT_EQ(pc::screen_char(1, 1), '0' + 10);
}

}  // namespace
}  // namespace qx::header_test

namespace qx::header_test {
namespace {

// DOS's open (3Dh) with a mode byte, as another program holding the file would make it.
int dos_open(const std::string& name, std::uint8_t mode, std::uint16_t& handle) {
  pc::Registers r;
  // DOS takes the file name from DS:DX and reads up to a zero byte, so one is added before the
  // name is copied to segment 6000h.
  const std::string z = name + '\0';
  pc::write_block(0x6000, 0, z.data(), z.size());
  r.set_ah(0x3D);
  r.set_al(mode);
  r.ds = 0x6000;
  r.dx = 0;
  pc::interrupt(0x21, r);
  // After a failed open AX holds the error code, so the handle is valid only when the function
  // returns 0.
  handle = r.ax;
  return r.cf ? r.ax : 0;
}

void dos_close(std::uint16_t handle) {
  pc::Registers r;
  // Function 3Eh closes the handle in BX.
  r.set_ah(0x3E);
  r.bx = handle;
  pc::interrupt(0x21, r);
}

class SharedLoad : public LoadTest {
 protected:
  pc::Settings machine_settings() override {
    pc::Settings s = LoadTest::machine_settings();
    // Read while the machine is set up, so a test has to change dos_major_ before it calls
    // SetUp().
    s.dos_major = dos_major_;
    return s;
  }
  std::uint8_t dos_major_ = 5;
};

// Another program with the questionnaire open for writing: on DOS 3 and later the load is
// refused through the handler (permission denied, message 102) and the other program keeps its
// handle; on DOS 2, which has no sharing modes, the file is opened plainly and loads.
TEST_F(SharedLoad, ASecondProgramWritingTheFile) {
  struct Run {
    std::uint8_t dos_major;
    std::uint8_t holder_mode;  // read/write with the sharing bits of the other program
    std::vector<std::string> messages;
    Int failed;
  };
  // The low bits of the mode byte give the access and the high half the sharing: 42h is read/write
  // and denies nothing. Even that holder gets in the way, because the load asks that no one else
  // may write.
  const Run runs[] = {
      {5, 0x02, {" M102  "}, -1},  // compatibility mode
      {5, 0x42, {" M102  "}, -1},  // deny none
      {3, 0x41, {" M102  "}, -1},  // write only, deny none
      {2, 0x02, {}, 0},
  };
  for (const Run& run : runs) {
    dos_major_ = run.dos_major;
    SetUp();
    SCOPED_TRACE(int(run.dos_major) * 1000 + run.holder_mode);
    // The program's own variable must agree with the version the machine reports, and it is set
    // after SetUp() so that it is not reset.
    shared().DOS_MAJOR = Int(run.dos_major);
    write_qtn("HELD.QTN", lines({kSignature, "QTNS(1)", "h", "l", "1", def("a", "b")}));
    std::uint16_t holder = 0;
    // The holder opens first, so the conflict falls on the load.
    ASSERT_EQ(dos_open("C:\\HELD.QTN", run.holder_mode, holder), 0);
    const Loaded out = load(3, "HELD.QTN");
    EXPECT_EQ(out.messages, run.messages);
    EXPECT_EQ(out.failed, run.failed);
    // The other program's handle is still its own.
    pc::Registers r;
    // Moves the holder's file position to the end, a call that changes nothing in the file and
    // sets carry if the handle is no longer open.
    r.set_ah(0x42);
    r.set_al(2);
    r.bx = holder;
    pc::interrupt(0x21, r);
    EXPECT_FALSE(r.cf);
    dos_close(holder);
  }
}

// While the load reads, no other program may open the file for writing; reading it is allowed.
TEST_F(SharedLoad, TheLoadDeniesWritersButNotReaders) {
  shared().DOS_MAJOR = 5;
  write_qtn("HELD.QTN", lines({kSignature, "QTNS(1)", "h", "l", "1", def("a", "b")}));
  std::vector<int> writer, reader;
  // The second function runs at each file read of the load, while the questionnaire is open. It
  // opens and closes files but reads none, so it can't set itself off again.
  acceptance::InterruptWatch reads(
      0x21, [](const pc::Registers& r) { return r.ah() == 0x3F; },
      [&] {
        std::uint16_t h = 0;
        writer.push_back(dos_open("C:\\HELD.QTN", 0x42, h));
        // An open that succeeds is closed at once, so it can't affect the next attempt or the
        // load.
        if (writer.back() == 0) dos_close(h);
        reader.push_back(dos_open("C:\\HELD.QTN", 0x40, h));
        if (reader.back() == 0) dos_close(h);
      });
  const Loaded out = load(3, "HELD.QTN");
  EXPECT_EQ(out.failed, 0);
  // Makes sure that the attempts took place, as the loops below would pass on empty lists.
  ASSERT_FALSE(writer.empty());
  // 5 is DOS's "access denied"; the attempt to read, with mode 40h, must succeed each time.
  for (int e : writer) EXPECT_EQ(e, 5);
  for (int e : reader) EXPECT_EQ(e, 0);
}

}  // namespace
}  // namespace qx::header_test
