// The DOS services with arbitrary names, paths, functions, drives and modes on a temporary
// drive and a diskette drive without a diskette: nothing is thrown, every service puts int 24h
// back as it found it, the current path stays a DOS path, and every file opened can be closed.
//
// Input: records of an operation byte, two argument bytes and a text up to a zero byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_folder.h"
#include "qx/pc.h"
#include "qx/routines/services.h"

namespace {

using qx::Int;
using qx::Long;
using qx::Text;
namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, long a = 0) {
  std::fprintf(stderr, "%s (%ld)\n", what, a);
  std::abort();
}

const fs::path& folder() {
  return fuzz::scratch_folder();
}

void fresh_drive() {
  std::error_code ec;
  fs::remove_all(folder() / "C", ec);
  fs::create_directories(folder() / "C" / "SUB");
  std::ofstream(folder() / "C" / "A.TXT") << "abc\x1a";
  std::ofstream(folder() / "C" / "SUB" / "B.DAT") << "";
}

Int signed_arg(std::uint8_t b) {
  return Int(std::int8_t(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fresh_drive();
  qx::pc::Settings settings;
  settings.drives['C'] = {{(folder() / "C").string()}, false};
  settings.drives['A'] = {{(folder() / "no diskette").string()}, true};
  qx::pc::reset(settings);
  const qx::pc::FarPtr critical = qx::pc::get_vector(0x24);

  for (std::size_t i = 0; i + 3 <= size;) {
    const std::uint8_t op = data[i] % 6, a = data[i + 1], b = data[i + 2];
    i += 3;
    Text text;
    while (i < size && data[i] != 0) text += char(data[i++]);
    ++i;
    Int status = -999;
    try {
      switch (op) {
        case 0: {
          Int attribute = Int(a & 0x3F), function = Int(b % 4);
          Text name(b & 16 ? 0 : 13, ' ');
          qx::FIND_FILE_DIRECT(text, attribute, name, function, status);
          break;
        }
        case 1:
          qx::FILE_EXISTS(text, status);
          break;
        case 2: {
          Int function = signed_arg(a) % 6, drive = Int(b % 30);
          qx::DIR_FUNCTION_DIRECT(function, drive, text, status);
          if (drive < 1 || drive > 26) fail("current drive", drive);
          break;
        }
        case 3: {
          Text path;
          qx::CURRENT_PATH(path);
          if (path.size() < 3 || path.size() > 3 + 64 || path.compare(1, 2, ":\\") != 0)
            fail("current path", long(path.size()));
          status = 0;
          break;
        }
        case 4: {
          Int drive = Int(b % 30);
          Long free = -1, total = -1;
          qx::DISK_INFO(drive, text, free, total, status);
          if (free < 0 || total < 0 || free > total) fail("disk space", free);
          break;
        }
        default: {
          Int mode = signed_arg(a) % 5, access = Int(b), attribute = Int(b & 0x27), handle = -1;
          qx::DOS_FILE(mode, text, access, attribute, handle, status);
          if (status == 0 && !text.empty()) {
            Text none;
            Int close_status = -1;
            qx::DOS_FILE(mode, none, access, attribute, handle, close_status);
            if (close_status != 0) fail("close of an open file", close_status);
          }
          break;
        }
      }
    } catch (...) {
      fail("a service threw", op);
    }
    if (status == -999) fail("no status", op);
    if (!(qx::pc::get_vector(0x24) == critical)) fail("int 24h not put back", op);
  }
  return 0;
}
