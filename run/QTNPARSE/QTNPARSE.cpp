// QTNPARSE: the questionnaire line options. Each routine finds its option code in the line,
// takes the value up to the next ")" and returns it, checked against the values the option
// allows, or the option's default. Results are worked out before any argument is written, so a
// caller may pass one variable as line and result, and an error leaves every argument as it was.
#include "qx/routines/QTNPARSE.h"

#include "run/QTNPARSE/scan.h"
#include "run/frame/export.h"

namespace qx {

using qtnparse::opt_value;
using qtnparse::set;

namespace {
using qtnparse::Choice;
constexpr Choice kEm{":EM(", "YN", true, false, "Y"};
constexpr Choice kCa{":CA(", "DULB", true, false, "D"};
constexpr Choice kEd{":ED(", "YyNy", false, false, "N"};
constexpr Choice kEx{":EX", "SYN", true, true, "S"};
constexpr Choice kIm{":IM", "SYN", true, true, "S"};
constexpr Choice kSa{":SA", "YN", true, false, "N"};
constexpr Choice kMg{":MG", "YN", true, false, "N"};
}  // namespace

void PAREN_VALUE(Text& line, Int& start, Text& result) {
  if (start < 1) throw RuntimeError(err::kIllegalFunctionCall);
  set(result, qtnparse::paren_value(line, static_cast<std::size_t>(start) - 1));
}
QX_EXPORT(44, PAREN_VALUE);

void OPT_VALUE(Text& line, Text& code, Text& result) {
  set(result, opt_value(line, code));
}
QX_EXPORT(57, OPT_VALUE);

void GET_EM(Text& line, Text& result) {
  result = qtnparse::choose(line, kEm);
}
QX_EXPORT(38, GET_EM);

void GET_CA(Text& line, Text& result) {
  result = qtnparse::choose(line, kCa);
}
QX_EXPORT(39, GET_CA);

void GET_ED(Text& line, Text& result) {
  result = qtnparse::choose(line, kEd);
}
QX_EXPORT(50, GET_ED);

void GET_EX(Text& line, Text& result) {
  result = qtnparse::choose(line, kEx);
}
QX_EXPORT(61, GET_EX);

void GET_IM(Text& line, Text& result) {
  result = qtnparse::choose(line, kIm);
}
QX_EXPORT(62, GET_IM);

void GET_SA(Text& line, Text& result) {
  result = qtnparse::choose(line, kSa);
}
QX_EXPORT(72, GET_SA);

void GET_MG(Text& line, Text& result) {
  result = qtnparse::choose(line, kMg);
}
QX_EXPORT(73, GET_MG);

void GET_MC(Text& line, Int& number) {
  number = qtnparse::whole_number(opt_value(line, ":MC("));
}
QX_EXPORT(43, GET_MC);

void GET_KY(Text& line, Int& number) {
  number = qtnparse::whole_number(opt_value(line, ":KY"));
}
QX_EXPORT(71, GET_KY);

// An empty value reads as 0 anyway, so "0 unless the value is not empty" is the whole number.
void GET_WR(Text& line, Int& number) {
  number = qtnparse::whole_number(opt_value(line, ":WR"));
}
QX_EXPORT(74, GET_WR);

void GET_LEN(Text& line, Text& result) {
  std::size_t p = std::string_view(line).find(":LEN");
  if (p != qtnparse::kNotFound) set(result, qtnparse::paren_value(line, p + 5));
}
QX_EXPORT(54, GET_LEN);

void GET_TYPE(Text& line, Text& result) {
  std::size_t p = std::string_view(line).find(":TYPE");
  set(result, p == qtnparse::kNotFound ? std::string_view() : qtnparse::paren_value(line, p + 6));
}
QX_EXPORT(59, GET_TYPE);

// The options whose value is returned as written.
void GET_UD(Text& line, Text& result) {
  set(result, opt_value(line, ":UD"));
}
QX_EXPORT(47, GET_UD);

void GET_FL(Text& line, Text& result) {
  set(result, opt_value(line, ":FL"));
}
QX_EXPORT(51, GET_FL);

void GET_FD(Text& line, Text& result) {
  set(result, opt_value(line, ":FD"));
}
QX_EXPORT(52, GET_FD);

void GET_TY(Text& line, Text& result) {
  set(result, opt_value(line, ":TY("));
}
QX_EXPORT(53, GET_TY);

void GET_RN(Text& line, Text& result) {
  set(result, opt_value(line, ":RN"));
}
QX_EXPORT(55, GET_RN);

void GET_DP(Text& line, Text& result) {
  set(result, opt_value(line, ":DP"));
}
QX_EXPORT(56, GET_DP);

void GET_FW(Text& line, Text& result) {
  set(result, opt_value(line, ":FW"));
}
QX_EXPORT(58, GET_FW);

void GET_SQ(Text& line, Text& result) {
  set(result, opt_value(line, ":SQ"));
}
QX_EXPORT(60, GET_SQ);

void GET_PW(Text& line, Text& result) {
  set(result, opt_value(line, ":PW"));
}
QX_EXPORT(63, GET_PW);

void GET_CL(Text& line, Text& result) {
  set(result, opt_value(line, ":CL"));
}
QX_EXPORT(64, GET_CL);

void GET_KF(Text& line, Text& result) {
  set(result, opt_value(line, ":KF"));
}
QX_EXPORT(65, GET_KF);

void GET_MC_TEXT(Text& line, Text& result) {
  set(result, opt_value(line, ":MC"));
}
QX_EXPORT(66, GET_MC_TEXT);

void GET_RR(Text& line, Text& result) {
  set(result, opt_value(line, ":RR"));
}
QX_EXPORT(67, GET_RR);

void GET_DR(Text& line, Text& result) {
  set(result, opt_value(line, ":DR"));
}
QX_EXPORT(68, GET_DR);

void GET_BF(Text& line, Text& result) {
  set(result, opt_value(line, ":BF"));
}
QX_EXPORT(69, GET_BF);

void GET_WP(Text& line, Text& result) {
  set(result, opt_value(line, ":WP"));
}
QX_EXPORT(70, GET_WP);

}  // namespace qx
