// Screen dumps of the machine's screen, read back, and rendered as text and HTML.
#include "pc/console/capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pc/machine.h"
#include "qx/pc.h"
#include "support/testing.h"

namespace {

// The tests poke characters and attributes straight into video memory, place the cursor through
// int 10h, and capture the result as a Screen. From there it goes out as a dump, plain text or
// HTML, and a dump is also parsed back and compared with the Screen it came from. Rows and columns
// count from 1, and a cell is a character byte followed by its attribute, so row 25, column 79 is
// at offset (24 * 80 + 78) * 2 = 3996. The segment follows the adapter, so a test that changes the
// adapter resets the machine before it prints.
void print(int row, int col, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint16_t off = std::uint16_t(((row - 1) * 80 + (col - 1) + int(i)) * 2);
    qx::pc::poke8(qx::pc::video_segment(), off, std::uint8_t(text[i]));
    qx::pc::poke8(qx::pc::video_segment(), off + 1, attr);
  }
}

// Function 02h wants the row in DH and the column in DL, both from 0, so row 2, column 3 becomes
// 0102h. Function 01h takes the shape in CX, start line in the high byte and end line in the low
// one.
void set_cursor(int row, int col, std::uint16_t shape) {
  qx::pc::Registers r;
  r.ax = 0x0200;
  r.dx = std::uint16_t((row - 1) << 8 | (col - 1));
  qx::pc::interrupt(0x10, r);
  r.ax = 0x0100;
  r.cx = shape;
  qx::pc::interrupt(0x10, r);
}

// A small dialog: a double frame in yellow on blue, a title, a blinking marker.
void draw_known_screen() {
  print(1, 1, "\xC9\xCD\xCD\xCD\xCD\xBB", 0x1E);
  print(2, 1, "\xBA", 0x1E);
  print(2, 2, "<Ok>", 0x70);
  print(2, 6, "\xBA", 0x1E);
  print(3, 1, "\xC8\xCD\xCD\xCD\xCD\xBC", 0x1E);
  // 8Ch is light red on black with bit 7 set for blinking. FFh is the glyph that looks blank but
  // is not a space, which the dump and the text rendering treat differently.
  print(25, 79, "\x10\xFF", 0x8C);
  // This is the cell of the "O" in "<Ok>"; the HTML test expects the cursor on that letter.
  set_cursor(2, 3, 0x0607);
}

// The glyph count is passed in because the UTF-8 length is no measure of columns: the frame's top
// row is 6 glyphs in 18 bytes, and needs 74 blanks.
std::string padded(std::string_view utf8_row, int glyphs) {
  return std::string(utf8_row) + std::string(std::size_t(80 - glyphs), ' ') + "\n";
}

class CaptureTest : public qx::testing::MachineTest {};

TEST_F(CaptureTest, AKnownScreenDumpsAsAWhole) {
  draw_known_screen();
  // An attribute is two hex digits, so a row has 160, and 07 in each cell puts a 7 at the odd
  // positions.
  std::string blank_attrs = std::string(160, '0');
  for (std::size_t i = 1; i < 160; i += 2) blank_attrs[i] = '7';
  std::string expected =
      "screen 80x25 segment B800\n"
      "cursor row 2 column 3 shape 0607 visible\n"
      "text\n" +
      padded("╔════╗", 6) + padded("║<Ok>║", 6) + padded("╚════╝", 6);
  for (int r = 4; r <= 24; ++r) expected += padded("", 0);
  // The dump keeps FFh as a no-break space, so that reading it back gives FFh and not 20h.
  expected += std::string(78, ' ') + "►\u00A0\n";
  expected += "attributes\n";
  std::string frame_row = blank_attrs, mid_row = blank_attrs, last_row = blank_attrs;
  frame_row.replace(0, 12, "1E1E1E1E1E1E");
  mid_row.replace(0, 12, "1E707070701E");
  // Column 79 starts at digit (79 - 1) * 2 = 156.
  last_row.replace(156, 4, "8C8C");
  expected += frame_row + "\n" + mid_row + "\n" + frame_row + "\n";
  for (int r = 4; r <= 24; ++r) expected += blank_attrs + "\n";
  expected += last_row + "\nend\n";
  EXPECT_EQ(qx::pc::screen_dump(), expected);
}

