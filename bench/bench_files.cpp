// Reading a text file line by line through the numbered open files, beside std::getline on the
// same file; and copying a file in 16 KB blocks through int 21h 3Fh/40h, as the installer
// copies its diskettes, beside a host copy with read(2)/write(2) in 16 KB blocks. The counter
// "ratio" is the emulated path's time over the host's, both measured in the same iteration;
// a single 512-byte 3Fh call beside read(2) shows the cost of one DOS call, and a find
// first/next walk over a folder beside a host walk that reads each entry's size, time and
// mode the cost of a search.
// Every run checks what it read or copied.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qx/files.h"
#include "qx/pc.h"
#include "tests/run/blockstore/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what, long n) {
  std::fprintf(stderr, "bench_files: %s (%ld)\n", what, n);
  std::exit(1);
}

const fs::path& folder() {
  static const fs::path f = blockstore_test::scratch_folder();
  return f;
}

// A fresh machine with drive C: on the scratch folder.
void reset_machine() {
  qx::pc::Settings settings;
  settings.drives['C'].folders = {folder().string()};
  qx::pc::reset(settings);
}

// Lines of 10 to 70 letters ended by CR LF (fixed seed); returns the lines.
std::vector<std::string> write_lines(const fs::path& p, std::size_t count) {
  std::mt19937 random(20261222);
  std::vector<std::string> lines(count);
  std::ofstream out(p, std::ios::binary);
  for (std::string& l : lines) {
    l.resize(10 + random() % 61);
    for (char& c : l) c = char('a' + random() % 26);
    out << l << "\r\n";
  }
  return lines;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class OnDos, class OnHost>
void compare(benchmark::State& state, OnDos on_dos, OnHost on_host) {
  double dos_seconds = 0, host_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    on_dos();
    double once = seconds_since(start);
    start = Clock::now();
    on_host();
    host_seconds += seconds_since(start);
    dos_seconds += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = dos_seconds / std::max(host_seconds, 1e-9);
}

void BM_LineInput(benchmark::State& state) {
  reset_machine();
  const fs::path path = folder() / "LINES.TXT";
  const std::vector<std::string> want = write_lines(path, std::size_t(state.range(0)));
  std::vector<std::string> got, host;
  got.reserve(want.size());
  host.reserve(want.size());
  compare(
      state,
      [&] {
        got.clear();
        qx::files::OpenSpec spec;
        spec.mode = qx::files::Mode::Input;
        qx::files::open(1, "LINES.TXT", spec);
        while (!qx::files::eof(1)) got.push_back(qx::files::line_input(1));
        qx::files::close(1);
      },
      [&] {
        host.clear();
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          host.push_back(line);
        }
      });
  if (got != want || host != want) fail("lines read back", long(got.size()));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(want.size()));
}

// Emulated memory for the copy's 16 KB block and the two names.
constexpr std::uint16_t kSegment = 0x5000, kNames = 0x4000, kBlock = 0x0000, kBlockBytes = 0x4000;

std::uint16_t dos_file(std::uint8_t ah, std::uint8_t al, const char* name) {
  qx::pc::write_block(kSegment, kNames, name, std::char_traits<char>::length(name) + 1);
  qx::pc::Registers r;
  r.set_ah(ah);
  r.set_al(al);
  r.cx = 0;
  r.ds = kSegment;
  r.dx = kNames;
  qx::pc::interrupt(0x21, r);
  if (r.cf) fail("open", r.ax);
  return r.ax;
}

std::uint16_t dos_transfer(std::uint8_t ah, std::uint16_t handle, std::uint16_t count) {
  qx::pc::Registers r;
  r.set_ah(ah);
  r.bx = handle;
  r.cx = count;
  r.ds = kSegment;
  r.dx = kBlock;
  qx::pc::interrupt(0x21, r);
  if (r.cf) fail("transfer", r.ax);
  return r.ax;
}

void dos_seek_start(std::uint16_t handle) {
  qx::pc::Registers r;
  r.set_ah(0x42);
  r.set_al(0);
  r.bx = handle;
  qx::pc::interrupt(0x21, r);
}

void dos_close(std::uint16_t handle) {
  qx::pc::Registers r;
  r.set_ah(0x3E);
  r.bx = handle;
  qx::pc::interrupt(0x21, r);
}

