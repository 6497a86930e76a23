// The field lab: one field on the emulated screen, entered through EDIT_FIELD with the value,
// layout, options and exit keys given on the command line, and afterwards what the editor
// handed back.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/capture.h"
#include "pc/machine.h"
#include "qx/number.h"
#include "qx/pc.h"
#include "qx/program.h"
#include "qx/routines/field.h"
#include "qx/shared.h"
#include "run/KB/field_description.h"

namespace {

using qx::Shared;
using qx::Text;

constexpr const char* kUsage = R"usage(usage: qx_field [options]
Lets you type into one field on the emulated screen, then prints what the field editor
handed back: the value, the key that ended the entry, the position, and the options and
layout texts as the editor rewrote them.

  --value TEXT     the value to start from (default empty)
  --layout TEXT    the layout list: (row,column,length[,row,column,length...])
                   (default "(5,10,30)")
  --options TEXT   the options text, e.g. "ALPHA CAPS", "NUMER FULL", "DATE4U",
                   "MASK=##'-'##", "ASCII CK=" (default "ASCII")
  --exit NAMES     keys that end the entry, comma-separated: Enter, Tab, Up, Down,
                   Left, Right, Home, End, PgUp, PgDn, Ins, Del, Backspace,
                   CtrlLeft, CtrlRight, CtrlHome, CtrlEnd, CtrlPgUp, CtrlPgDn,
                   F1..F10, ShiftTab, or a single character (default "Enter");
                   Esc always ends the entry
  --position N     the cursor position to start at (default 1)
  --mono           a monochrome adapter (and the monochrome cursor shapes)
)usage";

// The named key texts of a program, for --exit and for naming the key that ended the entry.
struct NamedKey {
  const char* name;
  // Names the member instead of holding its text, so the table can be a constant although the key
  // texts are filled in at run time.
  Text Shared::*text;
};
// Serves both directions, from name to key in exit_key and from key to name in key_name. Where two
// keys had the same text, key_name would give the earlier name.
constexpr NamedKey kNamedKeys[] = {
    {"Esc", &Shared::KEY_ESC},
    {"Enter", &Shared::KEY_ENTER},
    {"Backspace", &Shared::KEY_BACKSPACE},
    {"Tab", &Shared::KEY_TAB},
    {"Ins", &Shared::KEY_INS},
    {"Del", &Shared::KEY_DEL},
    {"Up", &Shared::KEY_UP},
    {"Down", &Shared::KEY_DOWN},
    {"Left", &Shared::KEY_LEFT},
    {"Right", &Shared::KEY_RIGHT},
    {"Home", &Shared::KEY_HOME},
    {"End", &Shared::KEY_END},
    {"PgUp", &Shared::KEY_PGUP},
    {"PgDn", &Shared::KEY_PGDN},
    {"CtrlLeft", &Shared::KEY_CTRL_LEFT},
    {"CtrlRight", &Shared::KEY_CTRL_RIGHT},
    {"CtrlHome", &Shared::KEY_CTRL_HOME},
    {"CtrlEnd", &Shared::KEY_CTRL_END},
    {"CtrlPgUp", &Shared::KEY_CTRL_PGUP},
    {"CtrlPgDn", &Shared::KEY_CTRL_PGDN},
    {"F1", &Shared::KEY_F1},
    {"F2", &Shared::KEY_F2},
    {"F3", &Shared::KEY_F3},
    {"F4", &Shared::KEY_F4},
    {"F5", &Shared::KEY_F5},
    {"F6", &Shared::KEY_F6},
    {"F7", &Shared::KEY_F7},
    {"F8", &Shared::KEY_F8},
    {"F9", &Shared::KEY_F9},
    {"F10", &Shared::KEY_F10},
    {"ShiftTab", &Shared::KEY_SHIFT_TAB},
};

// What a program of the package puts into the shared variables at start-up.
void fill_program_shared(bool colour) {
  Shared& s = qx::shared();
  // Goes first, so that the assignments below win wherever both set the same variable.
  qx::set_start_up_values(s);
  s.COLOUR_DISPLAY = colour ? 1 : 0;
  s.ATTR_NORMAL = 0x07;
  s.ATTR_INVERSE = 0x70;
  s.ATTR_BRIGHT = 0x0F;
  s.DOS_MAJOR = 5;
}

