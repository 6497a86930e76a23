// Block operations on both kinds of store: reads, writes and compaction, insert and delete,
// sorting, and the same work giving the same reads in conventional and expanded memory.
#include <random>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "store_model.h"

namespace {

using namespace blockstore_test;

class Blocks : public StoreTest, public ::testing::WithParamInterface<Medium> {
 protected:
  // A store of one heap of about the given free bytes (expanded memory: one data page).
  Long one_heap(Int store, Int highest, Long bytes) {
    Ctl c = GetParam() == Medium::Conventional
                ? set_up(Medium::Conventional, store, (highest + 1) * 5 + 256 + 16 + bytes, highest)
                : set_up(Medium::Expanded, store, 2 * 16384, highest);
    EXPECT_EQ(c.result, 0);
    return c.size;
  }
  std::vector<Text> texts(Int store, Int first, Int last) {
    std::vector<Text> out;
    for (Int n = first; n <= last; ++n) out.push_back(text_of(store, n));
    return out;
  }
};

TEST_P(Blocks, ReadFillsTheBufferWithoutChangingItsLength) {
  ASSERT_EQ(set_up(GetParam(), 4, 40000, 20).result, 0);
  ASSERT_EQ(write(4, 1, Text(250, 'L')), 0);
  ASSERT_EQ(write(4, 2, Text(20, 's')), 0);
  struct Case {
    Int block;
    std::size_t buffer;
    Int length;
    Text expected;
  } cases[] = {
      {1, 200, 200, Text(200, 'L')},
      {1, 0, 250, ""},
      {1, 250, 250, Text(250, 'L')},
      {2, 200, 20, Text(20, 's') + Text(180, ' ')},
      {2, 0, 20, ""},
      {3, 50, 0, Text(50, ' ')},  // never written
      {3, 0, 0, ""},
  };
  for (const auto& c : cases) {
    Read r = read(4, c.block, c.buffer);
    EXPECT_EQ(r.result, 0) << c.block << " " << c.buffer;
    EXPECT_EQ(r.length, c.length) << c.block << " " << c.buffer;
    EXPECT_EQ(r.buffer, c.expected) << c.block << " " << c.buffer;
  }
  ASSERT_EQ(write(4, 1, ""), 0);
  EXPECT_EQ(read(4, 1, 10).buffer, Text(10, ' '));
  EXPECT_EQ(store_info(4).free, set_up(GetParam(), 5, 40000, 20).size - 23);
}

TEST_P(Blocks, NumbersOutOfRange) {
  ASSERT_EQ(set_up(GetParam(), 19, 20000, 30).result, 0);
  Text text = "t";
  for (Int store : {Int(-1), Int(20), Int(0)}) {  // store 0 is not set up
    SCOPED_TRACE(store);
    EXPECT_EQ(write(store, 1, "x"), 3);
    EXPECT_EQ(read(store, 1).result, 3);
    EXPECT_EQ(insert(store, 1, "x"), 3);
    EXPECT_EQ(erase(store, 1).first, 3);
    EXPECT_EQ(sort(2, store), 3);
    EXPECT_EQ(store_info(store).result, 3);
    EXPECT_EQ(store_ctl(7, store).result, 3);
    EXPECT_EQ(store_ctl(3, store).result, 3);
  }
  for (Int block : {Int(31), Int(-1), Int(32767)}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(write(19, block, "x"), 8);
    EXPECT_EQ(read(19, block).result, 8);
    EXPECT_EQ(insert(19, block, "x"), 8);
    EXPECT_EQ(erase(19, block).first, 8);
  }
  EXPECT_EQ(sort(31, 19), 8);
  EXPECT_EQ(sort(30, 19), 0);
  EXPECT_EQ(write(19, 30, "top"), 0);
  EXPECT_EQ(text_of(19, 30), "top");
}

TEST_P(Blocks, AFullHeapCompactsAndThenRefuses) {
  Long free = one_heap(6, 9, 1200);
  Long third = free / 3;
  ASSERT_EQ(write(6, 1, Text(std::size_t(third), 'x')), 0);
  ASSERT_EQ(write(6, 1, Text(std::size_t(third), 'y')), 0);  // the x's become a hole
  ASSERT_EQ(write(6, 2, Text(std::size_t(third), 'z')), 0);  // fits only after compaction
  EXPECT_EQ(text_of(6, 1), Text(std::size_t(third), 'y'));
  EXPECT_EQ(text_of(6, 2), Text(std::size_t(third), 'z'));
  EXPECT_EQ(store_info(6).free, free - 2 * (third + 3));
  ASSERT_EQ(write(6, 3, "small"), 0);
  // No hole is left to reclaim: the write is refused and leaves the block empty.
  EXPECT_EQ(write(6, 3, Text(std::size_t(third), 'w')), 10);
  EXPECT_EQ(read(6, 3, 0).length, 0);
  EXPECT_EQ(text_of(6, 1), Text(std::size_t(third), 'y'));
  EXPECT_EQ(text_of(6, 2), Text(std::size_t(third), 'z'));
  EXPECT_EQ(store_info(6).free, free - 2 * (third + 3));
  // Emptying a block makes room again.
  ASSERT_EQ(write(6, 1, ""), 0);
  EXPECT_EQ(write(6, 3, Text(std::size_t(third), 'w')), 0);
  EXPECT_EQ(text_of(6, 3), Text(std::size_t(third), 'w'));
  // Function 7 empties the store in place.
  EXPECT_EQ(store_ctl(7, 6).result, 0);
  EXPECT_EQ(read(6, 2, 0).length, 0);
  EXPECT_EQ(store_info(6).free, free);
}

TEST_P(Blocks, InsertAndDeleteRenumber) {
  ASSERT_EQ(set_up(GetParam(), 7, 30000, 5).result, 0);
  Long empty_free = store_info(7).free;
  for (Int n = 0; n < 5; ++n) ASSERT_EQ(write(7, n, Text(1, char('a' + n))), 0);
  ASSERT_EQ(insert(7, 0, "z"), 0);
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"z", "a", "b", "c", "d", "e"}));
  ASSERT_EQ(insert(7, 0, "yy"), 0);  // the highest block, "e", is pushed out
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"yy", "z", "a", "b", "c", "d"}));
  EXPECT_EQ(store_info(7).free, empty_free - 5 * 4 - 5);
  auto [result, buffer] = erase(7, 1, 3);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(buffer, "a  ");
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"yy", "a", "b", "c", "d", ""}));
  ASSERT_EQ(insert(7, 3, ""), 0);
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"yy", "a", "b", "", "c", "d"}));
  EXPECT_EQ(erase(7, 5, 2).second, "  ");
  EXPECT_EQ(insert(7, 5, "top"), 0);
  // The back-references followed the renumbering: a compaction that moves every text keeps
  // each with its number.
  ASSERT_EQ(write(7, 0, ""), 0);
  EXPECT_EQ(store_info(7).free, empty_free - 3 * 4 - 6);
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"", "a", "b", "", "c", "top"}));
  ASSERT_EQ(write(7, 0, "again"), 0);
  EXPECT_EQ(texts(7, 0, 5), (std::vector<Text>{"again", "a", "b", "", "c", "top"}));
}

