// qx_screen: turns a saved screen dump (docs/KEYSCRIPT.md) into an HTML page with the screen's
// colours, or into plain text.
//
//   qx_screen [--html | --text] [--title TEXT] [-o OUTPUT] [DUMP | -]
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "pc/console/capture.h"

namespace {

constexpr const char* kUsage =
    "usage: qx_screen [--html | --text] [--title TEXT] [-o OUTPUT] [DUMP | -]\n"
    "Renders a screen dump as an HTML page (the default) or as plain text.\n";

int fail(const std::string& message) {
  std::cerr << "qx_screen: " << message << "\n";
  return 2;
}

// A dump is about 10 KB; reading stops well past that, so that a wrong file (a device, a disk
// image) gives an error instead of filling memory.
constexpr std::size_t kLongestDump = 1 << 20;

// Reads at most kLongestDump + 1 bytes of a stream.
std::string read_limited(std::istream& in) {
  std::string text(kLongestDump + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool html = true;
  std::string title, input = "-", output = "-";
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--html") {
        html = true;
      } else if (a == "--text") {
        html = false;
      } else if (a == "--title") {
        title = value("--title");
      } else if (a == "-o") {
        output = value("-o");
      } else if (a == "-h" || a == "--help") {
        std::cout << kUsage;
        return 0;
      } else if ((a.empty() || a[0] != '-' || a == "-") && !have_input) {
        input = a;
        have_input = true;
      } else {
        return fail("unexpected argument '" + a + "'\n" + kUsage);
      }
    } catch (const std::invalid_argument& e) {
      return fail(e.what());
    }
  }

  std::string dump;
  if (input == "-") {
    dump = read_limited(std::cin);
  } else {
    std::ifstream in(input, std::ios::binary);
    if (!in) return fail("cannot read " + input);
    dump = read_limited(in);
  }
  if (dump.size() > kLongestDump)
    return fail((input == "-" ? std::string("standard input") : input) +
                ": too long to be a screen dump");

  std::string rendered;
  try {
    qx::pc::Screen screen = qx::pc::parse_dump(dump);
    rendered = html ? qx::pc::render_html(screen, title.empty() ? input : title)
                    : qx::pc::render_text(screen);
  } catch (const std::invalid_argument& e) {
    return fail((input == "-" ? std::string("standard input") : input) + ": " + e.what());
  }

  if (output == "-") {
    std::cout << rendered;
    return std::cout.good() ? 0 : fail("cannot write the output");
  }
  std::ofstream out(output, std::ios::binary);
  out << rendered;
  out.close();
  if (!out) return fail("cannot write " + output);
  return 0;
}
