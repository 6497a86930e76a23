// qx_dialogs_demo: the package's dialogs one after another over a shaded screen, so that a
// person can walk through them in the terminal: the main menu, the help viewer, a busy box and
// a message box; then it prints what each handed back. The help and error files are read from
// drive C:, which is the data folder (--data, by default the package's own, qx::data_folder).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qx/pc.h"
#include "qx/program.h"
#include "qx/routines/help.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
#include "qx/shared.h"
#include "tools/attribute_slots.h"

namespace {

using qx::Int;
using qx::Shared;
using qx::Text;

constexpr const char* kUsage = R"usage(usage: qx_dialogs_demo [options]
Shows the dialogs over a shaded screen, each until you leave it: the main menu, the help
viewer, a busy box (any key goes on) and a message box; then prints what they handed back.
The help file QX_HLP.hlp and the error file QX_ERR.FIL are read from the data folder.

  --data DIR       the folder that holds QX_HLP.hlp and QX_ERR.FIL, mapped as drive C:
                   (default: the package's data files, found beside the program in the
                   build or in share/qx when installed, or $QX_DATA_DIR; QX_DRIVE_C
                   overrides)
  --part N         CURRENT_PART, the part the main menu opens on, 0 to 6 (default 0)
  --topic N        the help topic, 1 to 47; 0 opens the default topic (default 0)
  --busy N         the busy box's status code (default 8)
  --message N      the message number (default 53)
  --insert TEXT    the insert text of the message (default "REPORT.DOC")
  --mono           a monochrome adapter and its colours
)usage";

// These are the values parse starts from. The usage text states them too, so a changed default has
// to be changed in both places.
struct Options {
  std::string data;
  Int part = 0, topic = 0, busy = 8, message = 53;
  Text insert = "REPORT.DOC";
  bool mono = false;
};

// Does not return, so the checks that call it need no path for going on with a bad value.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qx_dialogs_demo: %s\n(qx_dialogs_demo --help tells the options)\n",
               message.c_str());
  std::exit(2);
}

// Without limits of its own an option gets the 16-bit range, and the message then leaves the range
// out.
Int whole_number(const std::string& option, const std::string& text, int low = -32768,
                 int high = 32767) {
  int v = 0;
  // from_chars stops at the first character it cannot use, so the end is compared with the end of
  // the text. That refuses "8x"; a leading plus sign or blank is refused as well.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low ||
      v > high)
    usage_error(option + " needs a whole number" +
                (low == -32768 ? std::string()
                               : " from " + std::to_string(low) + " to " + std::to_string(high)) +
                ", not '" + text + "'");
  return Int(v);
}

// These bounds are repeated in the usage text, and the topic count has to agree with the help
// file.
constexpr int kLastPart = 6, kLastTopic = 47;

// Main uses it twice: inside the check it hands to start_program, where the result is dropped, and
// on the list that start_program returns. It must therefore give the same answer for the same
// arguments and change nothing outside itself.
Options parse(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves the loop's own index on, so the value is not read as an option afterwards. Whatever
    // follows is taken as it stands: "--insert --mono" makes "--mono" the insert text.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) usage_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--data")
      o.data = value();
    else if (arg == "--part")
      o.part = whole_number(arg, value(), 0, kLastPart);
    else if (arg == "--topic")
      o.topic = whole_number(arg, value(), 0, kLastTopic);
    else if (arg == "--busy")
      o.busy = whole_number(arg, value());
    else if (arg == "--message")
      o.message = whole_number(arg, value());
    else if (arg == "--insert")
      o.insert = value();
    else if (arg == "--mono")
      o.mono = true;
    else
      usage_error("unknown argument '" + arg + "'");
  }
  // The package's own folder is looked up only if neither --data nor QX_DRIVE_C names one. With
  // QX_DRIVE_C set, data may stay empty.
  if (o.data.empty() && !std::getenv("QX_DRIVE_C")) {
    o.data = qx::data_folder();
    if (o.data.empty())
      usage_error("cannot find the package's data files (QX_ERR.FIL, QX_HLP.hlp); give --data DIR "
                  "or set QX_DATA_DIR");
  }
  std::error_code ec;
  // The error code keeps is_directory from throwing, so a folder that cannot be examined gets the
  // same message as one that is missing. An empty name is left to the drive settings.
  if (!o.data.empty() && !std::filesystem::is_directory(o.data, ec))
    usage_error("--data: there is no folder '" + o.data + "'");
  return o;
}

