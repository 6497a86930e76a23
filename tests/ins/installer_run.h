// Runs of the installer program itself: a diskette-1 folder that carries the built library as
// QX_RUN.EXE and the error file, a hard-disk folder, keys from a key script, and the screen as
// it stood when the script ran out. Expected screens are drawn cell by cell on a Canvas from
// the screens' layouts and compared whole.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "pc/console/capture.h"
#include "support/testing.h"

namespace ins_test {

namespace fs = std::filesystem;

// Keys that pass the screens forward with their default answers: the introduction (any key but
// ESC), the display type ("Color"), the word-processor steps (no word processor chosen, so the
// word processor's directory is skipped), and "Yes" on the EDIT DIRECTORIES question.
inline const std::string kPastIntroduction = "Enter";
inline const std::string kPastDisplay = " Enter";
inline const std::string kPastWordProcessor = " Enter";
inline const std::string kToEditQuestion = kPastIntroduction + kPastDisplay + kPastWordProcessor;
inline const std::string kToEditor = kToEditQuestion + " y";

// The built files a distribution set carries.
fs::path built_library();  // libQX_RUN.so, carried as QX_RUN.EXE
fs::path built_error_file();
fs::path installer_program();
fs::path sample_sets();  // the sample distribution sets the build writes: set35, set525/disk1 ...

struct RunResult {
  int status = -1;
  std::string err;   // what the program wrote to standard error
  std::string dump;  // the screen dump at the end
  qx::pc::Screen screen;
};

// A diskette 1 folder (drive A:, the current drive) holding the sample 3.5-inch set, and a hard
// disk folder (drive C:).
class Installation {
 public:
  Installation();
  const fs::path& disk1() const { return disk1_; }
  const fs::path& hard_disk() const { return hard_; }
  const qx::testing::TempDir& dir() const { return dir_; }

  // Host environment of the run, on top of the drives: QX_ADAPTER, QX_PATH, QX_INS, ...
  std::map<std::string, std::string> env;
  std::vector<std::string> args;  // the command line after the program name

  // Runs qx_ins with the key script; the screen is the one it showed when the keys ran out
  // (or when it ended).
  RunResult run(const std::string& keys) const;

 private:
  qx::testing::TempDir dir_;
  fs::path disk1_, hard_;
};

// The bytes of a host file ("" when it cannot be read).
std::string read_file(const fs::path& p);

// --- expected screens ---------------------------------------------------------------------

// Attributes of the two colour lists as the installer's slots take them.
struct Colours {
  int normal, inverse, bright, box, box_key, box_high, status, message, message_alt, field_edit;
  int text;  // the text colours the screen is cleared with (background * 16 + foreground)
};
extern const Colours kColour;
extern const Colours kMono;

class Canvas {
 public:
  // A screen cleared to blanks in the attribute.
  explicit Canvas(int attribute = 0x07);
  void put(int row, int column, const std::string& cp437, int attribute);
  void fill(int row, int column, int count, char character, int attribute);
  // Frames as DRAW_BOX draws them: style 1 single lines, style 3 double across, single down.
  void frame(int top, int left, int bottom, int right, int style, int attribute);
  void cursor(int row, int column, bool visible);
  qx::pc::Screen screen;
};

// The furniture every installer screen shares, drawn on a canvas.
void shaded(Canvas& c, const Colours& k);
void header_band(Canvas& c, const Colours& k);
void box_footer(Canvas& c, const Colours& k, int bottom, int left, int right);
// A pick-menu box (frame, blank body, title) and its items centred with the highlight bar.
void pick_box(Canvas& c, const Colours& k, int top, int left, int bottom, int right,
              const std::string& title);
void pick_items(Canvas& c, const Colours& k, int top, int left, int right,
                const std::vector<std::string>& items, int selected);

// Screens of the installer.
Canvas introduction(const Colours& k);
Canvas display_question(const Colours& header, int selected);
Canvas edit_question(const Colours& k, int selected);
struct Plan {
  std::string program, questionnaire, answer, forms;
};
Plan default_plan(char drive = 'C');
// The plan editor with field `field` (1 to 4) being edited, the cursor at `cursor_column`. The
// fields in `left` have been edited and left: the editor has drawn them in their whole length
// in the finished colour (a field both current and left is the one an F10 has just ended).
Canvas plan_editor(const Colours& k, const Plan& plan, int field, int cursor_column,
                   std::initializer_list<int> left = {});
// A message of the error file in the library's message box, over what the canvas holds.
void message_box(Canvas& c, const Colours& k, const std::string& message);
Canvas abandoned();

// Compares two screens cell by cell; the failure lists both as text and the first cells that
// differ.
::testing::AssertionResult same_screen(const qx::pc::Screen& actual,
                                       const qx::pc::Screen& expected);
#define EXPECT_SCREEN(run, canvas) \
  EXPECT_TRUE(::ins_test::same_screen((run).screen, (canvas).screen)) << (run).err

}  // namespace ins_test
