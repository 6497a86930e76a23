// Setting stores up, again and in place, freeing them, and every refusal of DOS or expanded
// memory on the way.
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

using namespace blockstore_test;

// Function 42h returns the number of unallocated pages in BX.
std::uint16_t free_pages() {
  qx::pc::Registers r;
  r.ax = 0x4200;
  qx::pc::interrupt(0x67, r);
  return r.bx;
}

class SetUp : public StoreTest {};

TEST_F(SetUp, FreeOneAllOrEveryExpandedStore) {
  std::uint16_t largest = largest_dos_block();
  ASSERT_EQ(set_up(Medium::Conventional, 0, 30000, 10).result, 0);
  ASSERT_EQ(set_up(Medium::Conventional, 1, 30000, 10).result, 0);
  ASSERT_EQ(set_up(Medium::Expanded, 2, 30000, 10).result, 0);
  ASSERT_EQ(set_up(Medium::Expanded, 3, 30000, 10).result, 0);
  for (Int s = 0; s < 4; ++s) ASSERT_EQ(write(s, 1, "kept"), 0);
  // Each 30000-byte store takes two pages, so two stores leave 60 of the machine's 64.
  EXPECT_EQ(free_pages(), 60);

  EXPECT_EQ(store_ctl(3, 0).result, 0);
  EXPECT_EQ(write(0, 1, "x"), 3);
  // Function 5 frees the conventional stores whatever store it is given, here one already freed,
  // and leaves the expanded ones alone; function 6 does the reverse. The number must still be in
  // range, as the call with 20 below shows.
  EXPECT_EQ(store_ctl(5, 0).result, 0);
  EXPECT_EQ(largest_dos_block(), largest);
  EXPECT_EQ(write(1, 1, "x"), 3);
  EXPECT_EQ(text_of(2, 1), "kept");
  EXPECT_EQ(store_ctl(6, 0).result, 0);
  EXPECT_EQ(write(2, 1, "x"), 3);
  EXPECT_EQ(free_pages(), 64);

  // Function numbers outside those the store knows give -1, apart from the positive result codes.
  for (Int f : {Int(0), Int(4), Int(8), Int(-1)}) EXPECT_EQ(store_ctl(f, 0).result, -1) << f;
  EXPECT_EQ(store_ctl(5, 20).result, 3);
  EXPECT_EQ(store_ctl(1, -1, 100, 1).result, 3);
}

TEST_F(SetUp, AgainInPlaceEmptiesTheStore) {
  for (Medium m : {Medium::Conventional, Medium::Expanded}) {
    SCOPED_TRACE(medium_name(m));
    ASSERT_EQ(set_up(m, 5, 50000, 100).result, 0);
    ASSERT_EQ(write(5, 100, "old"), 0);
    // Asks for fewer bytes but more blocks than the first set-up. The store keeps all its memory
    // and lays it out anew, so its heap space must equal that of a fresh 50000-byte store with the
    // same highest block.
    Ctl again = set_up(m, 5, 40000, 200);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.size, set_up(m, 6, 50000, 200).size) << "the present memory is used";
    EXPECT_EQ(read(5, 100, 0).length, 0);
    Info info = store_info(5);
    EXPECT_EQ(info.highest, 200);
    EXPECT_EQ(info.size, store_info(6).size);
    // A bad capacity on setting up again leaves no store.
    EXPECT_EQ(set_up(m, 5, 40000, 13050).result, 7);
    EXPECT_EQ(write(5, 1, "x"), 3);
    store_ctl(3, 6);
  }
  // Store 6 was freed by function 3 and store 5 by its failed set-up, so no page may still be
  // held.
  EXPECT_EQ(free_pages(), 64);
}

TEST_F(SetUp, AConventionalStoreSmallerThanAskedIsKept) {
  ASSERT_EQ(set_up(Medium::Conventional, 5, 50000, 100).result, 0);
  ASSERT_EQ(write(5, 100, "kept"), 0);
  // 50000 bytes are exactly 3125 paragraphs and 50016 are 3126, so this asks for a single
  // paragraph more than the store has. Unlike an expanded store, it is refused and keeps its
  // texts.
  EXPECT_EQ(set_up(Medium::Conventional, 5, 50001 + 15, 100).result, 1);
  EXPECT_EQ(text_of(5, 100), "kept");
}