TEST_P(Blocks, SortsByColumnAndLength) {
  struct Case {
    std::vector<Text> texts;
    Int direction, start, length;
    std::vector<Text> expected;
  } cases[] = {
      {{"b", "a", "c"}, 1, 1, 0, {"a", "b", "c"}},
      {{"b", "a", "c"}, 2, 1, 0, {"c", "b", "a"}},
      {{"xb", "ya", "zc"}, 1, 2, 1, {"ya", "xb", "zc"}},
      {{"xb", "ya", "zc"}, 2, 2, 1, {"zc", "xb", "ya"}},
      {{"abc", "ab", "a", "abd"}, 1, 0, 0, {"a", "ab", "abc", "abd"}},
      {{"ab", "", "a"}, 1, 1, 0, {"", "a", "ab"}},
      {{"ab", "", "a"}, 2, 1, 0, {"ab", "a", ""}},
      {{"aaaz", "b", "aaay"}, 1, 4, 0, {"b", "aaay", "aaaz"}},  // "b" has nothing at column 4
      {{"qa1", "pb2", "rc0"}, 1, 3, 1, {"rc0", "qa1", "pb2"}},
      {{"\xff", "a", "\x80"}, 1, 1, 0, {"a", "\x80", "\xff"}},
      {{"m"}, 1, 1, 0, {"m"}},
      // Equal over the compared bytes: the shorter text comes first (last, descending).
      {{"ab", "a"}, 1, 1, 1, {"a", "ab"}},
      {{"a", "ab"}, 2, 1, 1, {"ab", "a"}},
      {{"abYY", "abX", "ab"}, 1, 1, 2, {"ab", "abX", "abYY"}},
      {{"zaaa", "ya", "xaa"}, 1, 2, 1, {"ya", "xaa", "zaaa"}},
      {{"ya", "zaaa", "xaa"}, 2, 2, 1, {"zaaa", "xaa", "ya"}},
      {{"qqq", "p", "rr"}, 1, 5, 0, {"p", "rr", "qqq"}},  // nothing at column 5 in any
      {{"d", "c", "b", "a", "e", "c"}, 1, 1, 0, {"a", "b", "c", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.texts.size() << " texts, direction " << c.direction << " start " << c.start
                 << " length " << c.length << " first " << c.texts[0]);
    ASSERT_EQ(set_up(GetParam(), 8, 20000, 20).result, 0);
    ASSERT_EQ(write(8, 0, "zzz"), 0);  // block 0 takes no part
    Int count = Int(c.texts.size());
    for (Int n = 1; n <= count; ++n) ASSERT_EQ(write(8, n, c.texts[std::size_t(n - 1)]), 0);
    ASSERT_EQ(write(8, count + 1, "000"), 0);
    ASSERT_EQ(sort(count, 8, c.direction, c.start, c.length), 0);
    EXPECT_EQ(texts(8, 1, count), c.expected);
    EXPECT_EQ(text_of(8, 0), "zzz");
    EXPECT_EQ(text_of(8, count + 1), "000");
    // The texts did not move; their blocks' back-references did: a compaction over the hole
    // of block 0 must keep every text with its new number.
    ASSERT_EQ(write(8, 0, ""), 0);
    store_info(8);
    std::vector<Text> after = texts(8, 1, count);
    ASSERT_EQ(sort(count, 8, c.direction, c.start, c.length), 0);
    EXPECT_EQ(texts(8, 1, count), after) << "sorting sorted blocks changes nothing here";
    store_ctl(3, 8);
  }
}

TEST_P(Blocks, SortsManyTextsLikeTheModel) {
  // Many equal keys, few distinct ones, and texts shorter than the start column.
  std::mt19937 random(7);
  const Int count = 3000;
  ASSERT_EQ(set_up(GetParam(), 9, 250000, count).result, 0);
  StoreModel model(count + 1, 0);
  for (Int n = 1; n <= count; ++n) {
    Text t(std::size_t(random() % 6), 'a');
    for (char& ch : t) ch = char('a' + random() % 3);
    model.blocks[std::size_t(n)] = t;
    ASSERT_EQ(write(9, n, t), 0);
  }
  struct Order {
    Int direction, start, length;
  } orders[] = {{1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {2, 2, 2}, {1, 1, 1}};
  for (auto o : orders) {
    SCOPED_TRACE(::testing::Message() << o.direction << " " << o.start << " " << o.length);
    ASSERT_EQ(sort(count, 9, o.direction, o.start, o.length), 0);
    std::vector<Text> got = texts(9, 1, count);
    model.sort(std::size_t(count), o.direction == 2, o.start, o.length);
    // What decides the order: the key, then the text's length.
    std::vector<std::pair<Text, std::size_t>> keys_got, keys_want;
    for (Int i = 0; i < count; ++i) {
      const Text& g = got[std::size_t(i)];
      const Text& w = model.blocks[std::size_t(i + 1)];
      keys_got.emplace_back(sort_key(g, o.start, o.length), g.size());
      keys_want.emplace_back(sort_key(w, o.start, o.length), w.size());
    }
    EXPECT_EQ(keys_got, keys_want);
    std::vector<Text> a = got, b(model.blocks.begin() + 1, model.blocks.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    std::copy(got.begin(), got.end(), model.blocks.begin() + 1);
  }
}

// One script of work, checked against the model after every step, on stores of several heaps
// so that texts spread over heaps and compaction walks them.
TEST_P(Blocks, TheSameWorkGivesTheSameReadsInEitherMemory) {
  const Int highest = 400;
  Ctl c = set_up(GetParam(), 10, GetParam() == Medium::Conventional ? 140000 : 9 * 16384, highest);
  ASSERT_EQ(c.result, 0);
  StoreModel model(highest + 1, c.size);
  std::mt19937 random(11);
  auto text = [&](std::size_t length) {
    Text t(length, ' ');
    for (char& ch : t) ch = char(random() % 256);
    return t;
  };
  for (int step = 0; step < 3000; ++step) {
    Int n = Int(random() % (highest + 1));
    unsigned what = random() % 10;
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << what << " block " << n);
    if (what < 6) {
      Text t = text(random() % 400);
      ASSERT_EQ(write(10, n, t), 0);
      model.blocks[std::size_t(n)] = t;
    } else if (what == 6) {
      Text t = text(random() % 100);
      ASSERT_EQ(insert(10, n, t), 0);
      model.insert(std::size_t(n), t);
    } else if (what == 7) {
      auto [result, buffer] = erase(10, n, 30);
      ASSERT_EQ(result, 0);
      model.erase(std::size_t(n));
      Text want = model.blocks[std::size_t(n)].substr(0, 30);
      want.resize(30, ' ');
      ASSERT_EQ(buffer, want);
    } else if (what == 8 && step % 50 == 0) {
      Int count = Int(random() % highest);
      ASSERT_EQ(sort(count, 10), 0);
      model.sort(std::size_t(count), false, 1, 0);  // ties are whole equal texts here
    } else {
      ASSERT_EQ(text_of(10, n), model.blocks[std::size_t(n)]);
    }
    if (step % 500 == 0) {
      ASSERT_EQ(store_info(10).free, model.free());
    }
  }
  for (Int n = 0; n <= highest; ++n) ASSERT_EQ(text_of(10, n), model.blocks[std::size_t(n)]) << n;
  EXPECT_EQ(store_info(10).free, model.free());
}

INSTANTIATE_TEST_SUITE_P(BothMemories, Blocks,
                         ::testing::Values(Medium::Conventional, Medium::Expanded),
                         [](const auto& info) { return medium_name(info.param); });

}  // namespace
