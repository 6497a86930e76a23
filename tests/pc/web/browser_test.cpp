// The web console in a real browser: headless Chromium opens the page of qx_keys started with
// --web, types keys and holds modifiers; the test checks the key words and shift bytes the
// program got, the live shift byte the page shows, and the pixels of the screenshot against
// the console fonts' bitmaps and the adapters' colours.
//
// Chromium is part of the build's dependencies (scripts/deps.sh): without it these tests fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "browser.h"
#include "installed_font.h"
#include "pc/console/capture.h"
#include "pc/console/web/assets.h"
#include "pc/console/web/psf.h"
#include "support/testing.h"

namespace qx::pc::web {
namespace {

using namespace qx::testing::web;
using namespace std::chrono_literals;

constexpr std::uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class WebBrowser : public ::testing::Test {
 protected:
  // Starts the tool (qx_keys unless told) with --web and opens its page.
  void start(const std::vector<std::string>& env = {}, const std::string& tool = "tools/qx_keys",
             const std::string& view = "scale=1") {
    ASSERT_TRUE(std::filesystem::exists(kChromium))
        << "Chromium is missing: scripts/deps.sh installs it (Debian package chromium)";
    dump = dir.path() / "screen.dump";
    program = std::make_unique<Child>(
        std::vector<std::string>{QX_BINARY_DIR "/" + tool, "--web",
                                 "--screen-out=" + dump.string()},
        env);
    auto url = program->wait_for(std::regex("(http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{32}/)"), 10s);
    ASSERT_TRUE(url) << program->stderr_text();
    browser = std::make_unique<Browser>(dir.make_dir("profile"));
    tab = browser->open_tab(*url + "#" + view);
    ASSERT_TRUE(browser->wait_until(tab, "window.qxScreen && qxScreen.fonts && qxScreen.updates > 0"));
    browser->eval(tab,
                  "window.qxRow = (r) => Array.from(qxScreen.cells.slice(r * 80, r * 80 + 80), "
                  "(c) => String.fromCharCode(c & 255)).join('')");
  }
  // Waits until the newest key in the program's list is the one with this key word.
  bool newest_is(const std::string& word) {
    return browser->wait_until(tab, "qxRow(7).startsWith(' " + word + "')");
  }
  int shift_byte() { return browser->eval(tab, "qxScreen.shift1").get<int>(); }
  // Keys by their place (event.code), with the key name and key code a browser gives them.
  struct KeyInfo {
    const char* code;
    const char* key;
    int vk;
  };
  static KeyInfo info(const std::string& code) {
    static const KeyInfo kKeys[] = {
        {"KeyA", "a", 65},          {"KeyB", "B", 66},           {"KeyC", "C", 67},
        {"KeyQ", "q", 81},          {"ShiftLeft", "Shift", 16},  {"ShiftRight", "Shift", 16},
        {"ControlLeft", "Control", 17}, {"AltLeft", "Alt", 18},  {"ArrowUp", "ArrowUp", 38},
        {"Enter", "Enter", 13},     {"CapsLock", "CapsLock", 20}, {"Numpad0", "0", 96},
        {"Numpad1", "1", 97},       {"Numpad3", "3", 99},        {"Numpad6", "6", 102},
        {"Numpad9", "9", 105},      {"Pause", "Pause", 19},      {"F11", "F11", 122},
        {"Escape", "Escape", 27},   {"Insert", "Insert", 45},    {"KeyX", "x", 88},
    };
    for (const KeyInfo& k : kKeys)
      if (code == k.code) return k;
    throw std::invalid_argument("no such key in the test: " + code);
  }
  void down(const std::string& code) {
    KeyInfo k = info(code);
    browser->key(tab, "keyDown", k.code, k.key, k.vk);
  }
  void up(const std::string& code) {
    KeyInfo k = info(code);
    browser->key(tab, "keyUp", k.code, k.key, k.vk);
  }
  void tap(const std::string& code) {
    down(code);
    up(code);
  }
  // The keys tapped while the modifier is held.
  void chord(const std::string& modifier, const std::vector<std::string>& keys) {
    down(modifier);
    for (const auto& k : keys) tap(k);
    up(modifier);
  }
  // Ends qx_keys (Esc twice) and returns the screen it ended with.
  Screen end_program() {
    tap("Escape");
    tap("Escape");
    EXPECT_EQ(program->wait_exit(10s), 0);
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return parse_dump(text);
  }

  // The screenshot of the canvas, once the page has drawn what it has.
  Browser::Image canvas_shot(int width, int height) {
    browser->eval(tab, "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    json rect = browser->eval(tab,
                              "(() => { const r = document.getElementById('screen')"
                              ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()");
    EXPECT_EQ(rect[2].get<double>(), width);
    EXPECT_EQ(rect[3].get<double>(), height);
    return browser->screenshot(tab, rect[0].get<double>(), rect[1].get<double>(), width, height);
  }
  std::vector<std::uint16_t> page_cells() {
    return browser->eval(tab, "Array.from(qxScreen.cells)").get<std::vector<std::uint16_t>>();
  }

  qx::testing::TempDir dir;
  std::filesystem::path dump;
  std::unique_ptr<Child> program;
  std::unique_ptr<Browser> browser;
  std::string tab;
};

TEST_F(WebBrowser, KeysAndHeldModifiersReachTheProgramAsAPcKeyboardMakesThem) {
  start();
  tap("KeyA");
  ASSERT_TRUE(newest_is("1E61h"));
  // Shift held alone: the shift byte says so at once, with no key in between.
  down("ShiftLeft");
  ASSERT_TRUE(browser->wait_until(tab, "(qxScreen.shift1 & 0x0F) === 0x02"));
  tap("KeyB");
  ASSERT_TRUE(newest_is("3042h"));
  EXPECT_EQ(browser->eval(tab, "qxRow(7).substring(31, 34)"), "02h");
  down("ShiftRight");
  ASSERT_TRUE(browser->wait_until(tab, "(qxScreen.shift1 & 0x0F) === 0x03"));
  up("ShiftLeft");
  ASSERT_TRUE(browser->wait_until(tab, "(qxScreen.shift1 & 0x0F) === 0x01"));
  up("ShiftRight");
  ASSERT_TRUE(browser->wait_until(tab, "(qxScreen.shift1 & 0x0F) === 0"));
  EXPECT_EQ(browser->eval(tab, "document.getElementById('held').textContent"), "");

  tap("ArrowUp");
  ASSERT_TRUE(newest_is("48E0h"));
  chord("ControlLeft", {"Enter"});
  ASSERT_TRUE(newest_is("1C0Ah"));
  tap("CapsLock");
  ASSERT_TRUE(browser->wait_until(tab, "(qxScreen.shift1 & 0x40) && "
                                       "document.getElementById('led-caps').classList.contains('on')"));
  tap("KeyC");
  ASSERT_TRUE(newest_is("2E43h"));
  tap("CapsLock");
  chord("AltLeft", {"Numpad1", "Numpad3", "Numpad0"});
  ASSERT_TRUE(newest_is("0082h"));
  chord("ControlLeft", {"Pause"});
  ASSERT_TRUE(newest_is("0000h"));
  tap("F11");
  ASSERT_TRUE(newest_is("8500h"));
  // A key the browser keeps, sent from the page's list.
  browser->eval(tab, "[...document.querySelectorAll('#kept-keys button')]"
                     ".find((b) => b.textContent === 'Ctrl+W').click()");
  ASSERT_TRUE(newest_is("1117h"));

  Screen end = end_program();
  // The program's list, newest first: the first Esc (the second ends it), then the keys above.
  const char* words[] = {"011Bh", "1117h", "8500h", "0000h", "0082h", "2E43h",
                         "1C0Ah", "48E0h", "3042h", "1E61h", "     "};
  for (int i = 0; i < 11; ++i) {
    std::string row;
    for (int c = 2; c <= 6; ++c) row += char(end.at(8 + i, c).character);
    EXPECT_EQ(row, words[i]) << "row " << 8 + i;
  }
}

TEST_F(WebBrowser, AKeyHeldRepeatsWhileTheProgramWaits) {
  start();
  down("KeyX");
  ASSERT_TRUE(newest_is("2D78h"));
  // Held for about 900 ms: the first repeat after 500 ms, then about one each 92 ms.
  ::usleep(900000);
  up("KeyX");
  ::usleep(200000);  // no more once let go
  Screen end = end_program();
  int x_rows = 0;  // below the Esc that ended it
  for (int row = 9; row <= 24; ++row) {
    std::string word;
    for (int c = 2; c <= 6; ++c) word += char(end.at(row, c).character);
    x_rows += word == "2D78h";
  }
  EXPECT_GE(x_rows, 3);
  EXPECT_LE(x_rows, 15) << "the repeats end when the key is let go";
}

TEST_F(WebBrowser, TheColourScreenIsDrawnWithThePcFontAndItsColours) {
  start();
  tap("KeyQ");
  ASSERT_TRUE(newest_is("1071h"));
  auto shot = canvas_shot(640, 400);
  ASSERT_EQ(shot.width, 640);
  if (const char* out = std::getenv("QX_WEB_SCREENSHOT")) {
    std::ofstream(out, std::ios::binary) << shot.png;
  }
  // The 8 x 16 font is in code page 437 order: each glyph by its own byte.
  PsfFont font = installed_font(kColourFontFile);
  auto cells = page_cells();
  ASSERT_EQ(cells.size(), 2000u);
  int wrong = 0, lit = 0;
  for (int i = 0; i < 2000; ++i) {
    int ch = cells[std::size_t(i)] & 0xFF, attr = cells[std::size_t(i)] >> 8;
    ASSERT_EQ(attr & 0x80, 0) << "no blinking cell on this screen";
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        bool on = ch != 0 && (font.glyphs[std::size_t(ch)][std::size_t(y)] >> (7 - x) & 1);
        std::uint32_t want = kPalette[on ? attr & 15 : attr >> 4 & 7];
        lit += on;
        wrong += shot.at(i % 80 * 8 + x, i / 80 * 16 + y) != want;
      }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 2000);
  // The title: white on blue.
  EXPECT_EQ(cells[1], 0x1F71);  // 'q' of "qx_keys"

  // The screenshot button saves the canvas as a PNG of the screen's size.
  auto downloads = dir.make_dir("downloads");
  browser->call("Browser.setDownloadBehavior",
                {{"behavior", "allow"}, {"downloadPath", downloads.string()}});
  browser->eval(tab, "document.getElementById('shot').click()");
  auto png = downloads / "screen.png";
  for (int i = 0; i < 250 && !std::filesystem::exists(png); ++i) ::usleep(20000);
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), 24u) << "no screen.png";
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
  };
  EXPECT_EQ(be32(16), 640u);
  EXPECT_EQ(be32(20), 400u);
  end_program();
}