TEST_F(SetUp, AnExpandedStoreSmallerThanAskedIsReplaced) {
  ASSERT_EQ(set_up(Medium::Expanded, 5, 50000, 100).result, 0);
  ASSERT_EQ(write(5, 100, "old"), 0);
  // 50000 bytes took four pages and 70000 need five, so the store gets new pages and loses its
  // texts.
  EXPECT_EQ(set_up(Medium::Expanded, 5, 70000, 100).result, 0);
  EXPECT_EQ(read(5, 100, 0).length, 0);
  EXPECT_EQ(store_info(5).size, 5 * 16384);
  EXPECT_EQ(free_pages(), 64 - 5);
}

TEST_F(SetUp, DosRefusalReportsTheLargestBlockInParagraphs) {
  std::uint16_t largest = largest_dos_block();
  // The middle size is one byte over the largest block and so rounds up to one paragraph too many;
  // the negative size must be refused in the same way.
  for (Long size : {Long(700000), Long(largest) * 16 + 1, Long(-5)}) {
    Ctl c = set_up(Medium::Conventional, 0, size, 10);
    EXPECT_EQ(c.result, 1) << size;
    EXPECT_EQ(c.size, largest) << size;
  }
  // The exact size of the largest block must still fit, which leaves DOS nothing to give.
  EXPECT_EQ(set_up(Medium::Conventional, 0, Long(largest) * 16, 10).result, 0);
  EXPECT_EQ(largest_dos_block(), 0);
}

TEST_F(SetUp, ExpandedStoreReplacingAConventionalOneGivesItsMemoryBack) {
  std::uint16_t largest = largest_dos_block();
  ASSERT_EQ(set_up(Medium::Conventional, 0, 30000, 10).result, 0);
  ASSERT_EQ(set_up(Medium::Expanded, 0, 100000, 10).result, 0);
  EXPECT_EQ(largest_dos_block(), largest);
  EXPECT_NE(store_info(0).handle, 0);
  ASSERT_EQ(set_up(Medium::Expanded, 0, 300000, 10).result, 0);  // larger: new pages
  // 300000 bytes take 19 pages. The seven pages of the 100000-byte store must have gone back, or
  // fewer than 45 would be free.
  EXPECT_EQ(free_pages(), 64 - 19);
}

TEST_F(SetUp, ExpandedMemoryTooSmall) {
  EXPECT_EQ(set_up(Medium::Expanded, 0, 65 * 16384, 10).result, 1);
  EXPECT_EQ(write(0, 1, "x"), 3);
  EXPECT_EQ(set_up(Medium::Expanded, 0, 64 * 16384, 10).result, 0);
  // Even one byte needs a whole page, and store 0 holds all 64.
  EXPECT_EQ(set_up(Medium::Expanded, 1, 1, 10).result, 1);
  EXPECT_EQ(free_pages(), 0);
  // Sizes no store can have are refused before the store's pages go.
  ASSERT_EQ(write(0, 1, "kept"), 0);
  EXPECT_EQ(set_up(Medium::Expanded, 0, -1, 10).result, 1);
  EXPECT_EQ(set_up(Medium::Expanded, 0, 256 * 16384 + 1, 10).result, 1);
  EXPECT_EQ(text_of(0, 1), "kept");
}

// Uses TEST instead of the fixture because it resets the machine with settings of its own, which
// provide a folder for drive C but no expanded memory.
TEST(NoExpandedMemory, ExpandedStoresAreRefusedAndConventionalOnesWork) {
  qx::testing::TempDir dir;
  qx::pc::Settings s;
  s.drives['C'].folders = {dir.path().string()};
  qx::pc::reset(s);
  EXPECT_EQ(set_up(Medium::Expanded, 0, 20000, 10).result, 1);
  EXPECT_EQ(write(0, 1, "x"), 3);
  EXPECT_EQ(set_up(Medium::Conventional, 0, 20000, 10).result, 0);
  EXPECT_EQ(write(0, 1, "x"), 0);
  EXPECT_EQ(set_up(Medium::Expanded, 1, 20000, 10).result, 1);
}

