// QTNPARSE: the options with more than one result or more than one code: response type and
// mask, format and fill, lines and entry switch, decimal places and rounding, data type,
// qualifier and equation. As elsewhere in the module, every result is worked out before the
// first argument is written.
#include "qx/routines/QTNPARSE.h"
#include "run/QTNPARSE/scan.h"
#include "run/frame/export.h"

namespace qx {

using qtnparse::kNotFound;
using qtnparse::mid;
using qtnparse::occurs_in;
using qtnparse::opt_value;
using qtnparse::paren_value;
using qtnparse::upper;

namespace {

constexpr qtnparse::Choice kDp{":DP(", "Ss0123456", false, false, "S"};
constexpr qtnparse::Choice kRo{":RO(", "SUDA", true, false, "S"};

// The ":DA(" option, written ":DA(" name "(" qualifier "))".
struct DataType {
  bool present = false;
  std::string_view name;  // at most four characters
  char qualifier = 0;     // the character just before the first "))"
};

DataType read_data_type(std::string_view line) {
  DataType da;
  std::size_t p = line.find(":DA(");
  if (p == kNotFound) return da;
  std::size_t close = line.find("))", p + 4);
  if (close == kNotFound) throw RuntimeError(err::kIllegalFunctionCall);
  da.present = true;
  da.name = paren_value(line, p + 4).substr(0, 4);
  da.qualifier = line[close - 1];
  return da;
}

bool one_of(char c, std::string_view allowed) {
  return allowed.find(c) != kNotFound;
}

// The qualifiers each data type allows, and the one it gets otherwise.
struct QualifierRule {
  std::string_view type;
  std::string_view allowed;
  char fallback;
};
constexpr QualifierRule kQualifierRules[] = {
    {"NUMB", "D,$B", 'D'}, {"WORD", "ULB", 'U'}, {"DATW", "ULB", 'U'},
    {"WDAY", "ULB", 'U'},  {"DAT2", "UEI", 'U'}, {"DAT4", "UEI", 'U'},
};

}  // namespace

void GET_RT(Text& line, Text& type, Text& mask, Text& order) {
  std::string_view s = line;
  bool set_type = false;
  Text new_type, new_mask, new_order;
  if (std::size_t p = s.find(":RT("); p != kNotFound) {
    std::string_view t = mid(s, p + 4, 4);
    if (t == "MASK") {
      set_type = true;
      new_type = t;
      // The mask runs to the line's last two characters, the "))" that close the option, so
      // it may hold parentheses of its own.
      std::size_t open = s.find('(', p + 4);
      std::size_t end = s.size() - 2;
      if (open != kNotFound && end > open + 1) new_mask = s.substr(open + 1, end - open - 1);
    } else if (t == "DAT2" || t == "DAT4") {
      set_type = true;
      new_type = t;
      // The order letter is looked for after the line's first "DAT", wherever that stands.
      std::string_view letter = mid(s, s.find("DAT") + 5, 1);
      if (!letter.empty() && one_of(upper(letter[0]), "UEI")) new_order = upper(letter[0]);
    } else if (occurs_in(t, "NONEALNUALPHNUMB")) {
      set_type = true;
      new_type = t;
    }
  }
  mask = std::move(new_mask);
  order = std::move(new_order);
  if (set_type) type = std::move(new_type);
}
QX_EXPORT(40, GET_RT);

void GET_FT(Text& line, Text& format, Text& fill) {
  std::string_view s = line;
  std::size_t p = qtnparse::find_upper(s, ":FT(");
  Text new_format = "N", new_fill = " ";
  if (p != kNotFound) {
    std::string_view f = mid(s, p + 4, 1);
    if (occurs_in(f, "NLRCFnlrcf")) {
      new_format = f;
      new_fill = mid(s, p + 5, 1);
    }
  }
  format = std::move(new_format);
  fill = std::move(new_fill);
}
QX_EXPORT(41, GET_FT);

// Lines above 215 fall back to the default, as the screens the package draws hold no more.
void GET_LN_EN(Text& line, Int& mc, Int& lines, Text& en, Int& lines_default, Text& en_default) {
  Int new_mc = qtnparse::whole_number(opt_value(line, ":MC("));
  Int new_lines = qtnparse::whole_number(opt_value(line, ":LN("));
  if (new_lines <= 0 || new_lines > 215) new_lines = lines_default;
  std::string_view e = opt_value(line, ":EN(");
  Text new_en = occurs_in(e, "YyNn") ? Text(e) : en_default;
  mc = new_mc;
  lines = new_lines;
  en = std::move(new_en);
}
QX_EXPORT(42, GET_LN_EN);

void GET_DP_RO(Text& line, Text& dp, Text& ro) {
  Text new_dp = qtnparse::choose(line, kDp);
  Text new_ro = qtnparse::choose(line, kRo);
  dp = std::move(new_dp);
  ro = std::move(new_ro);
}
QX_EXPORT(45, GET_DP_RO);

void GET_DA_EQ(Text& line, Text& type, Text& qualifier, Text& equation) {
  std::string_view s = line;
  DataType da = read_data_type(s);
  Text new_type, new_qualifier, new_equation;
  if (da.present) {
    new_type = "NUMB";
    new_qualifier = "D";
    for (const QualifierRule& rule : kQualifierRules) {
      if (da.name != rule.type) continue;
      new_type = da.name;
      new_qualifier = one_of(da.qualifier, rule.allowed) ? da.qualifier : rule.fallback;
    }
  }
  // The equation runs to the line's last character but one: it stands last and may hold
  // parentheses of its own.
  if (std::size_t e = s.find(":EQ("); e != kNotFound && s.size() > e + 5)
    new_equation = s.substr(e + 4, s.size() - e - 5);
  if (da.present) {
    type = std::move(new_type);
    qualifier = std::move(new_qualifier);
  }
  equation = std::move(new_equation);
}
QX_EXPORT(46, GET_DA_EQ);

void GET_TIME_DA(Text& line, Text& format, Text& qualifier) {
  DataType da = read_data_type(line);
  Text new_format = "TM12", new_qualifier;
  if (da.present) {
    if (occurs_in(da.name, "TM12TM24")) new_format = da.name;
    if (da.qualifier == 'S') new_qualifier = "S";
  }
  format = std::move(new_format);
  qualifier = std::move(new_qualifier);
}
QX_EXPORT(48, GET_TIME_DA);

void GET_DATE_DA(Text& line, Text& format, Text& qualifier) {
  DataType da = read_data_type(line);
  Text new_format = "DAT2", new_qualifier = "U";
  if (da.present) {
    if (occurs_in(da.name, "DAT2DAT4DATWWDAY")) new_format = da.name;
    if (one_of(da.qualifier, "UEILB")) new_qualifier = da.qualifier;
  }
  format = std::move(new_format);
  qualifier = std::move(new_qualifier);
}
QX_EXPORT(49, GET_DATE_DA);

}  // namespace qx
