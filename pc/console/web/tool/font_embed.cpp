// Build step: turns the console fonts into the glyph tables the web console serves, so that
// the program needs no font files when it runs.
//   font_embed OUT.cpp COLOUR.psf MONO.psf COLOUR-NAME MONO-NAME
// (the names are the installed font files the two were unpacked from).
// COLOUR gives the 8 x 16 glyphs of the colour screen; MONO the 8 x 14 glyphs of the
// monochrome one, with characters it lacks taken from COLOUR.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pc/console/web/psf.h"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void table(std::ostream& out, const char* name, const qx::pc::web::Cp437Glyphs& g) {
  out << "extern const unsigned char " << name << "[" << g.size() << "] = {";
  for (std::size_t i = 0; i < g.size(); ++i)
    out << (i == 0 ? "\n" : i % 16 ? "," : ",\n") << int(g[i]);
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: font_embed OUT.cpp COLOUR.psf MONO.psf COLOUR-NAME MONO-NAME\n");
    return 2;
  }
  auto colour = qx::pc::web::parse_psf(slurp(argv[2]));
  auto mono = qx::pc::web::parse_psf(slurp(argv[3]));
  if (!colour || colour->height != 16 || !mono || mono->height != 14) {
    std::fprintf(stderr, "font_embed: need an 8x16 and an 8x14 PSF font\n");
    return 1;
  }
  auto c = qx::pc::web::cp437_glyphs(*colour);
  auto m = qx::pc::web::cp437_glyphs(*mono, &*colour);
  if (!c || !m) {
    std::fprintf(stderr, "font_embed: the fonts are not 8 pixels wide\n");
    return 1;
  }
  std::ostringstream out;
  out << "// Made by font_embed from " << argv[2] << " and " << argv[3] << ".\n"
      << "namespace qx::pc::web {\n";
  out << "extern const char kColourFontFile[] = \"" << argv[4] << "\";\n"
      << "extern const char kMonoFontFile[] = \"" << argv[5] << "\";\n";
  table(out, "kColourGlyphs", *c);
  table(out, "kMonoGlyphs", *m);
  out << "}\n";
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file.flush() ? 0 : 1;
}
