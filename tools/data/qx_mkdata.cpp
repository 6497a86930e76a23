// Writes the package's data files: the error file QX_ERR.FIL (60-byte records: a 16-bit length,
// then the text) and the help file QX_HLP.hlp (1,872-byte records: title, 22 body lines of 80,
// footer, previous and next record numbers). Usage: qx_mkdata OUTPUT_FOLDER
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The number decides where the text lands: make_error_file turns it straight into a file offset,
// so it must lie from 1 to kLastMessage.
struct Message {
  int number;
  const char* text;
};
const Message kMessages[] = {
#include "error_messages.inc"
};

// The lines hold all pages of the topic in one run. A line that is nothing but a form feed ends a
// page and is not shown itself.
struct Topic {
  const char* title;
  std::vector<std::string> lines;
};
// The order matters: entry t belongs to entry t of kTopicRecords, and the index lists the titles
// in this order.
const std::vector<Topic> kTopics = {
#include "help_topics.inc"
};

// The record each topic starts at; the viewer has the same table.
constexpr std::array<int, 47> kTopicRecords = {
    78, 7,  56, 54, 52, 61, 59, 58, 76, 69, 29, 88, 91, 94, 26, 22, 80, 81, 23, 12, 16, 10, 2, 24,
    83, 4,  42, 47, 48, 39, 38, 49, 25, 77, 6,  71, 87, 62, 72, 95, 20, 89, 84, 31, 30, 34, 79};

constexpr std::size_t kErrorRecord = 60;
// Two bytes of the 60 go to the length, which leaves 58 for the text.
constexpr std::size_t kErrorTextMax = 58;
constexpr int kLastMessage = 300;

constexpr std::size_t kHelpRecord = 1872;
constexpr std::size_t kTitleBytes = 28, kBodyLines = 22, kLineBytes = 80;
// The parts follow each other without gaps: 28 + 22 * 80 = 1788 for the footer, 1788 + 80 = 1868
// for the previous record, then two words end the record at 1872.
constexpr std::size_t kBodyOffset = 28, kFooterOffset = 1788, kPrevOffset = 1868, kNextOffset = 1870;

// The result is false in every case, so a caller can report and give up in one return statement.
bool fail(const std::string& what) {
  std::cerr << "qx_mkdata: " << what << "\n";
  return false;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test lets a write error that shows only at the final flush count as a
  // failure too.
  out.close();
  return out ? true : fail("cannot write " + path);
}

bool make_error_file(const std::string& path) {
  std::string file(kLastMessage * kErrorRecord, ' ');
  // A number without a message keeps length 0 and 58 blanks, so all 300 records exist and each can
  // be found by its number alone.
  for (int n = 1; n <= kLastMessage; ++n) {
    file[(n - 1) * kErrorRecord] = 0;
    file[(n - 1) * kErrorRecord + 1] = 0;
  }
  for (const auto& m : kMessages) {
    std::size_t len = std::strlen(m.text);
    if (len > kErrorTextMax) return fail("message " + std::to_string(m.number) + " is too long");
    // Message 53 starts at 52 * 60 = 3120, and its text at 3122.
    std::size_t at = (m.number - 1) * kErrorRecord;
    file[at] = static_cast<char>(len & 0xFF);
    file[at + 1] = static_cast<char>(len >> 8);
    file.replace(at + 2, len, m.text);
  }
  return write_file(path, file);
}

// Text longer than the width is cut without a report; shorter text leaves the rest of the field as
// it was. As many characters go out as come in, so the record keeps its length and later offsets
// stay right.
void put_text(std::string& record, std::size_t offset, std::size_t width, const std::string& s) {
  record.replace(offset, std::min(width, s.size()), s.substr(0, width));
}

