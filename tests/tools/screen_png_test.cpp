// qx_screen_png: a screen dump drawn as a PNG picture, read back pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc/console/capture.h"
#include "support/testing.h"

namespace {

namespace fs = std::filesystem;

// Quoted for the shell, so a build folder with blanks in its path still gives one word.
std::string tool() {
  return "'" + (fs::path(QX_BINARY_DIR) / "tools" / "qx_screen_png").string() + "'";
}

// Pixels lie row after row, three bytes each, without padding. In a picture 640 wide, pixel (1, 1)
// starts at byte (640 + 1) * 3 = 1923. The accessor gives 0xRRGGBB and checks no bounds, so a test
// must confirm the size first.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  }
};

// Width and height are set last, so a picture that could not be read comes back as 0 by 0.
Picture read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  // The format has to be chosen before the size is computed, because the size follows from it: 640
  // x 400 in RGB takes 768000 bytes.
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, which the pixel accessor counts on.
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return p;
  p.width = int(image.width);
  p.height = int(image.height);
  return p;
}

// The colours met in the 8 x 16 pixels of a cell, with how often.
std::map<std::uint32_t, int> colours_of_cell(const Picture& p, int row, int column) {
  // Rows and columns count from 1, so cell (3, 5) covers x 32 to 39 and y 32 to 47. The counts of
  // a cell add up to 128.
  std::map<std::uint32_t, int> seen;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ++seen[p.at((column - 1) * 8 + x, (row - 1) * 16 + y)];
  return seen;
}

class ScreenPng : public ::testing::Test {
 protected:
  // Skipping here keeps the test bodies from running at all.
  void SetUp() override {
    if (!fs::exists("/usr/share/consolefonts/default8x16.psf.gz"))
      GTEST_SKIP() << "the console font is not installed (scripts/deps.sh installs it)";
  }
  qx::testing::TempDir dir_;

  // No output name is given, so the picture is expected beside the dump, under its name with .png.
  // A failed run is recorded but does not stop the test; the caller then gets whatever could be
  // read.
  Picture draw(const qx::pc::Screen& s) {
    fs::path dump = dir_.write_file("screen.txt", qx::pc::format_dump(s));
    auto r = qx::testing::run_command(tool() + " '" + dump.string() + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return read_png(dir_.path() / "screen.png");
  }
};

TEST_F(ScreenPng, CellsInTheirColoursWithGlyphsAndTheCursor) {
  qx::pc::Screen s;
  // Turns a place counted from 1 into an index: cell(3, 5) is 2 * 80 + 4 = 164. The return type is
  // written out because a deduced one would drop the reference, and the assignments below would
  // change a copy.
  auto cell = [&](int row, int column) -> qx::pc::ScreenCell& {
    return s.cells[std::size_t((row - 1) * 80 + (column - 1))];
  };
  cell(1, 1) = {'A', 0x1F};   // bright white on blue
  cell(1, 2) = {' ', 0x1F};   // a blank on blue
  cell(3, 5) = {0xDB, 0x4E};  // a full block in yellow on red
  s.cursor_row = 2;
  s.cursor_column = 1;
  s.cursor_shape = 0x0607;  // the two lowest lines of the colour adapter's 8
  Picture p = draw(s);
  // These must stop the test, since the pixel reads below would run past the end of an empty
  // picture. 80 columns of 8 give 640, 25 rows of 16 give 400.
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 400);
  auto a = colours_of_cell(p, 1, 1);
  // The limits are loose so that the exact shape of the letter does not matter. Exactly two
  // colours means no blended shades at its edges.
  EXPECT_GT(a[0x0000AA], 40);
  EXPECT_GT(a[0xFFFFFF], 10);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(colours_of_cell(p, 1, 2), (std::map<std::uint32_t, int>{{0x0000AA, 128}}));
  EXPECT_EQ(colours_of_cell(p, 3, 5), (std::map<std::uint32_t, int>{{0xFFFF55, 128}}));
  // The cursor lights rows 12 to 15 of its cell in the cell's foreground, nothing above.
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(p.at(3, 16 + y), y >= 12 ? 0xAAAAAAu : 0x000000u) << "line " << y;
}

TEST_F(ScreenPng, TheMonochromeAdaptersAttributes) {
  qx::pc::Screen s;
  s.monochrome = true;
  // A visible cursor could light pixels in the cells examined here.
  s.cursor_shape = 0x2000;  // hidden
  s.cells[0] = {' ', 0x01};  // underlined
  s.cells[1] = {' ', 0x70};  // reverse video
  // A letter rather than a blank, so that the all-black result shows that the attribute hides the
  // glyph.
  s.cells[2] = {'X', 0x00};  // shows nothing
  Picture p = draw(s);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(p.at(x, 15), 0xAAAAAAu);  // the underline on the cell's last line
    EXPECT_EQ(p.at(x, 14), 0x000000u);
  }
  EXPECT_EQ(colours_of_cell(p, 1, 2), (std::map<std::uint32_t, int>{{0xAAAAAA, 128}}));
  EXPECT_EQ(colours_of_cell(p, 1, 3), (std::map<std::uint32_t, int>{{0x000000, 128}}));
}

TEST_F(ScreenPng, WhatItCannotDrawIsRefused) {
  fs::path text = dir_.write_file("notes.txt", "hello\n");
  fs::path font = dir_.write_file("font.psf", "not a font");
  // A valid dump, so the font and output cases fail for their own reason and not for the dump's.
  fs::path dump = dir_.write_file("screen.txt", qx::pc::format_dump(qx::pc::Screen{}));
  // Strings and not character pointers, because most arguments are put together from temporary
  // paths at run time.
  struct Case {
    std::string arguments, says;
  };
  const Case cases[] = {
      {"'" + text.string() + "'", "this is not a screen dump"},
      {"--font '" + font.string() + "' '" + dump.string() + "'", "not a PSF console font"},
      {"--font /no/such/font '" + dump.string() + "'", "cannot read /no/such/font"},
      {"", "no screen dump given"},
      {"--bogus", "unknown option"},
      {"-o /no/such/folder/x.png '" + dump.string() + "'", "cannot write /no/such/folder/x.png"},
  };
  for (const Case& c : cases) {
    auto r = qx::testing::run_command(tool() + " " + c.arguments + " 2>&1");
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.arguments << "\n" << r.out;
  }
}

}  // namespace
