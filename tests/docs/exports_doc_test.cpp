// The reference page of the exports against the export table: every number has its row, a
// built routine's row lists its arguments with the kinds the table holds (and the names its
// declaration gives them), an unbuilt one says so. The page cannot fall behind the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qx/call.h"

namespace {

struct Row {
  int line = 0;
  std::string name, arguments, does;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t next; (next = s.find(separator, at)) != std::string::npos;
       at = next + separator.size())
    pieces.push_back(s.substr(at, next - at));
  pieces.push_back(s.substr(at));
  return pieces;
}

// Table rows whose first cell is a number, by that number; a second row for a number is a
// fault of the page and is reported.
std::map<int, Row> export_rows(const std::string& page, std::vector<std::string>& faults) {
  std::map<int, Row> rows;
  std::istringstream in(page);
  std::string text;
  static const std::regex kRow(R"(^\|\s*(\d+)\s*\|([^|]*)\|([^|]*)\|(.*)\|\s*$)");
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch m;
    if (!std::regex_match(text, m, kRow)) continue;
    int number = std::stoi(m[1]);
    std::string name = trim(m[2]);
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`')
      name = name.substr(1, name.size() - 2);
    Row row{line, name, trim(m[3]), trim(m[4])};
    if (!rows.emplace(number, row).second)
      faults.push_back("line " + std::to_string(line) + ": a second row for " + m[1].str());
  }
  return rows;
}

struct Argument {
  std::string name, kind;
};

// "`page` integer in, `text` text in" (or "none") into names and kinds; false when a piece is
// not of that form.
bool parse_arguments(const std::string& cell, std::vector<Argument>& out) {
  out.clear();
  if (cell == "none") return true;
  static const std::regex kArgument(
      R"(^`(\w+)` ((?:text|integer|long|single)(?: array)?) (in|out|in/out|unused)$)");
  for (const std::string& piece : split(cell, ", ")) {
    std::smatch m;
    if (!std::regex_match(piece, m, kArgument)) return false;
    out.push_back({m[1], m[2]});
  }
  return true;
}

// Parameter names of the routines declared in the family headers, by routine name.
std::map<std::string, std::vector<std::string>> declared_parameters() {
  std::map<std::string, std::vector<std::string>> declared;
  static const std::regex kDeclaration(R"(void\s+([A-Z_]+)\s*\(([^)]*)\)\s*;)");
  static const std::regex kParameter(R"((\w+)\s*$)");
  for (const auto& entry :
       std::filesystem::directory_iterator(QX_SOURCE_DIR "/include/qx/routines")) {
    std::string header = read_file(entry.path());
    for (std::sregex_iterator it(header.begin(), header.end(), kDeclaration), end; it != end;
         ++it) {
      std::vector<std::string> names;
      std::string list = (*it)[2];
      if (!trim(list).empty()) {
        for (const std::string& piece : split(list, ",")) {
          std::smatch m;
          if (std::regex_search(piece, m, kParameter)) names.push_back(m[1]);
        }
      }
      declared[(*it)[1]] = names;
    }
  }
  return declared;
}

TEST(ExportsPage, EveryExportHasARowThatMatchesTheTable) {
  std::string page = read_file(QX_SOURCE_DIR "/docs/EXPORTS.md");
  ASSERT_FALSE(page.empty()) << "docs/EXPORTS.md cannot be read";
  std::vector<std::string> faults;
  std::map<int, Row> rows = export_rows(page, faults);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const auto declared = declared_parameters();

  for (int n = 0; n < qx::kExportCount; ++n) {
    const qx::ExportInfo e = qx::export_info(n);
    auto found = rows.find(n);
    if (found == rows.end()) {
      ADD_FAILURE() << "no row for export " << n << " " << e.name;
      continue;
    }
    const Row& row = found->second;
    SCOPED_TRACE("docs/EXPORTS.md line " + std::to_string(row.line) + ": export " +
                 std::to_string(n));
    EXPECT_EQ(row.name, e.name);
    EXPECT_FALSE(row.does.empty());
    if (!e.built) {
      EXPECT_TRUE(row.arguments.find("not built yet") != std::string::npos)
          << e.name << " is not built, the row says: " << row.arguments;
      continue;
    }
    std::vector<Argument> arguments;
    if (!parse_arguments(row.arguments, arguments)) {
      ADD_FAILURE() << "arguments not in the form \"`name` kind in|out|in/out|unused, ...\" or "
                       "\"none\": "
                    << row.arguments;
      continue;
    }
    std::string page_kinds, table_kinds;
    for (const Argument& a : arguments) page_kinds += a.kind + "; ";
    for (qx::Kind k : e.kinds) table_kinds += std::string(qx::kind_name(k)) + "; ";
    EXPECT_EQ(page_kinds, table_kinds) << e.name;

    auto declaration = declared.find(e.name);
    if (declaration != declared.end()) {
      EXPECT_EQ(arguments.size(), declaration->second.size()) << e.name << " in its header";
      for (std::size_t i = 0; i < std::min(arguments.size(), declaration->second.size()); ++i)
        EXPECT_EQ(arguments[i].name, declaration->second[i])
            << e.name << " argument " << i + 1 << " is named otherwise in its header";
    }
  }
  for (const auto& [number, row] : rows)
    EXPECT_LT(number, qx::kExportCount) << "line " << row.line << ": no export " << number;
}

}  // namespace