// The shared variables the dialogs read, as a program of the package fills them: the key
// texts and the attribute slots of the colour or the monochrome list.
void fill_shared(bool colour) {
  Shared& s = qx::shared();
  s.VERSION = "3.0";
  s.DATAVEX_ON = -1;
  s.KEY_ESC = "\x1B";
  s.KEY_ENTER = "\r";
  // Each entry pairs a member of Shared with the key's scan code, so the loop below can fill all
  // of them in the same way.
  const std::pair<Text Shared::*, int> extended[] = {
      {&Shared::KEY_UP, 72},        {&Shared::KEY_DOWN, 80},       {&Shared::KEY_LEFT, 75},
      {&Shared::KEY_RIGHT, 77},     {&Shared::KEY_HOME, 71},       {&Shared::KEY_END, 79},
      {&Shared::KEY_PGUP, 73},      {&Shared::KEY_PGDN, 81},       {&Shared::KEY_CTRL_HOME, 119},
      {&Shared::KEY_CTRL_END, 117}, {&Shared::KEY_CTRL_PGUP, 132}, {&Shared::KEY_CTRL_PGDN, 118},
      {&Shared::KEY_F1, 59},        {&Shared::KEY_F2, 60},
  };
  // Such a key is a text of two characters, a zero and the scan code: F1 is 0 and 59. The braces
  // matter, as a text built from a C string would end at the zero.
  for (auto [key, scan] : extended) s.*key = Text{'\0', char(scan)};

  tools::fill_attribute_slots(s, colour);

  qx::pc::Registers r;  // int 21h 30h: the DOS version, major in AL
  r.set_ah(0x30);
  qx::pc::interrupt(0x21, r);
  s.DOS_MAJOR = r.al();
}

// The program's own screen under the dialogs: shaded, with a line that says what is shown.
void draw_background() {
  const Shared& s = qx::shared();
  Int page = 0, attribute = s.ATTR_NORMAL;
  // One row of 80 characters, printed 25 times, covers the whole screen.
  Text shade(80, char(176));
  for (Int row = 1; row <= 25; ++row) {
    // The call gets a copy of the row, so nothing it does to its argument can disturb the loop.
    Int column = 1, r = row;
    qx::PRINT_AT(page, shade, r, column, attribute);
  }
  Text title = " Dialogs: main menu, help viewer, busy box, message box ";
  // Centres the title: its 56 characters give 41 - 28 = 13, so it covers columns 13 to 68 with 12
  // columns free on either side.
  Int row = 2, column = Int(41 - title.size() / 2), bright = s.ATTR_BRIGHT;
  qx::PRINT_AT(page, title, row, column, bright);
}

Text key_name(const Text& key) {
  if (key.empty()) return "none";
  if (key == "\x1B") return "Esc";
  // Function keys F1 to F10 have the scan codes 59 to 68, so 60 - 58 gives F2.
  if (key.size() == 2 && key[0] == '\0') return "F" + std::to_string(key[1] - 58);
  return "'" + key + "'";
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(qx::start_program(
      argc, argv, {"qx_dialogs_demo", kUsage, [](const auto& rest) { parse(rest); }}));
  // This is a copy. Changes to it count only once reset receives them, which is why the adapter
  // and the drives are settled first.
  qx::pc::Settings settings = qx::pc::settings();
  if (o.mono) settings.adapter = qx::pc::Adapter::Monochrome;
  // A drive C that the settings have already, as with QX_DRIVE_C, is left alone and wins over the
  // data folder.
  if (!settings.drives.count('C')) settings.drives['C'] = qx::pc::DriveSpec{{o.data}, false};
  settings.default_drive = 'C';
  qx::pc::reset(settings);  // the console stays

  // The dialogs get these variables themselves, and the report at the end prints what they hold by
  // then.
  Int menu_result = 0, topic = o.topic, message = o.message;
  Text exits, menu_key, insert = o.insert;
  try {
    // Has to come before the drawing and the dialogs: draw_background takes its attributes, and
    // the code below its F2 key, from the shared variables.
    fill_shared(!o.mono);
    Int video = o.mono ? Int(0xB000) : Int(-1);  // no retrace wait on a colour adapter
    qx::SET_VIDEO(video);
    qx::WINDOWS_INIT();
    draw_background();

    // The opening part goes to the menu through the shared variables, not as an argument.
    qx::shared().CURRENT_PART = o.part;
    exits = qx::shared().KEY_F2;
    qx::MAIN_MENU(exits, menu_key, menu_result);
    qx::HELP_SCREEN(topic);

    Int code = o.busy, attribute = qx::shared().ATTR_NORMAL;
    qx::BUSY_BOX(code, attribute);
    Text key;
    // Holds the busy box on the screen until a key comes. Which key it was does not matter, and it
    // is not reported.
    qx::WAIT_KEY(key);
    Int style = 0, top = 0, left = 0, bottom = 0, right = 0, status = 0;
    qx::CLOSE_WINDOW(attribute, style, top, left, bottom, right, status);

    qx::SHOW_MESSAGE(message, insert);
  } catch (const qx::RuntimeError& e) {
    // The console is ended first, so that the message appears on the normal screen and not under
    // the dialogs.
    qx::end_console();
    std::fprintf(stderr, "qx_dialogs_demo: run-time error %d (%s)\n", e.number(),
                 qx::runtime_error_text(e.number()));
    return 1;
  }
  qx::end_console();  // the report goes to the normal screen

  const Shared& s = qx::shared();
  // MENU_CHOICE is shown only for a result other than 0; otherwise a dash stands in its place.
  std::printf("main menu: result %d, key %s, MENU_CHOICE %s\n", menu_result,
              key_name(menu_key).c_str(), menu_result ? key_name(s.MENU_CHOICE).c_str() : "-");
  std::printf("help:      topic %d on return\n", topic);
  std::printf("message:   number %d, insert \"%s\" on return\n", message, insert.c_str());
  return 0;
}