TEST_F(WebBrowser, TheCursorHasItsShapesLinesAndBlinks) {
  // The field editor's cursor: a low one for overwrite, a block for insert (Ins toggles).
  start({}, "tools/qx_field", "scale=1,still");
  ASSERT_TRUE(browser->wait_until(tab, "qxScreen.cursorRow === 4 && qxScreen.cursorCol === 9"));
  for (int shape = 0; shape < 2; ++shape) {
    int start = browser->eval(tab, "qxScreen.cursorStart").get<int>();
    int end = browser->eval(tab, "qxScreen.cursorEnd").get<int>();
    ASSERT_LT(start, end);
    auto cells = page_cells();
    int attr = cells[4 * 80 + 9] >> 8;
    auto shot = canvas_shot(640, 400);
    for (int y = 0; y < 16; ++y) {
      // Each line of the 8-line cell the shapes are given in is two rows here.
      bool cursor_row = y >= start * 2 && y <= end * 2 + 1;
      for (int x = 0; x < 8; ++x) {
        std::uint32_t px = shot.at(9 * 8 + x, 4 * 16 + y);
        std::uint32_t want = kPalette[cursor_row ? attr & 15 : attr >> 4 & 7];
        EXPECT_EQ(px, want) << "shape " << start << "-" << end << " row " << y;
      }
    }
    if (shape == 0) {
      tap("Insert");
      ASSERT_TRUE(browser->wait_until(tab, "qxScreen.cursorStart !== " + std::to_string(start)));
    }
  }
  // It blinks once the picture is not still.
  browser->eval(tab, "location.hash = 'scale=1'");
  json seen = browser->eval(tab,
                            "new Promise((done) => { const s = new Set(); const t = setInterval(() => "
                            "s.add(qxScreen.cursorOn), 10); setTimeout(() => { clearInterval(t); "
                            "done([...s]); }, 400); })");
  EXPECT_EQ(seen.size(), 2u) << seen.dump();
  tap("Escape");
  EXPECT_GE(program->wait_exit(10s), 0);
}

