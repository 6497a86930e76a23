// The output writer on byte strings: what it sends for a whole screen, for small changes, for
// colours on 256- and 8-colour terminals, for the cursor and for odd terminal sizes.
#include "pc/console/term_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/console/cp437.h"
#include "pc/console/term_record.h"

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
  // The cursor goes back to row 1, column 1, and is shown: after a repaint nothing is assumed.
  want += "\x1b[H\x1b[?25h";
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
  s = render(s, off_screen, k80x25, caps, out);
  EXPECT_EQ("\x1b[?25l", out);
  // A repaint (after a resize, or after the terminal was lent to the shell) hides it again.
  s.valid = false;
  out.clear();
  render(s, off_screen, k80x25, caps, out);
  EXPECT_EQ("\x1b[?25l", out.substr(out.size() - 6));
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

// The shapes the field editor and the BIOS use, placed in each adapter's cell: 8 lines on
// colour, 14 on monochrome. Insert starts in the upper half and shows as a block.
TEST(TermOutput, InsertAndOverwriteDifferOnBothAdapters) {
  struct Case {
    bool mono;
    std::uint8_t start, end;
    int style;  // 1 block, 3 underline, 0 no cursor
  };
  const Case cases[] = {
      {false, 0x01, 0x0D, 1},  // the editor's insert shape on colour (end past the cell)
      {false, 0x06, 0x0D, 3},  // its overwrite shape on colour
      {false, 0x06, 0x07, 3},  // the BIOS default
      {false, 0x00, 0x07, 1},  {false, 0x03, 0x07, 1}, {false, 0x04, 0x07, 3},
      {false, 0x08, 0x0D, 0},  // starts below the 8-line cell: nothing lit
      {false, 0x07, 0x03, 0},  // start past the end
      {true, 0x00, 0x0D, 1},   // insert on monochrome
      {true, 0x0B, 0x0D, 3},   // overwrite on monochrome
      {true, 0x0B, 0x0C, 3},   {true, 0x06, 0x0D, 1}, {true, 0x07, 0x0D, 3},
  };
  for (const Case& c : cases) {
    Caps caps;
    caps.cursor_styles = true;
    Picture p = blank_picture();
    p.monochrome = c.mono;
    p.cursor_start = c.start;
    p.cursor_end = c.end;
    std::string out;
    render(Shown{}, p, k80x25, caps, out);
    std::string trace = std::string(c.mono ? "mono " : "colour ") + std::to_string(c.start) +
                        "-" + std::to_string(c.end);
    if (c.style == 0) {
      EXPECT_EQ(out.find(" q"), std::string::npos) << trace;
      EXPECT_NE(out.find(caps.hide_cursor), std::string::npos) << trace;
    } else {
      EXPECT_NE(out.find("\x1b[" + std::to_string(c.style) + " q"), std::string::npos) << trace;
      EXPECT_EQ(out.find(caps.hide_cursor), std::string::npos) << trace;
    }
  }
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
  s = render(s, p, TermSize{23, 100}, Caps{}, out);
  EXPECT_NE(std::string::npos, out.find("Terminal too small:"));
  EXPECT_NE(std::string::npos, out.find("100 x 23, needs 80 x 24."));
  EXPECT_NE(std::string::npos, out.find("Keys typed meanwhile are ignored."));
  EXPECT_EQ(std::string::npos, out.find("Menu"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?25l"));
  out.clear();
  s = render(s, p, TermSize{23, 100}, Caps{}, out);
  EXPECT_EQ("", out);
  out.clear();
  s = render(s, p, TermSize{40, 79}, Caps{}, out);
  EXPECT_NE(std::string::npos, out.find("79 x 40, needs 80 x 24."));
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

// A terminal of the kind the writer expects, understanding just the controls it sends, so that a
// test can check what the screen shows rather than which bytes made it.
class FakeTerminal {
 public:
  FakeTerminal(TermSize size) : size_(size), cells_(std::size_t(size.rows * size.cols)) {}

  void apply(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ('[', bytes[i + 1]);
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        col_ = 0;
        wrap_ = false;
        ++i;
      } else if (b == '\n') {
        ASSERT_LT(row_ + 1, size_.rows) << "a line feed would scroll";
        ++row_;
        wrap_ = false;
        ++i;
      } else {
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_FALSE(wrap_) << "a character written past the last column";
        auto& cell = cells_[std::size_t(row_ * size_.cols + col_)];
        cell.glyph = bytes.substr(i, n);
        cell.pen = pen_;
        if (++col_ == size_.cols) {
          col_ = size_.cols - 1;
          wrap_ = true;
        }
        i += n;
      }
    }
  }

  // What the screen shows matches the picture, cell by cell, and the cursor too. On a terminal
  // of 24 rows, the rows from view_top on, and the status line at status_at.
  void expect_shows(const Picture& p, const Caps& caps) const {
    const bool short_terminal = size_.rows == kShortRows;
    int rows = short_terminal ? kShortRows : size_.rows > kRows ? kRows + 1 : kRows;
    for (int t = 0; t < rows; ++t) {
      int r = short_terminal ? (t == p.status_at ? kStatusRow : t + p.view_top) : t;
      for (int c = 0; c < kCols; ++c) {
        std::uint16_t cell = p.cells[std::size_t(r * kCols + c)];
        std::uint8_t attr = std::uint8_t(cell >> 8), ch = std::uint8_t(cell);
        if (p.monochrome && invisible_on_monochrome(attr)) ch = ' ';
        const auto& shown = cells_[std::size_t(t * size_.cols + c)];
        ASSERT_EQ(std::string(qx::pc::cp437_utf8(ch)), shown.glyph) << "row " << t << " col " << c;
        ASSERT_EQ(pen_for(attr, p.monochrome, caps), shown.pen) << "row " << t << " col " << c;
      }
    }
    int cursor_row = short_terminal ? p.cursor_row - p.view_top : p.cursor_row;
    bool visible = !(p.cursor_start & 0x20) && p.cursor_row < kRows && p.cursor_col < kCols &&
                   cursor_row >= 0 && cursor_row < rows &&
                   !(short_terminal && cursor_row == p.status_at);
    ASSERT_EQ(visible, cursor_visible_);
    if (visible) {
      ASSERT_EQ(cursor_row, row_);
      ASSERT_EQ(p.cursor_col, col_);
    }
  }

 private:
  struct Cell {
    std::string glyph = " ";
    Pen pen;
  };

  void control(const std::string& params, char final) {
    std::vector<int> n;
    int v = -1;
    for (char c : params + ";") {
      if (c >= '0' && c <= '9') {
        v = (v < 0 ? 0 : v * 10) + (c - '0');
      } else if (c == ';') {
        n.push_back(v);
        v = -1;
      }
    }
    auto arg = [&](std::size_t i, int fallback) {
      return i < n.size() && n[i] >= 0 ? n[i] : fallback;
    };
    wrap_ = false;
    if (final == 'H') {
      row_ = arg(0, 1) - 1;
      col_ = arg(1, 1) - 1;
    } else if (final == 'G') {
      col_ = arg(0, 1) - 1;
    } else if (final == 'J') {
      for (auto& c : cells_) c = Cell{" ", pen_};
    } else if (final == 'm') {
      for (std::size_t i = 0; i < n.size(); ++i) sgr(arg(i, 0));
    } else if (final == 'l' || final == 'h') {
      if (params == "?25") cursor_visible_ = final == 'h';
    }
  }

  void sgr(int code) {
    switch (code) {
      case 0:
        pen_ = Pen{};
        break;
      case 1:
        pen_.bold = true;
        break;
      case 22:
        pen_.bold = false;
        break;
      case 4:
        pen_.underline = true;
        break;
      case 24:
        pen_.underline = false;
        break;
      case 5:
        pen_.blink = true;
        break;
      case 25:
        pen_.blink = false;
        break;
      case 7:
        pen_.reverse = true;
        break;
      case 27:
        pen_.reverse = false;
        break;
      default:
        if ((code >= 30 && code <= 39) || (code >= 90 && code <= 97)) pen_.fg = std::uint8_t(code);
        if ((code >= 40 && code <= 49) || (code >= 100 && code <= 107))
          pen_.bg = std::uint8_t(code);
    }
  }

  TermSize size_;
  std::vector<Cell> cells_;
  Pen pen_;
  int row_ = 0, col_ = 0;
  bool wrap_ = false;
  bool cursor_visible_ = true;
};

// Many frames of random changes, small and large, on terminals of several kinds: after each
// update the terminal shows exactly the picture.
TEST(TermOutput, EveryUpdateLeavesTheTerminalShowingThePicture) {
  struct Kind {
    TermSize size;
    int colours;
    bool mono;
  } kinds[] = {{k80x25, 256, false},
               {k80x26, 8, false},
               {TermSize{40, 132}, 256, true},
               {TermSize{25, 80}, 2, false},
               {TermSize{24, 80}, 256, false},
               {TermSize{24, 100}, 8, true}};
  std::mt19937 rng(7);
  for (const auto& kind : kinds) {
    Caps caps;
    caps.colours = kind.colours;
    FakeTerminal terminal(kind.size);
    Shown shown;
    Picture p = blank_picture();
    p.monochrome = kind.mono;
    const std::uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x70, 0x00, 0x88, 0x01, 0xCE, 0x2A};
    for (int frame = 0; frame < 150; ++frame) {
      int changes = frame % 10 == 0 ? 2000 : int(rng() % 12);
      for (int k = 0; k < changes; ++k) {
        std::size_t i = rng() % p.cells.size();
        std::uint8_t ch = std::uint8_t(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
        p.cells[i] = std::uint16_t(attrs[rng() % std::size(attrs)] << 8 | ch);
        // Runs of neighbours, so that short gaps on a row come up.
        if (rng() % 2 && i + 2 < p.cells.size()) p.cells[i + 2] = p.cells[i];
      }
      p.cursor_row = int(rng() % 27);
      p.cursor_col = int(rng() % 80);
      p.cursor_start = rng() % 5 == 0 ? 0x20 : 0x06;
      if (kind.size.rows == kShortRows) {  // the rows shown move, the status line comes and goes
        if (rng() % 4 == 0) p.view_top = 1 - p.view_top;
        if (rng() % 3 == 0) p.status_at = rng() % 2 ? -1 : rng() % 2 ? 0 : kShortRows - 1;
      }
      std::string out;
      shown = render(shown, p, kind.size, caps, out);
      terminal.apply(out);
      SCOPED_TRACE("frame " + std::to_string(frame) + " colours " + std::to_string(kind.colours));
      terminal.expect_shows(p, caps);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// An 80 x 24 terminal shows 24 of the 25 rows: which ones the picture says, and the status line
// over the screen only where the picture puts it.
TEST(TermOutput, ATerminalOfTwentyFourRowsShowsTwentyFourOfTheScreen) {
  Picture p = blank_picture();
  put_text(p, 0, 0, "top row", 0x07);
  put_text(p, 24, 0, "bottom row", 0x07);
  put_text(p, kStatusRow, 0, "status", 0x70);
  p.cursor_row = 24;
  const TermSize k80x24{24, 80};
  std::string out;
  Shown s = render(Shown{}, p, k80x24, Caps{}, out);
  EXPECT_NE(out.find("top row"), std::string::npos);
  EXPECT_EQ(out.find("bottom row"), std::string::npos);
  EXPECT_EQ(out.find("status"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "the cursor's row is not shown";
  p.view_top = 1;
  out.clear();
  s = render(s, p, k80x24, Caps{}, out);
  EXPECT_EQ(out.find("top row"), std::string::npos);
  EXPECT_NE(out.find("bottom row"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  p.status_at = 0;
  out.clear();
  s = render(s, p, k80x24, Caps{}, out);
  EXPECT_EQ(out.find("\x1b[H"), 0u) << out;  // on the first row
  EXPECT_NE(out.find("status"), std::string::npos) << out;
  p.status_at = -1;
  out.clear();
  render(s, p, k80x24, Caps{}, out);
  EXPECT_EQ(out.find("status"), std::string::npos);  // row 2 is back where the status line was
}

TEST(TermOutput, ResetPutsPenAndCursorBack) {
  Caps caps;
  caps.cursor_styles = true;
  caps.cursor_style_reset = "\x1b[0 q";
  EXPECT_EQ("\x1b[0m\x1b[0 q\x1b[?25h", reset_bytes(caps));
}

TEST(TermRecord, AsciicastLinesAreJsonWithTheBytesEscaped) {
  EXPECT_EQ(
      "{\"version\": 2, \"width\": 100, \"height\": 30, \"timestamp\": 1700000000, "
      "\"env\": {\"TERM\": \"xterm-256color\"}}\n",
      asciicast_header(TermSize{30, 100}, 1700000000, "xterm-256color"));
  EXPECT_EQ("[1.500000, \"o\", \"a\\\"b\\\\\\u001b[0m\u2554\\u000d\\u000a\\u007f\"]\n",
            asciicast_output(1.5, "a\"b\\\x1b[0m\u2554\r\n\x7f"));
  EXPECT_EQ("[2.250000, \"r\", \"132x43\"]\n", asciicast_resize(2.25, TermSize{43, 132}));
}

}  // namespace
}  // namespace qx::pc::term
