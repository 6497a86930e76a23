// The field description from arbitrary texts: the options (with any mask) and the layout are
// read without a crash, masks that do not fit are refused whole, and the element list and the
// segment table hold exactly what the texts describe.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qx/routines/field.h"
#include "qx/shared.h"
#include "run/KB/field_spec.h"

namespace {

void fill_sets() {
  qx::Shared& s = qx::shared();
  s.SET_ASCII.clear();
  for (int c = 32; c <= 127; ++c) s.SET_ASCII += char(c);
  s.SET_XASCII.clear();
  for (int c = 128; c <= 254; ++c) s.SET_XASCII += char(c);
  s.SET_XASCII += s.SET_ASCII;
  s.SET_ALPHA = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  s.SET_NUMER = "0123456789+-.,";
  s.SET_ALPNUM = s.SET_ALPHA + s.SET_NUMER;
  s.SET_FILES = s.SET_ALPNUM + "$&#@!%'`()_{}/\\:";
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (fill_sets(), true);
  (void)ready;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  std::string options = input.substr(0, cut);
  std::string layout = cut == std::string::npos ? std::string("(1,1,10)") : input.substr(cut + 1);

  qx::kb::FieldSpec spec;
  std::string opts = options;
  try {
    qx::kb::process_options(opts, spec);
    check(spec.next_index >= 1 && spec.next_index <= qx::kb::kElementSlots);
    for (long i = spec.next_index; i <= qx::kb::kElementSlots; ++i) check(spec.elements[i].empty());
    check(spec.input_count < spec.next_index);
  } catch (const qx::RuntimeError& e) {
    check(e.number() == qx::err::kSubscriptOutOfRange);
    check(opts == options);
  }

  // PARSE_MASK into a short list: either the mask fits, or nothing is written.
  qx::Array<qx::Text> list(1, 8);
  for (auto& e : list) e = "\x01";
  qx::Int inputs = -7, next = -7;
  try {
    qx::PARSE_MASK(options, list, inputs, next);
    check(next >= 1 && next <= 9);
    for (long i = next; i <= 8; ++i) check(list[i] == "\x01");
  } catch (const qx::RuntimeError& e) {
    check(e.number() == qx::err::kSubscriptOutOfRange);
    check(inputs == -7 && next == -7);
    for (auto& e2 : list) check(e2 == "\x01");
  }

  std::string lay = layout;
  try {
    qx::kb::process_layout(lay, spec);
    std::size_t commas = std::count(lay.begin(), lay.end(), ',');
    check(spec.segments.size() == std::max<std::size_t>(1, commas / 3));
    long sum = 0, end = 0;
    for (const auto& seg : spec.segments) {
      sum += seg.length;
      check(seg.end == end + seg.length);
      end = seg.end;
    }
    check(sum == spec.total);
  } catch (const qx::RuntimeError& e) {
    check(e.number() == qx::err::kOverflow);
    check(lay == layout);
  }
  return 0;
}
