// The store's bytes after long runs of random work: every heap parses from its header to its
// free tail, every live block and its directory entry name each other, and every write lands
// where the heap headers in memory say it must (the first heap whose free tail is large enough,
// else the first one that compaction makes large enough), so the store's own idea of each
// heap's free bytes and holes never strays from its headers.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "store_model.h"

namespace {

using namespace blockstore_test;

// Reads a little-endian 16-bit value; at + 1 must lie inside b.
unsigned word(const std::vector<std::uint8_t>& b, unsigned at) {
  return b[at] | b[at + 1] << 8;
}

// A store's directory and heaps as a program reads them: conventional memory by segment,
// expanded memory by mapping each page into physical page 3.
class Image {
 public:
  // An entry with offset 0 holds no text. Otherwise offset points at the text itself, three bytes
  // past the start of its block, so the first text of a heap has offset 13.
  struct Entry {
    unsigned heap = 0, offset = 0, length = 0;
  };
  struct Heap {
    // The logical page number in expanded memory; in conventional memory the heap's place along
    // the links, counted from 1.
    unsigned id = 0;  // as a directory entry names it
    unsigned size = 0, free = 0;
    bool holes = false;
    unsigned live_bytes = 0;  // of live blocks with their headers
  };

  // The directory has to come first, because read_heaps checks each live block against entries_. A
  // failed ASSERT in read_heaps leaves only that method, so the object can come out with heaps
  // missing; the test therefore asks HasFatalFailure after building the image that opens each
  // step.
  Image(Medium medium, const Info& info, unsigned capacity)
      : medium_(medium), info_(info), capacity_(capacity) {
    read_directory();
    read_heaps();
  }

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Heap>& heaps() const { return heaps_; }
  unsigned free() const {
    unsigned total = 0;
    for (const Heap& h : heaps_) total += h.free;
    return total;
  }

 private:
  // For conventional memory, where is a segment; for expanded memory it is a logical page, and
  // count may not pass the 16384 bytes of the window at EC00. The mapping of physical page 3 is
  // left changed afterwards.
  std::vector<std::uint8_t> bytes(std::uint16_t where, unsigned count) {
    std::vector<std::uint8_t> out(count);
    std::uint16_t segment = where;
    if (medium_ == Medium::Expanded) {
      qx::pc::Registers r;
      r.ax = 0x4403;
      r.bx = where;
      r.dx = std::uint16_t(info_.handle);
      qx::pc::interrupt(0x67, r);
      EXPECT_EQ(r.ah(), 0) << "page " << where;
      segment = 0xEC00;
    }
    qx::pc::read_block(segment, 0, out.data(), count);
    return out;
  }

  void read_directory() {
    std::vector<std::uint8_t> dir;
    if (medium_ == Medium::Conventional) {
      dir = bytes(std::uint16_t(info_.directory), capacity_ * 5);
    } else {
      // Whole pages are joined before parsing because an entry can straddle two of them: entry
      // 3276 starts at byte 16380 and its last byte is on the next page. For 6601 entries, 33005
      // bytes, the loop reads three pages.
      for (std::uint16_t page = 0; dir.size() < capacity_ * 5; ++page) {
        std::vector<std::uint8_t> p = bytes(page, 16384);
        dir.insert(dir.end(), p.begin(), p.end());
      }
    }
    for (unsigned n = 0; n < capacity_; ++n)
      entries_.push_back({dir[n * 5], word(dir, n * 5 + 1), word(dir, n * 5 + 3)});
  }

