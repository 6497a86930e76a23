// The display: the adapter found at start-up, the switches "/B" and "/C" from the command line
// and from the variable QX_INS, and the display-type question.
#include <gtest/gtest.h>

#include "ins/installer_run.h"

namespace ins_test {
namespace {

TEST(InstallerDisplay, SwitchesChooseTheColourList) {
  struct Case {
    const char* adapter;
    std::vector<std::string> args;
    const char* variable;  // QX_INS, or null for none
    const Colours* colours;
  };
  const Case cases[] = {
      {"colour", {}, nullptr, &kColour},
      {"mono", {}, nullptr, &kMono},
      {"colour", {"/B"}, nullptr, &kMono},
      {"colour", {}, "/b", &kMono},
      {"mono", {"/C"}, nullptr, &kColour},
      {"mono", {"/c"}, nullptr, &kColour},
      {"mono", {}, "/C", &kColour},
      {"mono", {}, "x/cx", &kColour},               // found anywhere in the text
      {"colour", {"/C", "/B"}, nullptr, &kColour},  // "/C" wins
      {"mono", {"/B"}, "/C", &kColour},             // also across tail and variable
      {"colour", {"/C"}, "/B", &kColour},
  };
  for (const Case& c : cases) {
    Installation inst;
    inst.env["QX_ADAPTER"] = c.adapter;
    if (c.variable) inst.env["QX_INS"] = c.variable;
    inst.args = c.args;
    SCOPED_TRACE(std::string(c.adapter) + " tail '" + (c.args.empty() ? "" : c.args[0]) +
                 "' QX_INS '" + (c.variable ? c.variable : "") + "'");
    RunResult r = inst.run("");
    EXPECT_EQ(r.screen.monochrome, std::string(c.adapter) == "mono")
        << "the adapter's memory stays";
    EXPECT_SCREEN(r, introduction(*c.colours));
  }
}

TEST(InstallerDisplay, ColourAdapterAlwaysAsksAndTheAnswerDecides) {
  Installation inst;
  inst.args = {"/B"};
  // Started with /B: monochrome colours until the question, asked all the same, "Color" first.
  EXPECT_SCREEN(inst.run(kPastIntroduction), display_question(kMono, 2));
  EXPECT_SCREEN(inst.run(kToEditQuestion), edit_question(kColour, 2));
  EXPECT_SCREEN(inst.run(kPastIntroduction + " m" + kPastWordProcessor), edit_question(kMono, 2));
  EXPECT_SCREEN(inst.run(kPastIntroduction + " Down Enter" + kPastWordProcessor),
                edit_question(kMono, 2));
  // A letter that is not M or C is refused; Up moves the bar to "Monochrome".
  EXPECT_SCREEN(inst.run(kPastIntroduction + " x Up"), display_question(kMono, 1));
}

TEST(InstallerDisplay, RefusesArgumentsOtherThanTheSwitches) {
  for (std::vector<std::string> args : {std::vector<std::string>{"/X"}, {"C:\\"}, {"--colour"}}) {
    Installation inst;
    inst.args = args;
    RunResult r = inst.run("");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("qx_ins: unexpected argument '" + args[0] + "'"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace ins_test