TEST_F(SetUp, RefusalsAtEachAllocationLeaveEveryStoreSound) {
  // Count the allocations of a sequence of work, then refuse each one in turn.
  auto work = [&](std::vector<Int>& results) {
    results.push_back(set_up(Medium::Conventional, 1, 90000, 50).result);
    results.push_back(set_up(Medium::Expanded, 2, 90000, 50).result);
    // Later steps touch store 2 only if its set-up succeeded; otherwise they report 0, so that one
    // refusal is not counted again further on.
    bool two = results.back() == 0;
    // 99 is no result of the store: it marks a failed write, which no entry in codes permits.
    results.push_back(!two || (write(2, 3, "two") == 0 && write(2, 4, "one") == 0) ? 0 : 99);
    results.push_back(two ? sort(4, 2) : 0);
    results.push_back(set_up(Medium::Expanded, 3, 20000, 50).result);
    results.push_back(set_up(Medium::Conventional, 4, 20000, 50).result);
  };
  struct Fault {
    const char* what;
    // The interrupt and its AH function: 21h with 48h allocates DOS memory, 67h with 43h allocates
    // expanded pages.
    std::uint8_t interrupt, function;
    void (*refusal)(qx::pc::Registers&);
    std::vector<Int> codes;  // what each step may report when its allocation is refused
  } faults[] = {
      {"DOS", 0x21, 0x48, dos_refuses, {1, 1, 0, 10, 1, 1}},
      {"EMS", 0x67, 0x43, ems_refuses, {1, 1, 0, 10, 1, 1}},
  };
  for (const auto& f : faults) {
    for (int nth = 1; nth <= 6; ++nth) {
      SCOPED_TRACE(::testing::Message() << f.what << " refuses allocation " << nth);
      // Each round starts on a fresh machine, so a refusal in one cannot shape the next.
      qx::pc::reset(machine_settings());
      std::uint16_t largest = largest_dos_block();
      ASSERT_EQ(set_up(Medium::Conventional, 0, 10000, 20).result, 0);
      ASSERT_EQ(write(0, 5, "before"), 0);
      std::vector<Int> results;
      {
        // The inner braces end the refusal before the checks, which need the real services again.
        Refuse refuse(f.interrupt, f.function, nth, f.refusal);
        work(results);
      }
      // A step may succeed or report its own code. A code of 0 allows no failure, so the writes to
      // store 2 must succeed whenever that store exists.
      for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(results[i] == 0 || (results[i] == f.codes[i] && f.codes[i] != 0))
            << "step " << i << " reported " << results[i];
      EXPECT_EQ(text_of(0, 5), "before");
      for (Int s = 1; s <= 4; ++s) {
        Info info = store_info(s);
        // A store whose set-up was refused is simply absent; every store that is present must
        // still take and return a text.
        if (info.result != 0) continue;
        EXPECT_EQ(write(s, 7, "after"), 0) << s;
        EXPECT_EQ(text_of(s, 7), "after") << s;
      }
      // Blocks 1 and 2 are empty and sort first, so "one" and "two" trade places in blocks 3 and 4
      // only if the sort ran to its end.
      if (results[1] == 0 && results[3] == 0) {
        EXPECT_EQ(text_of(2, 3), "one");
        EXPECT_EQ(text_of(2, 4), "two");
      } else if (results[1] == 0) {
        EXPECT_EQ(text_of(2, 3), "two") << "a refused sort sorts nothing";
      }
      EXPECT_EQ(store_ctl(5, 0).result, 0);
      EXPECT_EQ(store_ctl(6, 0).result, 0);
      // The largest block and the page count show whether a refused step left memory behind.
      EXPECT_EQ(largest_dos_block(), largest);
      EXPECT_EQ(free_pages(), 64);
    }
  }
}

