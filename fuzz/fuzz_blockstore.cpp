// Random sequences of block store operations against a model of plain strings: every read
// agrees with the model, every result code is one the store may give, and nothing crashes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qx/call.h"
#include "qx/pc.h"
#include "tests/run/blockstore/scratch_folder.h"
#include "tests/run/blockstore/store_model.h"

namespace {

using qx::Int;
using qx::Long;
using qx::Text;

class Input {
 public:
  // Keeps only the pointer, so the fuzzer's data must outlive the object.
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  // Past the end it gives 0, so a step may draw more bytes than are left without a check. Each
  // pass of the main loop takes at least one real byte, since more() was true, so the loop ends.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Aborts instead of returning, so that libFuzzer records the input as a crash. The two numbers
// mean what the caller gives: result and expected value from expect_result, free space from the
// write checks.
[[noreturn]] void fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "%s (%ld, %ld)\n", what, a, b);
  std::abort();
}

void expect_result(Int got, Int want, const char* what) {
  if (got != want) fail(what, got, want);
}

// Stores whose heap count is known, so that a refused write can be judged.
struct Config {
  Int function;  // 1 conventional, 2 expanded
  Long size;
  Int highest;
  // Used as the factor by which free space may be split up before a refusal counts as wrong.
  int heaps;
};
// In the first and last rows the leading factor of the size is the number of blocks, highest + 1,
// so change both together. The last row comes to 912, less than the longest text make_text builds,
// so refusals do come up.
constexpr Config kConfigs[] = {
    {1, 40 * 5 + 256 + 16 + 2000, 39, 1},
    {1, 100000, 39, 2},
    {2, 2 * 16384, 39, 1},
    {2, 4 * 16384, 39, 3},
    {1, 8 * 5 + 256 + 16 + 600, 7, 1},
};

// Lengths run from 0 to 255 * 4 + 3 = 1023, with an empty text forced when the third byte divides
// by 4. The contents repeat with a period of 1 to 7 characters, so a long text costs few input
// bytes.
Text make_text(Input& in) {
  std::size_t length = std::size_t(in.byte()) * 4 + in.byte() % 4;
  if (in.byte() % 4 == 0) length = 0;
  Text t(length, '\0');
  std::uint8_t a = in.byte(), b = in.byte();
  for (std::size_t i = 0; i < length; ++i) t[i] = char(a + (i % (b % 7 + 1)));
  return t;
}