  // Walks the heaps along their links and each heap's blocks from offset 10 to its free tail.
  void read_heaps() {
    std::vector<unsigned> named(capacity_, 0);
    unsigned live = 0;
    std::uint16_t previous = 0;
    for (std::uint16_t at = std::uint16_t(info_.first_heap); at != 0;) {
      ASSERT_LT(heaps_.size(), 256u) << "the heap links go round";
      // A conventional heap can be shorter than the 65535 bytes read, so the tail of b may belong
      // to something else; the walk stays below end for that reason.
      std::vector<std::uint8_t> b = bytes(at, medium_ == Medium::Expanded ? 16384 : 65535);
      Heap h;
      h.id = medium_ == Medium::Expanded ? at : unsigned(heaps_.size() + 1);
      h.size = word(b, 0);
      h.free = word(b, 2);
      h.holes = b[8] != 0;
      EXPECT_EQ(word(b, 6), previous) << "heap " << h.id;
      // Guards the unsigned subtraction below: end can then be neither negative nor inside the
      // ten-byte header.
      ASSERT_LE(h.free + 10, h.size) << "heap " << h.id;
      bool hole_seen = false;
      unsigned end = h.size - h.free, pos = 10;
      while (pos < end) {
        ASSERT_LE(pos + 3, end) << "heap " << h.id << " block at " << pos;
        // The word after the marker byte has two meanings: in a hole it is the length of the dead
        // text, in a live block the byte offset of its directory entry, so block 7 stores 35.
        unsigned field = word(b, pos + 1), length;
        if (b[pos] == 1) {
          hole_seen = true;
          length = field;
        } else {
          ASSERT_EQ(b[pos], 0) << "heap " << h.id << " block at " << pos;
          unsigned n = field / 5;
          ASSERT_TRUE(field % 5 == 0 && n < capacity_) << "heap " << h.id << " at " << pos;
          const Entry& e = entries_[n];
          ASSERT_EQ(e.heap, h.id) << "block " << n;
          ASSERT_EQ(e.offset, pos + 3) << "block " << n;
          length = e.length;
          ++named[n];
          ++live;
          h.live_bytes += length + 3;
        }
        // A corrupt length can carry pos past end; the loop then stops and the comparison below
        // reports it.
        pos += 3 + length;
      }
      EXPECT_EQ(pos, end) << "heap " << h.id;
      // Checked in one direction only: a flag that is set while the walk finds no hole is
      // accepted.
      EXPECT_TRUE(h.holes || !hole_seen) << "heap " << h.id << " has holes but no flag";
      heaps_.push_back(h);
      previous = at;
      at = std::uint16_t(word(b, 4));
    }
    unsigned stored = 0;
    for (unsigned n = 0; n < capacity_; ++n)
      if (entries_[n].offset != 0) {
        // With the match made during the walk, this ties both sides together: a stored entry that
        // no block names, or that two blocks name, fails here.
        ++stored;
        EXPECT_EQ(named[n], 1u) << "block " << n << " is named by " << named[n] << " blocks";
      }
    EXPECT_EQ(stored, live);
  }