TEST_F(CaptureTest, ADumpReadsBackToTheSameScreen) {
  draw_known_screen();
  // Bit 5 of the start line hides the cursor, so the round trip covers a hidden one, in the last
  // cell of the screen.
  set_cursor(25, 80, 0x2000);
  qx::pc::Screen s = qx::pc::capture_screen(qx::pc::machine());
  EXPECT_FALSE(s.cursor_visible());
  std::string dump = qx::pc::format_dump(s);
  EXPECT_EQ(qx::pc::parse_dump(dump), s);
  // An editor that dropped the blanks at the ends of the rows loses nothing.
  std::string stripped;
  // The loop relies on the dump ending in a newline, so that find succeeds for each line.
  for (std::size_t pos = 0; pos < dump.size();) {
    std::size_t eol = dump.find('\n', pos);
    std::string line = dump.substr(pos, eol - pos);
    // On a line of blanks find_last_not_of gives npos, and adding 1 wraps to 0, which erases the
    // whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    stripped += line + "\n";
    pos = eol + 1;
  }
  EXPECT_EQ(qx::pc::parse_dump(stripped), s);
}

TEST_F(CaptureTest, BadDumpsNameTheLine) {
  std::string good = qx::pc::screen_dump();
  // Lines count from 1, and the newline of the replaced line stays, so the lines after it keep
  // their numbers.
  auto with_line = [&](int line, const std::string& text) {
    std::string d = good;
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = d.find('\n', start) + 1;
    d.replace(start, d.find('\n', start) - start, text);
    return d;
  };
  const std::pair<std::string, int> cases[] = {
      {with_line(1, "screen 80x25 segment B900"), 1},
      {with_line(1, "screen 80x25 segment B800 and more"), 1},
      {with_line(2, "cursor row 0 column 1 shape 0607 visible"), 2},
      {with_line(2, "cursor row 1 column 1 shape 0607 shown"), 2},
      {with_line(2, "cursor row 1 column 1 shape 0607 visible too"), 2},
      {with_line(2, "cursor row 1 column 1 shape 2000 visible"), 2},
      {with_line(2, "cursor row 1 column 1 shape 0607 hidden"), 2},
      {with_line(3, "txt"), 3},
      {with_line(4, std::string(81, 'x')), 4},
      {with_line(5, "\xE2\x82\xAC"), 5},
      {with_line(29, "attrs"), 29},
      {with_line(30, std::string(158, '0')), 30},
      {with_line(31, std::string(159, '0') + "G"), 31},
      {with_line(55, "fin"), 55},
      {good.substr(0, 200), 0},
  };
  for (const auto& [dump, line] : cases) {
    SCOPED_TRACE(line);
    try {
      qx::pc::parse_dump(dump);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      if (line > 0) {
        EXPECT_NE(std::string(e.what()).find("line " + std::to_string(line) + ":"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

TEST_F(CaptureTest, TextRenderingDropsTrailingBlanks) {
  draw_known_screen();
  std::string text = qx::pc::render_text(qx::pc::capture_screen(qx::pc::machine()));
  // The first two rows take 30 bytes with their newlines, so the search from byte 40 finds the end
  // of the third row.
  EXPECT_EQ(text.substr(0, text.find('\n', 40) + 1), "╔════╗\n║<Ok>║\n╚════╝\n");
  std::string last_rows = "\n\n" + std::string(78, ' ') + "►\n";  // FFh counts as a blank
  EXPECT_EQ(text.substr(text.size() - last_rows.size()), last_rows);
}

TEST_F(CaptureTest, HtmlShowsColoursBlinkAndTheCursor) {
  draw_known_screen();
  std::string html = qx::pc::render_html(qx::pc::capture_screen(qx::pc::machine()), "A & B");
  EXPECT_NE(html.find("<title>A &amp; B</title>"), std::string::npos);
  // The title is a host text in UTF-8, not screen bytes.
  EXPECT_NE(qx::pc::render_html(qx::pc::Screen{}, "Grüße <1>\xFF")
                .find("<title>Grüße &lt;1&gt;\uFFFD</title>"),
            std::string::npos);
  EXPECT_NE(html.find("<span style=\"color:#FFFF55;background:#0000AA\">╔════╗</span>"),
            std::string::npos);
  // The cursor's cell is a span of its own inside the run of 70h; the cursor takes the cell's
  // foreground colour, so it shows on the grey background too.
  EXPECT_NE(html.find("<span style=\"color:#000000;background:#AAAAAA\">&lt;</span>"
                      "<span class=\"cursor\" style=\"color:#000000;background:#AAAAAA;"
                      "background-image:linear-gradient(transparent 75%,currentColor 75%,"
                      "currentColor 100%,transparent 100%)\">O</span>"),
            std::string::npos);
  // Bit 7 of 8Ch becomes the blink class and is not part of the background, which stays black.
  EXPECT_NE(html.find("<span class=\"blink\" style=\"color:#FF5555;background:#000000\">►"),
            std::string::npos);
}

TEST(CaptureCursor, HtmlLightsTheScanLinesOfTheShape) {
  struct Case {
    std::uint16_t shape;
    bool mono;
    const char* lit;  // the gradient's stops, or "" for no cursor drawn
  };
  // A stop is a scan line over the height of the cell, 8 lines in colour and 14 in monochrome.
  // 0607h lights from 6/8 = 75% to (7 + 1)/8 = 100%, and 0B0Ch from 11/14 = 78.57% to 13/14 =
  // 92.86%. An end line past the cell is cut at its bottom, as 060Dh shows.
  const Case cases[] = {
      {0x0607, false, "transparent 75%,currentColor 75%,currentColor 100%,transparent 100%"},
      {0x0007, false, "transparent 0%,currentColor 0%,currentColor 100%,transparent 100%"},
      {0x060D, false, "transparent 75%,currentColor 75%,currentColor 100%,transparent 100%"},
      {0x0B0C, true,
       "transparent 78.57%,currentColor 78.57%,currentColor 92.86%,transparent 92.86%"},
      {0x0706, false, ""},  // start past the end
      {0x0808, false, ""},  // below the colour adapter's 8 lines
      {0x2607, false, ""},  // hidden
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.shape << (c.mono ? " mono" : " colour"));
    qx::pc::Screen s;
    s.monochrome = c.mono;
    s.cursor_shape = c.shape;
    std::string html = qx::pc::render_html(s);
    std::size_t at = html.find("background-image:linear-gradient(");
    if (*c.lit == 0) {
      EXPECT_EQ(at, std::string::npos);
      EXPECT_EQ(html.find("cursor"), std::string::npos);
    } else {
      ASSERT_NE(at, std::string::npos);
      // 33 is the length of the text searched for above, so the comparison starts at the first
      // stop.
      EXPECT_EQ(html.substr(at + 33, std::strlen(c.lit)), c.lit);
      EXPECT_NE(html.find("<span class=\"cursor\""), std::string::npos);
    }
  }
}

TEST(CaptureMono, MonochromeAttributesRenderAsTheAdapterShowsThem) {
  qx::pc::Settings s;
  s.adapter = qx::pc::Adapter::Monochrome;
  qx::pc::reset(s);
  print(1, 1, "R", 0x70);
  print(1, 2, "U", 0x01);
  print(1, 3, "B", 0x0F);
  print(1, 4, "N", 0x00);
  print(1, 5, "C", 0x30);  // a colour background: black, the black foreground shows as normal
  set_cursor(5, 1, 0x0B0C);
  qx::pc::Screen screen = qx::pc::capture_screen(qx::pc::machine());
  EXPECT_TRUE(screen.monochrome);
  EXPECT_EQ(qx::pc::screen_dump().substr(0, 26), "screen 80x25 segment B000\n");
  std::string html = qx::pc::render_html(screen);
  for (const char* span : {
           "<span style=\"color:#000000;background:#AAAAAA\">R</span>",
           "<span style=\"color:#AAAAAA;background:#000000;text-decoration:underline\">U</span>",
           "<span style=\"color:#FFFFFF;background:#000000\">B</span>",
           "<span style=\"color:#000000;background:#000000\">N</span>",
           "<span style=\"color:#AAAAAA;background:#000000\">C</span>",
       })
    EXPECT_NE(html.find(span), std::string::npos) << span;
  // Back to the default machine, so that later tests do not run on the monochrome adapter.
  qx::pc::reset();
}

}  // namespace