TEST_F(SetUp, DosRefusingToFreeIsResult5) {
  ASSERT_EQ(set_up(Medium::Conventional, 0, 10000, 20).result, 0);
  ASSERT_EQ(set_up(Medium::Conventional, 1, 10000, 20).result, 0);
  ASSERT_EQ(set_up(Medium::Conventional, 2, 10000, 20).result, 0);
  auto refuse_free = [](qx::pc::Registers& r) {
    // DOS reports failure through the carry flag, with the error code in AX.
    r.ax = 9;
    r.cf = true;
  };
  {
    Refuse refuse(0x21, 0x49, 1, refuse_free);
    EXPECT_EQ(store_ctl(3, 0).result, 5);
  }
  {
    // Stores 1 and 2 remain, so the second free of this call is the one refused; the call reports
    // 5 although the first succeeded.
    Refuse refuse(0x21, 0x49, 2, refuse_free);
    EXPECT_EQ(store_ctl(5, 0).result, 5);
  }
  // A refused free still drops the store, so none of the numbers is usable afterwards.
  for (Int s = 0; s < 3; ++s) EXPECT_EQ(write(s, 1, "x"), 3) << s;
}

// A program with pages of its own maps them into the whole frame between the store's calls:
// the store finds its pages again, and the program's pages keep what it wrote.
TEST_F(SetUp, AProgramUsingTheFrameBetweenCallsDisturbsNothing) {
  auto ems = [](std::uint16_t ax, std::uint16_t bx, std::uint16_t dx) {
    qx::pc::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    qx::pc::interrupt(0x67, r);
    EXPECT_EQ(r.ah(), 0) << std::hex << ax;
    return r;
  };
  // Function 43h allocates the four pages asked for in BX and returns their handle in DX.
  std::uint16_t own = ems(0x4300, 4, 0).dx;
  ASSERT_EQ(set_up(Medium::Expanded, 0, 12 * 16384, 9000).result, 0);  // three directory pages
  std::vector<Text> want(9001);
  for (int step = 0; step < 400; ++step) {
    // 2477 and 9001 share no factor, so the 400 steps write 400 different blocks, scattered over
    // all three directory pages.
    Int n = Int((step * 2477) % 9001);
    want[std::size_t(n)] = Text(std::size_t(20 + step % 300), char('a' + step % 26));
    ASSERT_EQ(write(0, n, want[std::size_t(n)]), 0) << step;
    for (std::uint8_t physical = 0; physical < 4; ++physical) {
      // The pages rotate with the step, so each lands in every frame position: at step 5, physical
      // page 2 shows page 3. The last byte of each page is marked with its number plus one.
      std::uint16_t page = std::uint16_t((step + physical) % 4);
      ems(std::uint16_t(0x4400 | physical), page, own);
      qx::pc::poke8(std::uint16_t(0xE000 + physical * 0x400), 0x3FFF, std::uint8_t(page + 1));
    }
    // Often a block not written yet, which must read as empty.
    Int m = Int((step * 7919) % 9001);
    ASSERT_EQ(text_of(0, m), want[std::size_t(m)]) << step;
  }
  for (std::uint16_t page = 0; page < 4; ++page) {
    ems(0x4400, page, own);
    // A store that wrote through a stale mapping would have overwritten one of these marks.
    EXPECT_EQ(qx::pc::peek8(0xE000, 0x3FFF), page + 1) << page;
  }
  Info info = store_info(0);
  ASSERT_EQ(info.result, 0);
  for (Int n = 0; n <= 9000; ++n) ASSERT_EQ(text_of(0, n), want[std::size_t(n)]) << n;
}

