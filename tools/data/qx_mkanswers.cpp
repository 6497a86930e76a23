// Writes a sample answer file: one answer set made from a text list, saved through ANS_FILE_OP
// on the record manager as a program of the package saves it, so that the file is exactly what
// the programs read. Usage: qx_mkanswers LIST OUTPUT.ANS
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qx/call.h"
#include "qx/pc.h"
#include "qx/shared.h"
#include "qx/values.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: qx_mkanswers LIST OUTPUT.ANS\n"
    "Writes the answer file OUTPUT.ANS holding one answer set made from LIST: a line\n"
    "'set NAME' names the set (1 to 8 characters), every other line is a question number,\n"
    "a blank and the answer; '#' starts a comment line. An existing file is replaced.\n";

constexpr int kAnsFileOp = 36;
constexpr qx::Int kHighestQuestion = 500;

int fail(const std::string& what) {
  std::fprintf(stderr, "qx_mkanswers: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);

  qx::Text set_name;
  qx::Array<qx::Text> answers(1, kHighestQuestion);
  qx::Array<qx::Int> slots(1, kHighestQuestion);
  qx::Array<qx::Text> values(1, 1);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = std::string(argv[1]) + ":" + std::to_string(number) + ": ";
    if (line.rfind("set ", 0) == 0) {
      set_name = line.substr(4);
      if (set_name.empty() || set_name.size() > 8)
        return fail(where + "a set name has 1 to 8 characters");
      continue;
    }
    std::istringstream fields(line);
    int question = 0;
    if (!(fields >> question) || question < 1 || question > kHighestQuestion)
      return fail(where + "a question number from 1 to 500, a blank and the answer");
    std::string answer;
    std::getline(fields >> std::ws, answer);
    answers[question] = answer;
    slots[question] = qx::Int(question);
  }
  if (set_name.empty()) return fail(std::string(argv[1]) + ": no 'set NAME' line");

  // The file is made on a drive of its own: its folder is where the output goes.
  const fs::path out = fs::absolute(argv[2]);
  std::error_code ignored;
  fs::remove(out, ignored);
  qx::pc::Settings settings;
  settings.record_manager = true;
  settings.drives['C'] = qx::pc::DriveSpec{{out.parent_path().string()}, false};
  qx::pc::reset(settings);

  qx::Int status = 0;
  auto op = [&](qx::Int code, qx::Int flag_a, qx::Int flag_b, qx::Text name) {
    qx::call(kAnsFileOp, code, flag_a, flag_b, name, answers, slots, values, status);
    return status;
  };
  const qx::Text file = "C:\\" + out.filename().string();
  try {
    if (op(0, 0, 8, file) != 0)
      return fail("cannot open " + file + ": status " + std::to_string(status));
    if (op(2, 0, 0, set_name) != 0 || op(3, 0, 0, set_name) != 0)
      return fail("cannot save the set " + set_name + ": status " + std::to_string(status));
    if (op(1, 0, 0, "") != 0)
      return fail("cannot close " + file + ": status " + std::to_string(status));
  } catch (const qx::RuntimeError& e) {
    return fail(e.what());
  }
  qx::pc::reset(qx::pc::Settings{});  // the run ends: the record manager lets the file go
  // The record manager's side file for locks between stations is made again by the next open.
  fs::remove(out.string() + "+lock", ignored);
  return 0;
}