TEST_F(WebBrowser, TheMonochromeScreenHasNineDotCellsAndLineCharactersJoin) {
  start({"QX_ADAPTER=mono"});
  // Alt with 196 on the keypad: the program shows the character C4h (a line) in its list.
  chord("AltLeft", {"Numpad1", "Numpad9", "Numpad6"});
  ASSERT_TRUE(newest_is("00C4h"));
  auto shot = canvas_shot(720, 350);
  ASSERT_EQ(shot.width, 720);
  PsfFont font = installed_font(kMonoFontFile);
  PsfFont tall = installed_font(kColourFontFile);
  auto glyphs = cp437_glyphs(font, &tall);
  ASSERT_TRUE(glyphs);
  auto cells = page_cells();
  int wrong = 0;
  for (int i = 0; i < 2000; ++i) {
    int ch = cells[std::size_t(i)] & 0xFF, attr = cells[std::size_t(i)] >> 8;
    int fg = attr & 15, bg = attr >> 4 & 7;
    // Normal and bright on black, reverse, nothing for black on black.
    std::uint32_t ink = fg & 8 ? 0xFFFFFF : 0xAAAAAA, paper = 0;
    if ((attr & 0x77) == 0) ink = 0;
    if (bg == 7 && (fg & 7) == 0) ink = 0, paper = 0xAAAAAA;
    for (int y = 0; y < 14; ++y) {
      std::uint8_t bits = (*glyphs)[std::size_t(ch * 14 + y)];
      for (int x = 0; x < 9; ++x) {
        // The ninth dot repeats the eighth for C0h-DFh, and is blank for the others.
        bool on = x < 8 ? (bits >> (7 - x) & 1) : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
        wrong += shot.at(i % 80 * 9 + x, i / 80 * 14 + y) != (on ? ink : paper);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The line in the list's "Shown" column runs through the whole nine-dot cell, into the next.
  int cell_x = 25 * 9, cell_y = 7 * 14;
  int line_row = -1;
  for (int y = 0; y < 14 && line_row < 0; ++y)
    if (shot.at(cell_x, cell_y + y) != 0) line_row = y;
  ASSERT_GE(line_row, 0);
  EXPECT_NE(shot.at(cell_x + 8, cell_y + line_row), 0u);
  end_program();
}

TEST_F(WebBrowser, TheInstallerRunsInThePage) {
  // Without the library's files anywhere it asks where they are; Enter alone ends it.
  start({"QX_DRIVE_C=" + dir.make_dir("c").string(), "QX_DEFAULT_DRIVE=C"}, "ins/qx_ins");
  ASSERT_TRUE(browser->wait_until(tab, "qxRow(1).startsWith('Type the directory that holds')"));
  tap("Enter");
  EXPECT_GE(program->wait_exit(10s), 0);
  Screen end = parse_dump([&] {
    std::ifstream in(dump);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }());
  EXPECT_EQ(end.at(1, 1).character, 'Q');
}

}  // namespace
}  // namespace qx::pc::web