// A single character stands for itself, and its case counts. Longer names are compared without
// regard to case, so "pgup" finds PgUp. An unknown name gives no value, which exit_text turns into
// a usage error.
std::optional<Text> exit_key(std::string_view name) {
  if (name.size() == 1) return Text(name);
  for (const NamedKey& k : kNamedKeys) {
    std::string_view n = k.name;
    // Equal lengths let the loop index both names, and keep "F1" from matching "F10".
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(n[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    // The text is read from the shared variables at this moment, so it is the real key only after
    // fill_program_shared has run.
    if (same) return qx::shared().*k.text;
  }
  return std::nullopt;
}

// The table is tried before the character tests, so Enter or Tab comes out by name and not as a
// character number. Keys the table lacks appear as a quoted character, a scan code or a character
// number.
std::string key_name(const Text& key) {
  if (key.empty()) return "(none: the idle time-out)";
  for (const NamedKey& k : kNamedKeys)
    if (qx::shared().*k.text == key) return k.name;
  if (key.size() == 1 && key[0] >= 32 && key[0] < 127) return "'" + key + "'";
  char buf[32];
  if (key.size() == 2 && key[0] == '\0')
    std::snprintf(buf, sizeof buf, "scan code %d", static_cast<unsigned char>(key[1]));
  else
    std::snprintf(buf, sizeof buf, "character %d", static_cast<unsigned char>(key[0]));
  return buf;
}

// Makes every byte visible, so that control characters in a rewritten text cannot upset the
// terminal: a zero byte prints as \x00, and a quote or backslash gets a backslash in front.
std::string quoted(const Text& t) {
  std::string out = "\"";
  // Taken as unsigned, a byte above 127 stays positive and gives exactly two hex digits.
  for (unsigned char c : t) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

struct Arguments {
  Text value;
  Text layout = "(5,10,30)";
  Text options = "ASCII";
  Text exits;
  qx::Int position = 1;
  bool mono = false;
};

// Used before the field is shown and, for a layout the editor itself refuses, after the console
// has been ended. Both leave with status 2.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qx_field: %s\n(qx_field --help tells the options)\n", message.c_str());
  std::exit(2);
}

// The exit keys come back as the names that were typed. Their texts depend on the shared
// variables, which main fills only after this call.
Arguments parse_arguments(const std::vector<std::string>& args, std::string& exit_names) {
  Arguments a;
  exit_names = "Enter";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances the loop's index, so the value is not taken for the next option, even if it starts
    // with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) usage_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--value") {
      a.value = next();
    } else if (arg == "--layout") {
      a.layout = next();
    } else if (arg == "--options") {
      a.options = next();
    } else if (arg == "--exit") {
      exit_names = next();
    } else if (arg == "--position") {
      const std::string n = next();
      int v = 0;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      // The whole text must be used up, so "3x" is refused, and the bounds keep the value within
      // 16 bits before the cast.
      if (n.empty() || ec != std::errc() || end != n.data() + n.size() || v < -32768 || v > 32767)
        usage_error("--position needs a whole number, not '" + n + "'");
      a.position = static_cast<qx::Int>(v);
    } else if (arg == "--mono") {
      a.mono = true;
    } else {
      usage_error("unknown argument '" + arg + "'");
    }
  }
  return a;
}

