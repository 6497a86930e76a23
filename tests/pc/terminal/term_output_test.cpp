// The output writer on byte strings: what it sends for a whole screen, for small changes, for
// colours on 256- and 8-colour terminals, for the cursor and for odd terminal sizes.
#include "pc/console/term_output.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::pc::term {
namespace {

constexpr TermSize k80x25{25, 80};
constexpr TermSize k80x26{26, 80};

Picture blank_picture(std::uint8_t attr = 0x07) {
  Picture p;
  p.cells.fill(std::uint16_t(attr << 8 | ' '));
  return p;
}

void put_text(Picture& p, int row, int col, const std::string& text, std::uint8_t attr) {
  for (char c : text) p.cells[row * kCols + col++] = std::uint16_t(attr << 8 | std::uint8_t(c));
}

// Renders once from nothing, so that later renders show only the differences.
Shown shown_after_full(const Picture& p, TermSize size = k80x25, const Caps& caps = {}) {
  std::string ignored;
  return render(Shown{}, p, size, caps, ignored);
}

std::string update(const Picture& from, const Picture& to, const Caps& caps = {},
                   TermSize size = k80x25) {
  Shown s = shown_after_full(from, size, caps);
  std::string out;
  render(s, to, size, caps, out);
  return out;
}

TEST(TermOutput, FullScreenIsClearedThenEveryCellSentRowByRow) {
  std::string out;
  render(Shown{}, blank_picture(), k80x25, Caps{}, out);
  std::string spaces(80, ' ');
  std::string want = "\x1b[0m\x1b[H\x1b[2J\x1b[37;40m";
  for (int r = 0; r < 25; ++r) want += spaces + (r < 24 ? "\r\n" : "");
  want += "\x1b[H";  // the cursor goes back to row 1, column 1
  EXPECT_EQ(want, out);
}

TEST(TermOutput, NothingChangedSendsNothing) {
  Picture p = blank_picture();
  put_text(p, 3, 4, "Hello", 0x1E);
  EXPECT_EQ("", update(p, p));
}

TEST(TermOutput, OneCellChangeMovesWritesAndPutsTheCursorBack) {
  Picture before = blank_picture();
  Picture after = before;
  put_text(after, 10, 5, "A", 0x1E);
  EXPECT_EQ("\x1b[11;6H\x1b[93;44mA\x1b[H", update(before, after));
}

TEST(TermOutput, SendsOnlyTheSgrPartsThatDiffer) {
  Picture before = blank_picture();
  Picture after = before;
  put_text(after, 0, 0, "a", 0x07);
  put_text(after, 0, 1, "b", 0x0F);  // bright: foreground only
  put_text(after, 0, 2, "c", 0x1F);  // blue background: background only
  put_text(after, 0, 3, "d", 0x9F);  // blink added
  put_text(after, 0, 4, "e", 0x1F);  // blink removed
  EXPECT_EQ("a\x1b[97mb\x1b[44mc\x1b[5md\x1b[25me\r", update(before, after));
}

TEST(TermOutput, ShortGapsOnOneRowAreRewrittenLongOnesSkipped) {
  Picture before = blank_picture();
  Picture after = before;
  put_text(after, 2, 0, "X", 0x07);
  put_text(after, 2, 2, "Y", 0x07);   // one unchanged blank between: rewritten
  put_text(after, 2, 40, "Z", 0x07);  // far: column move
  EXPECT_EQ("\x1b[3HX Y\x1b[41GZ\x1b[H", update(before, after));
}

TEST(TermOutput, Cp437IsSentAsUtf8AndNulAsBlank) {
  Picture before = blank_picture();
  Picture after = before;
  after.cells[0] = 0x07C9;  // double top-left corner
  after.cells[1] = 0x0701;  // smiling face
  after.cells[2] = 0x0700;  // NUL
  after.cells[3] = 0x07FF;  // non-breaking space
  EXPECT_EQ("\u2554\u263A \u00A0\r", update(before, after));
  // NUL over a letter really sends a blank.
  Picture letter = blank_picture();
  letter.cells[2] = 0x0741;
  Picture nul = blank_picture();
  nul.cells[2] = 0x0700;
  EXPECT_EQ("   \r", update(letter, nul));
}

struct PenCase {
  std::uint8_t attr;
  bool mono;
  int colours;
  const char* sgr;  // from the default pen
};

TEST(TermOutput, AttributesToSgr) {
  const PenCase cases[] = {
      {0x07, false, 256, "37;40"},
      {0x0F, false, 256, "97;40"},
      {0x1E, false, 256, "93;44"},
      {0x4F, false, 256, "97;41"},
      {0x71, false, 256, "34;47"},
      {0x08, false, 256, "90;40"},
      {0xCE, false, 256, "5;93;41"},  // blinking yellow on red
      {0x2C, false, 256, "91;42"},
      {0x63, false, 256, "36;43"},
      // 8 colours: bright foreground as bold.
      {0x0F, false, 8, "1;37;40"},
      {0x1E, false, 8, "1;33;44"},
      {0x07, false, 8, "37;40"},
      {0x8C, false, 8, "1;5;31;40"},
      // Monochrome adapter: normal, bright, reverse, underline.
      {0x07, true, 256, "37;40"},
      {0x0F, true, 256, "97;40"},
      {0x70, true, 256, "30;47"},
      {0x01, true, 256, "4;37;40"},
      {0x09, true, 256, "4;97;40"},
      {0xF0, true, 256, "5;30;47"},
      // A terminal without colours.
      {0x70, true, 2, "7"},
      {0x0F, false, 2, "1"},
      {0x1E, false, 2, "1;7"},
  };
  for (const auto& c : cases) {
    Caps caps;
    caps.colours = c.colours;
    Picture before = blank_picture(0x00);
    before.monochrome = c.mono;
    Picture after = before;
    put_text(after, 0, 0, "x", c.attr);
    // Black on black is the writer's starting pen for the blank screen; measure from SGR 0.
    std::string out;
    Shown s = shown_after_full(before, k80x25, caps);
    s.pen = Pen{};
    render(s, after, k80x25, caps, out);
    EXPECT_EQ(std::string("\x1b[") + c.sgr + "mx\r", out)
        << "attribute " << std::hex << int(c.attr) << " mono " << c.mono << " colours " << std::dec
        << c.colours;
  }
}

TEST(TermOutput, MonochromeBlackOnBlackShowsNothing) {
  Picture before = blank_picture();
  before.monochrome = true;
  Picture after = before;
  put_text(after, 0, 0, "S", 0x00);
  put_text(after, 0, 1, "T", 0x88);
  EXPECT_EQ("  \r", update(before, after));
}

TEST(TermOutput, CursorHiddenByShapeOrPositionAndShownAgain) {
  Caps caps;
  Picture p = blank_picture();
  p.cursor_row = 5;
  p.cursor_col = 10;
  Picture hidden = p;
  hidden.cursor_start = 0x26;  // bit 5: no cursor
  EXPECT_EQ("\x1b[?25l", update(blank_picture(), hidden, caps));
  Shown s = shown_after_full(hidden, k80x25, caps);
  std::string out;
  s = render(s, p, k80x25, caps, out);
  EXPECT_EQ("\x1b[6;11H\x1b[?25h", out);
  Picture off_screen = p;
  off_screen.cursor_row = 25;
  out.clear();
  render(s, off_screen, k80x25, caps, out);
  EXPECT_EQ("\x1b[?25l", out);
}

TEST(TermOutput, CursorShapeAsTerminalStyleWhenSupported) {
  Caps caps;
  caps.cursor_styles = true;
  Picture under = blank_picture();  // 06h-07h: underline
  Picture block = under;
  block.cursor_start = 0;
  std::string out;
  Shown s = render(Shown{}, under, k80x25, caps, out);
  EXPECT_NE(std::string::npos, out.find("\x1b[3 q"));
  out.clear();
  s = render(s, block, k80x25, caps, out);
  EXPECT_EQ("\x1b[1 q", out);
  out.clear();
  render(s, block, k80x25, caps, out);
  EXPECT_EQ("", out);
}

TEST(TermOutput, StatusLineOnlyWhenTheTerminalHasTheRow) {
  Picture p = blank_picture();
  put_text(p, kStatusRow, 0, "Ctrl+]", 0x70);
  std::string out;
  render(Shown{}, p, k80x25, Caps{}, out);
  EXPECT_EQ(std::string::npos, out.find("Ctrl+]"));
  out.clear();
  render(Shown{}, p, k80x26, Caps{}, out);
  EXPECT_NE(std::string::npos, out.find("\x1b[30;47mCtrl+]"));
  // Never below: the picture keeps its place in a taller window.
  EXPECT_EQ(std::string::npos, out.find("\x1b[27"));
}

TEST(TermOutput, ResizeRepaintsEverythingAndTooSmallSaysSo) {
  Picture p = blank_picture();
  put_text(p, 0, 0, "Menu", 0x1F);
  Shown s = shown_after_full(p);
  std::string out;
  s = render(s, p, TermSize{24, 100}, Caps{}, out);
  EXPECT_NE(std::string::npos, out.find("Terminal too small:"));
  EXPECT_NE(std::string::npos, out.find("100 x 24, needs 80 x 25."));
  EXPECT_EQ(std::string::npos, out.find("Menu"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?25l"));
  out.clear();
  s = render(s, p, TermSize{24, 100}, Caps{}, out);
  EXPECT_EQ("", out);
  out.clear();
  render(s, p, TermSize{30, 100}, Caps{}, out);
  EXPECT_EQ(0u, out.find("\x1b[0m\x1b[H\x1b[2J"));
  EXPECT_NE(std::string::npos, out.find("Menu"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?25h"));
  // A tiny window still gets its message, cut to its width.
  out.clear();
  render(Shown{}, p, TermSize{2, 10}, Caps{}, out);
  EXPECT_NE(std::string::npos, out.find("Terminal t"));
  EXPECT_EQ(std::string::npos, out.find("Terminal to"));
  EXPECT_EQ(std::string::npos, out.find("Enlarge"));
}

TEST(TermOutput, ResetPutsPenAndCursorBack) {
  Caps caps;
  caps.cursor_styles = true;
  caps.cursor_style_reset = "\x1b[0 q";
  EXPECT_EQ("\x1b[0m\x1b[0 q\x1b[?25h", reset_bytes(caps));
}

}  // namespace
}  // namespace qx::pc::term
