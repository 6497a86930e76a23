// What the record manager's benchmarks share: a program's calls through int 7Bh with the
// parameter block and buffers in a DOS block of their own (a call writes only what a program
// writes: the operation, the data length and the key), the records and keys they use, and the
// side-by-side timing that gives each benchmark its "ratio" counter.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qx/pc.h"

namespace recman_bench {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kRecordBytes = 256, kKeyBytes = 16;

[[noreturn]] inline void fail(const char* what, long n) {
  std::fprintf(stderr, "benchmark: %s (%ld)\n", what, n);
  std::exit(1);
}

inline std::string key_of(long i) {
  char k[32];
  std::snprintf(k, sizeof k, "K%015ld", i);
  return std::string(k).substr(0, kKeyBytes);
}
inline std::string record_of(long i, char fill) {
  return key_of(i) + std::string(kRecordBytes - kKeyBytes, fill);
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One 256-byte record under one unique, modifiable 16-byte key at 1.
inline std::string create_block() {
  std::string b(32, '\0');
  auto w = [&](std::size_t at, std::uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
  };
  w(0, kRecordBytes);
  w(2, 512);
  w(4, 1);
  w(16, 1);
  w(18, kKeyBytes);
  w(20, 0x02);
  return b;
}

class Manager {
 public:
  static constexpr std::uint16_t kParams = 0, kStatus = 0x20, kBlock = 0x40, kKey = 0x100,
                                 kData = 0x200;
  // settings: the machine the calls run on, with the record manager resident.
  explicit Manager(qx::pc::Settings s) {
    s.record_manager = true;
    qx::pc::reset(s);
    qx::pc::Registers r;
    r.set_ah(0x48);
    r.bx = 0x100;
    qx::pc::interrupt(0x21, r);
    if (r.cf) fail("no DOS memory", r.ax);
    seg_ = r.ax;
    far(kParams + 0, kData);
    far(kParams + 6, kBlock + 38);
    far(kParams + 10, kBlock);
    far(kParams + 16, kKey);
    qx::pc::poke8(seg_, kParams + 20, 255);
    qx::pc::poke8(seg_, kParams + 21, 0);
    far(kParams + 22, kStatus);
    qx::pc::poke16(seg_, kParams + 26, 0x6176);
  }
  std::uint16_t call(std::uint16_t op, std::uint16_t data_length, const std::string* key = nullptr,
                     const std::string* data = nullptr) {
    qx::pc::poke16(seg_, kParams + 14, op);
    qx::pc::poke16(seg_, kParams + 4, data_length);
    if (key) qx::pc::write_block(seg_, kKey, key->data(), key->size());
    if (data) qx::pc::write_block(seg_, kData, data->data(), data->size());
    qx::pc::Registers r;
    r.ds = seg_;
    r.dx = kParams;
    qx::pc::interrupt(0x7B, r);
    return qx::pc::peek16(seg_, kStatus);
  }
  std::string data(std::size_t n) const {
    std::string d(n, '\0');
    qx::pc::read_block(seg_, kData, d.data(), n);
    return d;
  }

 private:
  void far(std::uint16_t at, std::uint16_t off) {
    qx::pc::poke16(seg_, at, off);
    qx::pc::poke16(seg_, std::uint16_t(at + 2), seg_);
  }
  std::uint16_t seg_ = 0;
};

// Runs ours and theirs once each per iteration; the iteration's time is ours, the "ratio"
// counter ours over theirs.
template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
  double our_seconds = 0, raw_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ours();
    double once = seconds_since(start);
    start = Clock::now();
    theirs();
    raw_seconds += seconds_since(start);
    our_seconds += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = our_seconds / std::max(raw_seconds, 1e-9);
}

// The walks both backends' benchmarks make, on Files holding `rm` (a Manager with a file of
// `records` records under the even keys open) and `raw` (the same rows) with
//   std::string next(key)   the record after key, "" past the last
//   bool equal(key)         whether the key is there
//   void insert(key, record)
template <class Files>
void get_next(benchmark::State& state, Files& f) {
  std::string raw_key = key_of(0);  // both walks start at the first record
  if (f.rm.call(12, kRecordBytes) != 0) fail("get first", 0);
  long n = 0;
  compare(
      state,
      [&] {
        if (f.rm.call(6, kRecordBytes) == 9 && f.rm.call(12, kRecordBytes) != 0)
          fail("get next", n);
        ++n;
      },
      [&] {
        std::string d = f.raw.next(raw_key);
        if (d.empty()) d = record_of(0, 'a');
        raw_key = d.substr(0, kKeyBytes);
      });
  if (f.rm.data(kKeyBytes) != raw_key) fail("both walks at the same record", n);
  state.SetItemsProcessed(state.iterations());
}

template <class Files>
void get_equal(benchmark::State& state, Files& f, long records) {
  std::mt19937 random(20261224);
  std::vector<std::string> keys(4096);
  for (auto& k : keys) k = key_of(long(random() % records) * 2);
  std::size_t n = 0;
  std::string key;
  compare(
      state,
      [&] {
        key = keys[n++ % keys.size()];
        if (f.rm.call(5, kRecordBytes, &key) != 0) fail("get equal", 0);
      },
      [&] {
        if (!f.raw.equal(key)) fail("raw get equal", 0);
      });
  if (f.rm.data(kKeyBytes) != key) fail("get equal read back", 0);
  state.SetItemsProcessed(state.iterations());
}

template <class Files>
void insert(benchmark::State& state, Files& f) {
  long i = 0;
  std::string r;
  compare(
      state,
      [&] {
        r = record_of(i * 2 + 1, 'b');  // odd keys, between the others
        if (f.rm.call(2, kRecordBytes, nullptr, &r) != 0) fail("insert", i);
      },
      [&] {
        f.raw.insert(key_of(i * 2 + 1), r);
        ++i;
      });
  state.SetItemsProcessed(state.iterations());
}

}  // namespace recman_bench