// Joins the key texts one after another without a separator. Empty names are passed over, so
// "Enter,,Tab" equals "Enter,Tab"; as the comma always separates, it cannot be named as a key
// itself.
Text exit_text(const std::string& names) {
  Text out;
  std::size_t start = 0;
  // The equal sign covers a trailing comma: start is then the length of the text, the last name is
  // empty, and the loop ends at the break.
  while (start <= names.size()) {
    std::size_t comma = names.find(',', start);
    std::string name = names.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!name.empty()) {
      std::optional<Text> key = exit_key(name);
      if (!key) usage_error("no key named '" + name + "' for --exit");
      out += *key;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void print_rows(const qx::pc::Screen& screen, const Text& layout) {
  // The rows the field covers: the first number of each group, read as the editor reads it.
  // Numbers after the last complete group of three have no segment and name no row.
  const std::size_t groups =
      std::max<std::size_t>(1, std::size_t(std::count(layout.begin(), layout.end(), ',')) / 3);
  std::vector<int> rows;
  std::size_t item = 0, start = 0;
  // A number counts only if a comma follows it. The layout "5,10,30,6,10,20," has six commas,
  // hence two groups, and items 0 and 3 give the rows 5 and 6.
  while (start < layout.size() && item < 3 * groups) {
    std::size_t comma = layout.find(',', start);
    if (comma == Text::npos) break;
    if (item % 3 == 0) {
      const double number = qx::read_number(layout.substr(start, comma - start));
      // The range is tested before the conversion, so make_int never sees a number far outside the
      // screen. Row 0 stands for none and is dropped by the next test.
      const int row = number >= 0 && number <= 26 ? qx::make_int(number) : 0;
      // Segments that follow each other on the same row print it once.
      if (row >= 1 && row <= 25 && (rows.empty() || rows.back() != row)) rows.push_back(row);
    }
    ++item;
    start = comma + 1;
  }
  for (int row : rows) {
    std::string line;
    for (int c = 1; c <= 80; ++c) {
      unsigned char ch = screen.at(row, c).character;
      // Anything outside printable ASCII, such as a shading or frame character, becomes a dot, so
      // one screen cell stays one column of the report.
      line += ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("row %2d:   |%s\n", row, line.c_str());
  }
}

}  // namespace

constexpr const char* kLayoutExpected =
    "a layout is (row,column,length[,row,column,length...]) with the field on the 80 x 25 "
    "screen";

// Everything the arguments say that can be checked before the terminal is taken: a message
// about them is then seen at once.
void check_arguments(const std::vector<std::string>& rest) {
  std::string exit_names;
  Arguments a = parse_arguments(rest, exit_names);
  // Called only for its error on an unknown name. The result is dropped, because the shared key
  // texts may not be filled yet.
  exit_text(exit_names);
  qx::kb::FieldSpec spec;
  // A separate copy goes to process_layout, so the message below can quote the layout just as it
  // was typed.
  Text layout = a.layout;
  try {
    qx::kb::process_layout(layout, spec);
  } catch (const qx::RuntimeError&) {
    usage_error("--layout '" + a.layout + "': " + kLayoutExpected);
  }
  // A layout can be well formed and still lie outside the screen, so this is a test of its own
  // with the same message.
  if (!qx::kb::on_screen(spec)) usage_error("--layout '" + a.layout + "': " + kLayoutExpected);
}

int main(int argc, char** argv) {
  std::vector<std::string> rest =
      qx::start_program(argc, argv, {"qx_field", kUsage, check_arguments});
  std::string exit_names;
  // The arguments are parsed a second time, since check_arguments keeps nothing of what it read.
  Arguments a = parse_arguments(rest, exit_names);
  if (a.mono) {
    // Works on a copy of the current settings, so everything but the adapter stays as it was when
    // reset applies them.
    qx::pc::Settings settings = qx::pc::settings();
    settings.adapter = qx::pc::Adapter::Monochrome;
    qx::pc::reset(settings);  // the console stays
  }
  fill_program_shared(!a.mono);

  // The editor gets copies, and the typed texts stay in a for the error message. exit_text has to
  // come after fill_program_shared, or the named keys would not have this program's texts.
  Text value = a.value, layout = a.layout, options = a.options, exits = exit_text(exit_names);
  qx::Int position = a.position;
  bool ran_out = false;
  int error = 0;
  // Both exceptions are only noted here. The screen has to be captured and the console ended
  // before anything about them can be printed.
  try {
    qx::EDIT_FIELD(value, layout, options, exits, position);
  } catch (const qx::pc::NoMoreKeys&) {
    ran_out = true;
  } catch (const qx::RuntimeError& e) {
    error = e.number();
  }
  // Taken before end_console, while the field is still on the emulated screen; print_rows works
  // from this picture afterwards.
  qx::pc::Screen screen = qx::pc::capture_screen(qx::pc::machine());
  qx::end_console();  // the report goes to the normal screen

  if (error == qx::err::kIllegalFunctionCall)  // the mask's width off the screen
    usage_error("--layout '" + a.layout + "' with --options '" + a.options + "': " +
                kLayoutExpected);
  // Any other run-time error ends with status 1 and without the rows or the values.
  if (error != 0) {
    std::fprintf(stderr, "qx_field: run-time error %d (%s)\n", error,
                 qx::runtime_error_text(error));
    return 1;
  }
  // Printed before the test for a script that ran out, so the field as it stood at that moment can
  // still be seen.
  print_rows(screen, layout);
  if (ran_out) {
    std::printf("the key script ran out before the entry ended\n");
    return 1;
  }
  std::printf("value:    %s\n", quoted(value).c_str());
  // The variable went in as the list of exit keys; after the call it holds the key that ended the
  // entry.
  std::printf("exit key: %s\n", key_name(exits).c_str());
  std::printf("position: %d\n", position);
  std::printf("options:  %s\n", quoted(options).c_str());
  std::printf("layout:   %s\n", quoted(layout).c_str());
  return 0;
}