// Every read has the manager map its pages, so a program that intercepts int 67h, on the
// vector or by putting its own code at the manager's entry, sees each map and can refuse it;
// once the vector is put back, the manager answers again.
TEST_F(SetUp, AProgramInterceptingTheManagerSeesEveryMapOfARead) {
  ASSERT_EQ(set_up(Medium::Expanded, 0, 200000, 9000).result, 0);  // three directory pages
  // The entries lie at bytes 5, 25000 and 45000, one on each directory page.
  for (Int n : {1, 5000, 9000}) ASSERT_EQ(write(0, n, "text " + std::to_string(n)), 0);
  const qx::pc::FarPtr manager = qx::pc::get_vector(0x67);
  // Shared pointers captured by value, because the installed handlers can outlive this test body.
  auto maps = std::make_shared<int>(0);
  auto refuse = std::make_shared<bool>(false);
  // Counts the maps and passes on or refuses them; passes on everything else.
  auto interceptor = [maps, refuse](qx::pc::FarPtr next) {
    return [maps, refuse, next](qx::pc::Registers& r) {
      if (r.ah() == 0x44) {
        ++*maps;
        // A non-zero AH is how the manager reports failure; the real manager is not called in this
        // case.
        if (*refuse) return r.set_ah(0x80);
      }
      qx::pc::far_call(next, r);
    };
  };
  const qx::pc::FarPtr hook = qx::pc::allocate_rom_entry();
  qx::pc::install_native(hook, interceptor(manager));
  struct Case {
    const char* what;
    bool hooked, refused;
    Int result;
  } cases[] = {
      {"hooked", true, false, 0},   {"refused by the hook", true, true, 1},
      {"unhooked", false, false, 0}, {"hooked again", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Switching the vector between reads shows that the store goes through it at each call and
    // keeps no earlier entry.
    qx::pc::set_vector(0x67, c.hooked ? hook : manager);
    *refuse = c.refused;
    for (Int n : {1, 5000, 9000}) {
      *maps = 0;
      Read r = read(0, n, 20);
      EXPECT_EQ(r.result, c.result) << n;
      Text want = "text " + std::to_string(n);
      if (c.result == 0) EXPECT_EQ(r.buffer, want + Text(20 - want.size(), ' ')) << n;
      // An accepted read maps at least a directory page and a text page, while a refused one may
      // stop at the first. Unhooked, the counter must stay at zero.
      if (c.hooked)
        EXPECT_GE(*maps, c.refused ? 1 : 2) << "directory and text pages of block " << n;
      else
        EXPECT_EQ(*maps, 0);
    }
  }
  // Code put at the manager's own entry replaces it for every caller, the store too.
  qx::pc::set_vector(0x67, manager);
  *maps = 0;
  qx::pc::install_native(manager, [maps](qx::pc::Registers& r) {
    ++*maps;
    r.set_ah(0x80);
  });
  EXPECT_EQ(read(0, 1).result, 1);
  // This handler counts every call, not just maps, so the read must have given up after its first
  // refused one.
  EXPECT_EQ(*maps, 1);
}

TEST_F(SetUp, AStoreWhosePagesWereTakenReportsResult1) {
  ASSERT_EQ(set_up(Medium::Expanded, 0, 40000, 20).result, 0);
  ASSERT_EQ(write(0, 1, "x"), 0);
  qx::pc::Registers r;
  // Function 45h releases the handle behind the store's back, so the store still counts as set up
  // but its pages can no longer be mapped.
  r.ax = 0x4500;
  r.dx = std::uint16_t(store_info(0).handle);
  qx::pc::interrupt(0x67, r);
  ASSERT_EQ(r.ah(), 0);
  EXPECT_EQ(write(0, 1, "y"), 1);
  EXPECT_EQ(read(0, 1).result, 1);
  std::uint16_t largest = largest_dos_block();
  EXPECT_EQ(sort(2, 0), 1);
  EXPECT_EQ(largest_dos_block(), largest) << "the sort's working memory went back";
  EXPECT_EQ(store_ctl(7, 0).result, 1);
  // Freeing the store succeeds even though its handle is already gone, so the number can be given
  // up.
  EXPECT_EQ(store_ctl(3, 0).result, 0);
}

}  // namespace