// Asks twice: a call with an empty buffer gives the full length, then a buffer of just that length
// takes the text. A failure also comes back as an empty text, so only result tells the two apart.
Text read_whole(Int store, Int block, Int& result) {
  Int length = -1;
  Text empty;
  qx::call(80, length, store, block, empty, result);
  if (result != 0 || length <= 0) return {};
  Text buffer(std::size_t(length), '#');
  qx::call(80, length, store, block, buffer, result);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  qx::pc::Settings settings;
  settings.ems_pages = 8;
  settings.drives['C'].folders = {blockstore_test::scratch_folder()};
  qx::pc::reset(settings);

  const Config& config = kConfigs[in.byte() % std::size(kConfigs)];
  Int function = config.function, store = Int(in.byte() % 20), highest = config.highest, result = 0;
  Long store_size = config.size;
  qx::call(78, function, store, store_size, highest, result);
  expect_result(result, 0, "set up");
  blockstore_test::StoreModel model(std::size_t(highest) + 1, store_size);
  const Int capacity = Int(highest + 1);

  while (in.more()) {
    std::uint8_t op = in.byte() % 9;
    Int n = Int(in.byte() % capacity);
    // 99 is none of the codes expected below, so a call that leaves result alone fails its check.
    result = 99;
    switch (op) {
      case 0:
      case 1: {  // write
        Text text = make_text(in);
        qx::call(79, store, n, text, result);
        // The old text goes before the room is counted, as its space is available to the new one.
        // It stays gone if the write is refused: the model then expects an empty block.
        model.blocks[std::size_t(n)].clear();
        std::int64_t room = model.free();
        std::int64_t need = std::int64_t(text.size()) + 3;
        if (result == 10) {
          // With several heaps the room may be split so that no heap can take the text. Beyond
          // heaps * need, at least one must have enough: with 3 heaps and 100 characters, need is
          // 103 and a refusal is wrong only above 309. From 104 to 309 either answer passes.
          if (text.empty() || room > config.heaps * need) fail("refused a write that fits", room);
        } else {
          expect_result(result, 0, "write");
          if (!text.empty() && room <= need) fail("took a write that cannot fit", room);
          model.blocks[std::size_t(n)] = text;
        }
        break;
      }
      case 2: {  // read through a buffer of some length
        Int length = -1;
        Text buffer(in.byte(), '#');
        qx::call(80, length, store, n, buffer, result);
        expect_result(result, 0, "read");
        const Text& want = model.blocks[std::size_t(n)];
        if (buffer.empty()) {
          // An empty buffer asks for the length of the whole text; any other buffer gets the
          // number of characters copied.
          expect_result(length, Int(want.size()), "read length");
        } else {
          std::size_t copied = std::min(want.size(), buffer.size());
          expect_result(length, Int(copied), "read copied");
          // The buffer keeps its size and is filled up with spaces: 5 characters read into 8 give
          // length 5 and 3 spaces.
          Text expected = want.substr(0, copied) + Text(buffer.size() - copied, ' ');
          if (buffer != expected) fail("read text", n);
        }
        break;
      }
      case 3: {  // insert
        Text text = make_text(in);
        qx::call(83, store, n, text, result);
        // The model makes the empty place whatever the result, so a refused insert must still have
        // moved the blocks and left block n empty.
        model.insert(std::size_t(n), {});
        std::int64_t room = model.free();
        if (result == 10) {
          if (text.empty() || room > config.heaps * (std::int64_t(text.size()) + 3))
            fail("refused an insert that fits", room);
        } else {
          expect_result(result, 0, "insert");
          model.blocks[std::size_t(n)] = text;
        }
        break;
      }
      case 4: {  // delete
        Text buffer(in.byte() % 8, '#');
        qx::call(84, store, n, buffer, result);
        expect_result(result, 0, "delete");
        model.erase(std::size_t(n));
        // Taken after the erase, so the buffer must hold the start of the text now at n, not of
        // the deleted one, padded with spaces.
        Text want = model.blocks[std::size_t(n)].substr(0, buffer.size());
        want.resize(buffer.size(), ' ');
        if (buffer != want) fail("delete buffer", n);
        break;
      }
      case 5: {  // sort
        // Sorts blocks 1 to n, so block 0 stays out and n = 0 sorts nothing. The start runs from
        // -1 to 4 and the length from 0 to 4, to include odd key ranges.
        Int count = n, direction = Int(in.byte() % 3), start = Int(in.byte() % 6 - 1);
        Int length = Int(in.byte() % 5);
        qx::call(81, count, store, direction, start, length, result);
        expect_result(result, 0, "sort");
        std::vector<Text> got;
        for (Int i = 1; i <= count; ++i) {
          got.push_back(read_whole(store, i, result));
          expect_result(result, 0, "read after sort");
        }
        model.sort(std::size_t(count), direction == 2, start, length);
        for (Int i = 1; i <= count; ++i) {
          const Text& t1 = got[std::size_t(i - 1)];
          const Text& t2 = model.blocks[std::size_t(i)];
          // Texts with equal keys may come in another order than the model's, so each place is
          // compared by key and length only.
          if (blockstore_test::sort_key(t1, start, length) !=
                  blockstore_test::sort_key(t2, start, length) ||
              t1.size() != t2.size())
            fail("sort order", i);
        }
        // Sorting copies of both sides shows that the same texts are there, whatever their order.
        std::vector<Text> a = got, b(model.blocks.begin() + 1, model.blocks.begin() + count + 1);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) fail("sort lost a text");
        // Takes over the store's own order among equal keys; without this, later reads would
        // differ from the model.
        std::copy(got.begin(), got.end(), model.blocks.begin() + 1);
        break;
      }
      case 6: {  // information, after a full compaction
        Int handle = -1, top = -1, directory = 0, first = 0;
        Long total = -1, free = -1;
        qx::call(82, handle, store, top, total, free, directory, first, result);
        expect_result(result, 0, "info");
        expect_result(top, highest, "info highest");
        if (free != model.free()) fail("info free", free, long(model.free()));
        break;
      }
      case 7: {  // numbers out of range, and emptying the store now and then
        // The first numbers beyond each range: blocks end at capacity - 1 and the stores used here
        // at 19.
        Int bad_block = capacity, bad_store = 20, r2 = 99;
        Text t = "x";
        qx::call(79, store, bad_block, t, result);
        expect_result(result, 8, "block out of range");
        qx::call(79, bad_store, n, t, r2);
        expect_result(r2, 3, "store out of range");
        if (n == 0) {
          Int empty = 7;
          Long unused = 0;
          qx::call(78, empty, store, unused, highest, result);
          expect_result(result, 0, "empty");
          // The store has been emptied but stays set up, so the model starts again with as many
          // blocks, all empty.
          model = blockstore_test::StoreModel(std::size_t(capacity), model.heap_bytes);
        }
        break;
      }
      default: {  // read whole
        Text got = read_whole(store, n, result);
        expect_result(result, 0, "read whole");
        if (got != model.blocks[std::size_t(n)]) fail("read whole", n);
        break;
      }
    }
  }
  // Most steps check only the block they touch, so this pass finds damage done to the others.
  for (Int i = 0; i < capacity; ++i)
    if (read_whole(store, i, result) != model.blocks[std::size_t(i)]) fail("final read", i);
  return 0;
}