  Medium medium_;
  Info info_;
  unsigned capacity_;
  std::vector<Entry> entries_;
  std::vector<Heap> heaps_;
};

// Where a write of length bytes into block n lands, as the bytes in memory decide: the entry
// it gets, or none when the store is full.
std::optional<Image::Entry> expected_place(const Image& image, unsigned n, unsigned length) {
  // Works on a copy, so the old text can be turned into a hole before the search, as a write does
  // even when it is then refused.
  std::vector<Image::Heap> heaps = image.heaps();
  const Image::Entry& old = image.entries()[n];
  if (old.offset != 0)
    for (Image::Heap& h : heaps)
      if (h.id == old.heap) {
        // Only the hole flag and live_bytes change, not free: the old text's room counts for the
        // search after compaction, but not for the free tail.
        h.holes = true;
        h.live_bytes -= old.length + 3;
      }
  if (length == 0) return Image::Entry{};
  // The comparison is strict, so one byte stays unused. An empty expanded heap has 16373 free
  // bytes: a text of 16369 needs 16372 and fits, one of 16370 needs 16373 and does not.
  for (const Image::Heap& h : heaps)
    if (h.free > length + 3) return Image::Entry{h.id, h.size - h.free + 3, length};
  // Compaction packs the live blocks from offset 10, so the tail becomes size - 10 - live_bytes
  // and the new text starts three bytes after the packed blocks.
  for (const Image::Heap& h : heaps)
    if (h.holes && h.size - 10 - h.live_bytes > length + 3)
      return Image::Entry{h.id, 10 + h.live_bytes + 3, length};
  return std::nullopt;
}

struct Config {
  Medium medium;
  Long size;
  Int highest;
  unsigned longest;  // text length
};

class Heaps : public StoreTest, public ::testing::WithParamInterface<Config> {};

TEST_P(Heaps, WritesLandWhereTheHeadersSayAndTheHeapsStaySound) {
  const Config& c = GetParam();
  const unsigned capacity = unsigned(c.highest) + 1;
  Ctl set = set_up(c.medium, 2, c.size, c.highest);
  ASSERT_EQ(set.result, 0);
  // Read once and used for every image, which holds because the store is never set up again here;
  // function 7 empties it where it is.
  Info info = store_info(2);
  StoreModel model(capacity, set.size);
  // Seeded from the configuration, so a failing step comes back on the next run.
  std::mt19937 random(unsigned(c.size));
  auto text = [&] {
    Text t(random() % (c.longest + 1), ' ');
    for (char& ch : t) ch = char(random() % 256);
    return t;
  };
  int refused = 0, compacted = 0;
  for (int step = 0; step < 1500; ++step) {
    unsigned n = random() % capacity;
    // The value 20 lies outside random() % 20, so the emptying branch runs at step 750 and at no
    // other.
    unsigned what = step == 750 ? 20 : random() % 20;  // emptied once, halfway
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << what << " block " << n);
    Image before(c.medium, info, capacity);
    if (::testing::Test::HasFatalFailure()) return;
    if (what < 12) {
      Text t = text();
      std::optional<Image::Entry> want = expected_place(before, n, unsigned(t.size()));
      ASSERT_EQ(write(2, Int(n), t), want ? 0 : 10);
      Image after(c.medium, info, capacity);
      const Image::Entry& got = after.entries()[n];
      Image::Entry empty;
      // A refused write must leave an all-zero entry, since the block's old text is already gone.
      const Image::Entry& w = want ? *want : empty;
      ASSERT_EQ(got.heap, w.heap);
      ASSERT_EQ(got.offset, w.offset);
      ASSERT_EQ(got.length, w.length);
      refused += !want;
      // A write into a free tail lowers the total by exactly t.size() + 3: with 100 bytes free, a
      // text of 50 leaves 47. Any larger total means that holes were reclaimed.
      compacted += want && w.offset != 0 && after.free() + t.size() + 3 > before.free();
      model.blocks[n] = want ? t : Text();
    } else if (what < 14) {
      Text t = text();
      Int result = insert(2, Int(n), t);
      ASSERT_TRUE(result == 0 || result == 10);
      // A refused insert still renumbers the blocks; only the new one stays empty.
      model.insert(n, result == 0 ? t : Text());
    } else if (what < 16) {
      ASSERT_EQ(erase(2, Int(n)).first, 0);
      model.erase(n);
    } else if (what == 16) {
      Int count = Int(random() % capacity), length = Int(random() % 3);
      ASSERT_EQ(sort(count, 2, 1, 1, length), 0);
      // The resulting order is not judged here; the model takes it over from the store so that
      // later steps compare against the right texts.
      for (Int b = 1; b <= count; ++b) model.blocks[std::size_t(b)] = text_of(2, b);
    } else if (what == 17 && step % 4 == 0) {
      // STORE_INFO compacts before it counts, which is why no heap may carry its hole flag
      // afterwards.
      Info now = store_info(2);
      ASSERT_EQ(now.free, model.free());
      Image after(c.medium, info, capacity);
      EXPECT_EQ(after.free(), unsigned(now.free));
      for (const Image::Heap& h : after.heaps()) EXPECT_FALSE(h.holes) << "heap " << h.id;
    } else if (what == 20) {
      ASSERT_EQ(store_ctl(7, 2).result, 0);
      model = StoreModel(capacity, set.size);
    } else {
      ASSERT_EQ(text_of(2, Int(n)), model.blocks[n]);
    }
  }
  Image end(c.medium, info, capacity);
  for (unsigned n = 0; n < capacity; ++n) ASSERT_EQ(text_of(2, Int(n)), model.blocks[n]) << n;
  EXPECT_GT(compacted, 0) << "the work never needed a compaction";
  // Only the configurations with texts of 1000 bytes and more have to run out of room.
  EXPECT_TRUE(c.longest < 1000 || refused > 0) << "the work never filled the store";
}

INSTANTIATE_TEST_SUITE_P(Stores, Heaps,
                         ::testing::Values(Config{Medium::Conventional, 140000, 400, 900},
                                           Config{Medium::Conventional, 80 * 5 + 256 + 16 + 9000,
                                                  79, 1500},
                                           Config{Medium::Expanded, 9 * 16384, 400, 900},
                                           Config{Medium::Expanded, 3 * 16384, 79, 3000},
                                           // A directory of three pages.
                                           Config{Medium::Expanded, 8 * 16384, 6600, 900}),
                         [](const auto& info) {
                           // The sizes keep the names distinct, as GoogleTest requires of a
                           // suite's parameters.
                           return std::string(medium_name(info.param.medium)) +
                                  std::to_string(info.param.size);
                         });

}  // namespace