// Low byte first: 300 is stored as 2C 01.
void put_word(std::string& record, std::size_t offset, int value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Body line i (0-based, shown on row i + 2), text starting in screen column col (1-based).
void put_body(std::string& record, std::size_t line, std::size_t col, const std::string& s) {
  std::size_t at = kBodyOffset + line * kLineBytes + (col - 1);
  put_text(record, at, kLineBytes - (col - 1), s);
}

// Both links start as 0. Topic pages get theirs in make_help_file, while the index page keeps the
// zeros.
std::string blank_record(const std::string& title, const std::string& footer) {
  std::string r(kHelpRecord, ' ');
  put_text(r, 0, kTitleBytes, title);
  put_text(r, kFooterOffset, kLineBytes, footer);
  put_word(r, kPrevOffset, 0);
  put_word(r, kNextOffset, 0);
  return r;
}

std::string index_record() {
  std::string r = blank_record("Help index",
                               " \x18\x19\x1b\x1a choose a topic   Enter shows it   Esc leaves the help");
  put_body(r, 2, 31, "H E L P   I N D E X");
  for (std::size_t i = 0; i < kTopics.size(); ++i)
    put_body(r, 4 + i % 16, 6 + 24 * (i / 16), kTopics[i].title);
  return r;
}

bool make_help_file(const std::string& path) {
  if (kTopics.size() != kTopicRecords.size()) return fail("47 topics are needed");
  int last = 0;
  for (int rec : kTopicRecords) last = std::max(last, rec);
  std::set<int> used(kTopicRecords.begin(), kTopicRecords.end());
  // Record 1 is kept for the index page, which the links of first and last pages point to.
  used.insert(1);
  int spare = 2;
  // Hands out the lowest record number that no topic, continuation page or index holds. Marking it
  // as used keeps a second call from returning it again.
  auto next_spare = [&] {
    while (used.count(spare)) ++spare;
    used.insert(spare);
    return spare;
  };

  // The position in the vector is the record number, so slot 0 stays unused. A string still empty
  // at the end marks a record that no page took.
  std::vector<std::string> records(last + 1);
  for (std::size_t t = 0; t < kTopics.size(); ++t) {
    // Starting with one page gives a topic without lines a record as well.
    std::vector<std::vector<std::string>> pages(1);
    for (const auto& line : kTopics[t].lines) {
      if (line == "\f")
        pages.emplace_back();
      else
        pages.back().push_back(line);
    }
    // The first page must sit at the topic's fixed record; later pages take spare ones. If the
    // first topic, at 78, had three pages, they would use 78, 3 and 5, and the middle one would
    // link back to 78 and on to 5.
    std::vector<int> numbers{kTopicRecords[t]};
    for (std::size_t p = 1; p < pages.size(); ++p) numbers.push_back(next_spare());
    for (std::size_t p = 0; p < pages.size(); ++p) {
      // The first page's PgUp and the last page's PgDn lead back to the index.
      bool first = p == 0, last = p + 1 == pages.size();
      std::string footer = std::string(" PgDn ") + (last ? "help index" : "next page") +
                           "   PgUp " + (first ? "help index" : "previous page") +
                           "   Esc leaves the help";
      std::string r = blank_record(kTopics[t].title, footer);
      if (pages[p].size() > kBodyLines - 3)
        return fail(std::string("topic \"") + kTopics[t].title + "\" has a page too long");
      // Body line 0 and the end of line 21 carry the viewer's "more" hints; the frame covers
      // columns 1 and 80, so a line holds at most 77 characters from column 3.
      for (std::size_t l = 0; l < pages[p].size(); ++l) {
        if (pages[p][l].size() > kLineBytes - 3)
          return fail(std::string("a line of topic \"") + kTopics[t].title + "\" is too long");
        put_body(r, 2 + l, 3, pages[p][l]);
      }
      put_word(r, kPrevOffset, p == 0 ? 1 : numbers[p - 1]);
      put_word(r, kNextOffset, p + 1 < pages.size() ? numbers[p + 1] : 1);
      // Once the gaps below the highest topic record are used up, spare numbers go past it and the
      // vector has to grow.
      if (numbers[p] >= static_cast<int>(records.size())) records.resize(numbers[p] + 1);
      records[numbers[p]] = r;
    }
  }
  std::string index = index_record();
  std::string file;
  // The file begins with record 1, so record n lies at (n - 1) * 1872.
  for (std::size_t n = 1; n < records.size(); ++n)
    file += records[n].empty() ? index : records[n];  // every unused record is an index page
  return write_file(path, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cout << "usage: qx_mkdata OUTPUT_FOLDER\n"
                 "Writes the error file QX_ERR.FIL and the help file QX_HLP.hlp into the folder.\n";
    // Two arguments at this point mean that --help was asked for, which is a success; a wrong
    // count is not.
    return argc == 2 ? 0 : 2;
  }
  std::string dir = argv[1];
  // The help file is tried only after the error file was written. The folder must exist already,
  // since opening a file does not create it.
  bool ok = make_error_file(dir + "/QX_ERR.FIL") && make_help_file(dir + "/QX_HLP.hlp");
  return ok ? 0 : 1;
}
