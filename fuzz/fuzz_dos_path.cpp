// Arbitrary DOS names and paths through open, create, find, mkdir, chdir, rmdir, delete,
// rename and attributes on a temporary drive: no crash, and nothing made or changed outside
// the drive's folder.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "qx/pc.h"

namespace fs = std::filesystem;
using qx::pc::Registers;

namespace {

constexpr std::uint16_t kScratch = 0x5000;

struct World {
  fs::path base, drive, outside;
  World() {
    base = fuzz::scratch_folder();  // removed when the run ends
    drive = base / "drive";
    outside = base / "outside";
    fs::create_directories(drive);
    fs::create_directories(outside);
    std::FILE* f = std::fopen((outside / "SECRET.TXT").c_str(), "w");
    std::fputs("secret", f);
    std::fclose(f);
    struct stat st {};
    ::stat((outside / "SECRET.TXT").c_str(), &st);
    secret_mode = st.st_mode;
  }
  mode_t secret_mode = 0;
  void populate() const {
    fs::create_directories(drive / "SUB");
    fs::create_directory_symlink(outside, drive / "OUT");
    fs::create_symlink(outside / "SECRET.TXT", drive / "LEAK.TXT");
  }
  void clear() const {
    for (auto& e : fs::directory_iterator(drive)) {
      std::error_code ec;
      if (!e.is_symlink())  // a link's target may lie outside: leave it alone
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(e.path(), ec);
    }
  }
  // Nothing but the drive and the untouched outside folder below the base.
  void check() const {
    for (auto& e : fs::directory_iterator(base))
      if (e.path() != drive && e.path() != outside) std::abort();
    int n = 0;
    for (auto& e : fs::directory_iterator(outside)) {
      ++n;
      if (e.path().filename() != "SECRET.TXT" || fs::file_size(e.path()) != 6) std::abort();
      struct stat st {};
      if (::stat(e.path().c_str(), &st) != 0 || st.st_mode != secret_mode) {
        std::fprintf(stderr, "mode %o was %o\n", st.st_mode, secret_mode);
        std::abort();
      }
    }
    if (n != 1) std::abort();
  }
};

World& world() {
  static World w;
  return w;
}

Registers call(std::uint8_t ah, std::uint8_t al, const std::string& a, const std::string& b,
               std::uint16_t cx) {
  qx::pc::write_block(kScratch, 0, a.c_str(), a.size() + 1);
  qx::pc::write_block(kScratch, 0x200, b.c_str(), b.size() + 1);
  Registers r;
  r.set_ah(ah);
  r.set_al(al);
  r.cx = cx;
  r.ds = kScratch;
  r.dx = 0;
  r.si = 0;
  r.es = kScratch;
  r.di = 0x200;
  qx::pc::interrupt(0x21, r);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  w.clear();
  w.populate();
  qx::pc::Settings s;
  s.drives['C'] = {{w.drive.string()}, false};
  // A diskette drive with no diskette and one whose diskette is the drive's folder, protected
  // for the run: the critical-error paths.
  s.drives['A'] = {{(w.base / "missing").string(), w.drive.string()}, true};
  s.drives['B'] = {{(w.drive / "SUB").string()}, true};
  qx::pc::reset(s);
  // Each record: an operation byte, a mode byte, then a name up to a zero byte (at most 200).
  std::size_t i = 0;
  std::string previous = "A.TXT";
  ::chmod((w.drive / "SUB").c_str(), 0555);
  while (i + 2 <= size) {
    std::uint8_t op = data[i], mode = data[i + 1];
    i += 2;
    std::string name;
    while (i < size && data[i] != 0 && name.size() < 200) name += char(data[i++]);
    ++i;
    static constexpr std::uint8_t kOps[] = {0x3D, 0x3C, 0x4E, 0x4F, 0x39, 0x3B, 0x3A,
                                            0x41, 0x56, 0x43, 0x60, 0x47, 0x36, 0x00};
    std::uint8_t ah = kOps[op % sizeof kOps];
    if (ah == 0x00) {  // the next diskette
      qx::pc::swap_diskette('A');
      continue;
    }
    Registers r = call(ah, ah == 0x43 ? mode & 1 : mode, name, previous, mode & 0x27);
    if ((ah == 0x3D || ah == 0x3C) && !r.cf) {
      Registers w2;
      w2.set_ah(0x40);
      w2.bx = r.ax;
      w2.cx = 4;
      w2.ds = kScratch;
      w2.dx = 0;
      qx::pc::interrupt(0x21, w2);
      w2.set_ah(0x3E);
      qx::pc::interrupt(0x21, w2);
    }
    previous = name;
  }
  ::chmod((w.drive / "SUB").c_str(), 0755);
  w.check();
  return 0;
}
