// The block store driven through its export numbers, as programs call it, with helpers that
// read the store's bytes in emulated memory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "qx/call.h"
#include "qx/pc.h"
#include "support/testing.h"

namespace blockstore_test {

using qx::Int;
using qx::Long;
using qx::Text;

enum class Medium { Conventional, Expanded };

inline const char* medium_name(Medium m) {
  return m == Medium::Conventional ? "Conventional" : "Expanded";
}

struct Ctl {
  Int result;
  Long size;
};

inline Ctl store_ctl(Int function, Int store, Long size = 0, Int highest = 0) {
  Int result = 99;
  qx::call(78, function, store, size, highest, result);
  return {result, size};
}

inline Ctl set_up(Medium m, Int store, Long size, Int highest) {
  return store_ctl(m == Medium::Conventional ? 1 : 2, store, size, highest);
}

inline Int write(Int store, Int block, Text text) {
  Int result = 99;
  qx::call(79, store, block, text, result);
  return result;
}

struct Read {
  Int result;
  Int length;
  Text buffer;
};

inline Read read(Int store, Int block, std::size_t buffer_length = 300) {
  Read r{99, -1, Text(buffer_length, '#')};
  qx::call(80, r.length, store, block, r.buffer, r.result);
  return r;
}

// The block's text as read through a buffer as long as it can be.
inline Text text_of(Int store, Int block) {
  Read whole = read(store, block, 0);
  EXPECT_EQ(whole.result, 0) << "block " << block;
  if (whole.length <= 0) return {};
  return read(store, block, std::size_t(whole.length)).buffer;
}

inline Int sort(Int count, Int store, Int direction = 1, Int start = 1, Int length = 0) {
  Int result = 99;
  qx::call(81, count, store, direction, start, length, result);
  return result;
}

struct Info {
  Int result = 99, handle = -1, highest = -1;
  Long size = -1, free = -1;
  Int directory = -1, first_heap = -1;
};

inline Info store_info(Int store) {
  Info i;
  qx::call(82, i.handle, store, i.highest, i.size, i.free, i.directory, i.first_heap, i.result);
  return i;
}

inline Int insert(Int store, Int block, Text text) {
  Int result = 99;
  qx::call(83, store, block, text, result);
  return result;
}

inline std::pair<Int, Text> erase(Int store, Int block, std::size_t buffer_length = 40) {
  Int result = 99;
  Text buffer(buffer_length, '#');
  qx::call(84, store, block, buffer, result);
  return {result, buffer};
}

// The largest block DOS could give now, in paragraphs.
inline std::uint16_t largest_dos_block() {
  qx::pc::Registers r;
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  qx::pc::interrupt(0x21, r);
  EXPECT_TRUE(r.cf);
  return r.bx;
}

// A machine with expanded memory and a drive, so that both kinds of store can be set up.
class StoreTest : public qx::testing::MachineTest {
 protected:
  qx::pc::Settings machine_settings() override {
    qx::pc::Settings s;
    s.ems_pages = 64;
    s.drives['C'].folders = {dir_.path().string()};
    return s;
  }
  qx::testing::TempDir dir_;
};

}  // namespace blockstore_test

namespace blockstore_test {

// Makes the nth call of one service of an interrupt, counted from now, refuse as the refusal
// says; every other call goes on to the handler that was there. Gone with the object.
class Refuse {
 public:
  Refuse(std::uint8_t interrupt, std::uint8_t function, int nth,
         std::function<void(qx::pc::Registers&)> refusal)
      : interrupt_(interrupt), old_(qx::pc::get_vector(interrupt)) {
    qx::pc::FarPtr entry = qx::pc::allocate_rom_entry();
    qx::pc::FarPtr old = old_;
    // The machine copies a handler before it runs it, so the count lives outside the lambda.
    auto left = std::make_shared<int>(nth);
    qx::pc::install_native(entry, [=](qx::pc::Registers& r) {
      if (r.ah() == function && --*left == 0) {
        refusal(r);
        return;
      }
      qx::pc::far_call(old, r);
    });
    qx::pc::set_vector(interrupt, entry);
  }
  ~Refuse() { qx::pc::set_vector(interrupt_, old_); }
  Refuse(const Refuse&) = delete;
  Refuse& operator=(const Refuse&) = delete;

 private:
  std::uint8_t interrupt_;
  qx::pc::FarPtr old_;
};

inline void dos_refuses(qx::pc::Registers& r) {
  r.ax = 8;  // insufficient memory
  r.bx = 0;
  r.cf = true;
}
inline void ems_refuses(qx::pc::Registers& r) {
  r.set_ah(0x88);
}

}  // namespace blockstore_test
