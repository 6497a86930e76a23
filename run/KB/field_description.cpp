// The field description: the option words of the options text, the mask language and
// PARSE_MASK, and the layout list with its segment table.
#include "run/KB/field_description.h"

#include <algorithm>
#include <array>

#include "qx/number.h"
#include "qx/routines/field.h"
#include "qx/shared.h"
#include "run/frame/export.h"

namespace qx {

namespace kb {

namespace {

constexpr std::string_view kMaskWord = "MASK=";

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

// The date options and the mask each one stands for, in the order they are looked for.
struct DateOption {
  std::string_view word;
  std::string_view mask;
};
constexpr std::array<DateOption, 4> kDateOptions = {{
    {"DATE2", "MASK=##'-'##'-'##"},
    {"DATE4U", "MASK=##'-'##'-'####"},
    {"DATE4E", "MASK=##'-'##'-'####"},
    {"DATE4I", "MASK=####'-'##'-'##"},
}};

}  // namespace

Text upper_ascii(std::string_view text) {
  Text out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

MaskElements read_mask(std::string_view options) {
  MaskElements m;
  std::size_t at = options.find(kMaskWord);
  if (at == std::string_view::npos) return m;
  const Shared& s = shared();
  std::size_t p = at + kMaskWord.size();
  const std::size_t n = options.size();
  while (p < n) {
    char c = options[p];
    if (c == '#' || c == '@' || c == '*' || c == '_') {
      m.elements.push_back(c == '#'   ? s.SET_NUMER
                           : c == '@' ? s.SET_ALPHA
                           : c == '*' ? s.SET_ALPNUM
                                      : s.SET_XASCII);
      ++m.input_count;
      ++p;
    } else if (is_quote(c)) {
      // Either quote character closes the run, whichever opened it; an open run ends with
      // the text.
      for (++p; p < n && !is_quote(options[p]); ++p) m.elements.emplace_back(1, options[p]);
      if (p < n) ++p;
    } else if (c == '(') {
      Text group;
      for (++p; p < n && options[p] != ')'; ++p) group += options[p];
      if (p < n) {
        // A one-character group is doubled so that it stays an input position.
        if (group.size() == 1) group += group;
        ++p;
      }
      m.elements.push_back(std::move(group));
      ++m.input_count;
    } else {
      break;
    }
  }
  return m;
}

void process_options(Text& options, FieldSpec& spec) {
  const Shared& s = shared();
  Text text = upper_ascii(options);
  FieldSpec f;

  if (has(text, "ASCII")) f.allowed += s.SET_ASCII;
  if (has(text, "XASCII")) f.allowed += s.SET_XASCII;
  // "ZASCII" names a set that is always empty.
  if (has(text, "ALPHA")) f.allowed += s.SET_ALPHA;
  if (has(text, "ALPNUM")) f.allowed += s.SET_ALPNUM;
  if (has(text, "FILES")) f.allowed += s.SET_FILES;
  if (has(text, "NUMER")) f.allowed += s.SET_NUMER;
  // "#" selects the letters, not the digits; a mask that holds "#" replaces the set anyway.
  if (has(text, "#")) f.allowed += s.SET_ALPHA;
  if (has(text, "CAPS")) f.caps = true;
  if (has(text, "FULL")) f.full = true;
  if (std::size_t at = text.find("CK="); at != Text::npos) f.allowed += text.substr(at + 3);
  if (has(text, "DEL1")) f.del1 = true;
  if (has(text, "NULL")) {
    f.allowed.clear();
    f.null = true;
  }
  if (std::size_t at = text.find("ALL="); at != Text::npos) {
    f.all = true;
    f.fill = text.substr(at + 4, 1);
  }
  for (const DateOption& d : kDateOptions) {
    if (has(text, d.word)) {
      text = d.mask;
      f.allowed.clear();
    }
  }
  if (has(text, kMaskWord)) {
    MaskElements m = read_mask(text);
    if (m.elements.size() > static_cast<std::size_t>(kMaxMaskElements))
      throw RuntimeError(err::kSubscriptOutOfRange);
    f.mask = true;
    f.allowed.clear();
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
      f.elements[static_cast<long>(i) + 1] = m.elements[i];
      f.allowed += m.elements[i];
    }
    f.input_count = static_cast<Int>(m.input_count);
    f.next_index = static_cast<Int>(m.elements.size() + 1);
  }

  f.segments = std::move(spec.segments);
  f.total = spec.total;
  spec = std::move(f);
  options = std::move(text);
}

void process_layout(Text& layout, FieldSpec& spec) {
  Text text = layout.size() >= 2 ? layout.substr(1, layout.size() - 2) : Text();
  text += ',';

  const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
  std::vector<Segment> segments(std::max<std::size_t>(1, commas / 3));
  // Numbers after the last complete group of three have no segment and are dropped.
  std::size_t item = 0;
  Text token;
  for (char c : text) {
    if (c != ',') {
      token += c;
      continue;
    }
    const std::size_t g = item / 3;
    if (g < segments.size()) {
      Segment& seg = segments[g];
      Int v = make_int(read_number(token));
      switch (item % 3) {
        case 0:
          seg.row = v;
          break;
        case 1:
          seg.column = v;
          break;
        default:
          seg.length = v;
          seg.end = make_int(double(v) + (g == 0 ? 0 : segments[g - 1].end));
          break;
      }
    }
    ++item;
    token.clear();
  }

  double total = 0;
  for (const Segment& seg : segments) total += seg.length;
  spec.total = make_int(total);
  spec.segments = std::move(segments);
  layout = std::move(text);
}

bool on_screen(const FieldSpec& spec) {
  constexpr int kScreenCells = 80 * 25;
  auto fits = [](int row, int column, int cells) {
    return row >= 1 && row <= 25 && column >= 1 && column <= 80 &&
           (row - 1) * 80 + (column - 1) + cells <= kScreenCells;
  };
  for (std::size_t g = 0; g < spec.segments.size(); ++g) {
    const Segment& seg = spec.segments[g];
    if (seg.length < 0) return false;
    if ((g == 0 || seg.length > 0) && !fits(seg.row, seg.column, seg.length)) return false;
  }
  const Segment& first = spec.segments[0];
  return !spec.mask || fits(first.row, first.column, spec.next_index - 1);
}

}  // namespace kb

void PARSE_MASK(Text& options, Array<Text>& elements, Int& input_count, Int& next_index) {
  kb::MaskElements m = kb::read_mask(options);
  // The whole mask must fit the caller's list (and its next index a 16-bit integer): nothing
  // is written when it does not.
  const long count = static_cast<long>(m.elements.size());
  if (count >= 32767 || (count > 0 && (!elements.contains(1) || !elements.contains(count))))
    throw RuntimeError(err::kSubscriptOutOfRange);
  for (std::size_t i = 0; i < m.elements.size(); ++i)
    elements[static_cast<long>(i) + 1] = std::move(m.elements[i]);
  input_count = static_cast<Int>(m.input_count);
  next_index = static_cast<Int>(count + 1);
}
QX_EXPORT(2, PARSE_MASK);

}  // namespace qx