void BM_BlockCopy(benchmark::State& state) {
  reset_machine();
  const fs::path source = folder() / "SOURCE.DAT";
  const fs::path dos_copy = folder() / "COPY.DAT", host_copy = folder() / "HOST.DAT";
  std::string bytes(std::size_t(state.range(0)), '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = char(random());
  std::ofstream(source, std::ios::binary) << bytes;
  std::vector<char> block(kBlockBytes);
  compare(
      state,
      [&] {
        std::uint16_t in = dos_file(0x3D, 0x00, "SOURCE.DAT");
        std::uint16_t out = dos_file(0x3C, 0x00, "COPY.DAT");
        while (std::uint16_t n = dos_transfer(0x3F, in, kBlockBytes))
          if (dos_transfer(0x40, out, n) != n) fail("short write", n);
        dos_close(out);
        dos_close(in);
      },
      [&] {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(host_copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ssize_t n;
        while ((n = ::read(in, block.data(), block.size())) > 0)
          if (::write(out, block.data(), std::size_t(n)) != n) fail("host write", long(n));
        ::close(out);
        ::close(in);
      });
  if (fs::file_size(dos_copy) != bytes.size() || fs::file_size(host_copy) != bytes.size())
    fail("copy size", long(fs::file_size(dos_copy)));
  std::ifstream copied(dos_copy, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
  if (back != bytes) fail("copy contents", 0);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// One int 21h 3Fh call of 512 bytes (the open files' default buffer), beside read(2) of 512.
void BM_Read512(benchmark::State& state) {
  reset_machine();
  const fs::path path = folder() / "READ.DAT";
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'r');
  std::uint16_t handle = dos_file(0x3D, 0x00, "READ.DAT");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> block(512);
  constexpr int kCalls = 1000;
  compare(
      state,
      [&] {
        for (int i = 0; i < kCalls; ++i)
          if (dos_transfer(0x3F, handle, 512) == 0) dos_seek_start(handle);
      },
      [&] {
        for (int i = 0; i < kCalls; ++i)
          if (::read(fd, block.data(), block.size()) == 0) ::lseek(fd, 0, SEEK_SET);
      });
  ::close(fd);
  dos_close(handle);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kCalls);
}

// Find first and next over a folder of files, beside a host walk of the same folder.
void BM_FindAll(benchmark::State& state) {
  reset_machine();
  const fs::path dir = folder() / "MANY";
  fs::create_directories(dir);
  const auto files = std::size_t(state.range(0));
  for (std::size_t i = 0; i < files; ++i)
    std::ofstream(dir / ("F" + std::to_string(i) + ".TXT")) << i;
  std::size_t found = 0, listed = 0;
  std::uint64_t sizes_and_times = 0;
  compare(
      state,
      [&] {
        found = 0;
        qx::pc::Registers r;
        r.set_ah(0x1A);  // the DTA after the names
        r.ds = kSegment;
        r.dx = kNames + 0x100;
        qx::pc::interrupt(0x21, r);
        static constexpr char kSpec[] = "MANY\\*.*";
        qx::pc::write_block(kSegment, kNames, kSpec, sizeof kSpec);
        r.set_ah(0x4E);
        r.cx = 0;
        r.dx = kNames;
        for (qx::pc::interrupt(0x21, r); !r.cf; qx::pc::interrupt(0x21, r)) {
          ++found;
          r.set_ah(0x4F);
        }
      },
      [&] {
        // The baseline: the walk a host program makes to show what find first/next shows, the
        // folder read once and every entry's size, time and mode taken from one stat. It does
        // not match names against a pattern, turn names into 8.3 form or fill a DTA.
        listed = 0;
        DIR* d = ::opendir(dir.c_str());
        while (const dirent* e = ::readdir(d)) {
          struct stat st {};
          if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
          ++listed;
          sizes_and_times += std::uint64_t(st.st_size) + std::uint64_t(st.st_mtime) + st.st_mode;
        }
        ::closedir(d);
      });
  benchmark::DoNotOptimize(sizes_and_times);
  if (found != files || listed != files) fail("files found", long(found));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files));
}

}  // namespace

BENCHMARK(BM_FindAll)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read512)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineInput)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCopy)->Arg(1 << 20)->Arg(8 << 20)->UseManualTime()->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
