// asciicast v2 lines: JSON with the escapes the format's players expect.
#include "pc/console/term_record.h"

#include <cstdio>

namespace qx::pc::term {

namespace {

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // A UTF-8 byte such as C3h is negative where char is signed and would pass the b < 0x20 test;
    // the unsigned copy keeps it out of the escapes.
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  out += '"';
}

}  // namespace

std::string asciicast_header(TermSize size, std::int64_t unix_seconds, std::string_view term) {
  char buf[96];
  std::snprintf(buf, sizeof buf,
                "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld", size.cols,
                size.rows, static_cast<long long>(unix_seconds));
  std::string out = buf;
  out += ", \"env\": {\"TERM\": ";
  // Appended outside buf, so the length of term has no limit here.
  append_json_string(out, term);
  out += "}}\n";
  return out;
}

std::string asciicast_output(double seconds, std::string_view bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%.6f, \"o\", ", seconds);
  std::string out = buf;
  append_json_string(out, bytes);
  out += "]\n";
  return out;
}

std::string asciicast_resize(double seconds, TermSize size) {
  char buf[64];
  // Columns come first, unlike in TermSize: rows 24, cols 80 gives "80x24".
  std::snprintf(buf, sizeof buf, "[%.6f, \"r\", \"%dx%d\"]\n", seconds, size.cols, size.rows);
  return buf;
}

}  // namespace qx::pc::term
