// Test helper: an installed console font (gzip-compressed PSF), read as the build reads it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "pc/console/web/psf.h"

namespace qx::testing::web {

inline std::string gunzip_file(const std::string& path) {
  std::string bytes;
  if (FILE* p = ::popen(("gzip -dc '" + path + "'").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
    ::pclose(p);
  }
  return bytes;
}

inline qx::pc::web::PsfFont installed_font(const std::string& path) {
  auto f = qx::pc::web::parse_psf(gunzip_file(path));
  if (!f) throw std::runtime_error("cannot read the font " + path);
  return *f;
}

}  // namespace qx::testing::web
