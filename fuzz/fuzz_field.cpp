// The field description from arbitrary texts: the options (with any mask) and the layout are
// read without a crash, masks that do not fit are refused whole, and the element list and the
// segment table hold exactly what the texts describe. Then the editor itself takes the same
// texts with a value and a run of arbitrary keys, and hands back a value that fits the field.
//
// Input: options NUL layout NUL value NUL keys, the keys as (low byte, high byte, shift) triples.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "qx/pc.h"
#include "qx/routines/field.h"
#include "qx/shared.h"
#include "run/KB/field_description.h"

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

// Feeds the keys one at a time; when they run out the run ends (NoMoreKeys).
class KeyFeed : public qx::pc::Console {
 public:
  std::string keys;
  std::size_t next = 0;
  void idle(qx::pc::Machine& m, int) override {
    if (!feed(m)) throw qx::pc::NoMoreKeys();
  }
  bool wait_for_key(qx::pc::Machine& m) override { return feed(m); }
  void tone(qx::pc::Machine&, double, double) override {}
  void status(qx::pc::Machine&, const char*) override {}

 private:
  bool feed(qx::pc::Machine& m) {
    if (!m.keyboard.buffer_empty(m)) return true;
    if (next + 3 > keys.size()) return false;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(keys[next + i]); };
    std::uint16_t word = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
    std::uint8_t shift = byte(2);
    next += 3;
    if (word == 0) word = 0x011B;  // Ctrl+Break would empty the buffer: an Esc instead
    m.keyboard.push_key(m, word, shift);
    return true;
  }
};

void fill_keys() {
  qx::Shared& s = qx::shared();
  s.KEY_ESC = "\x1B";
  s.KEY_ENTER = "\r";
  s.KEY_BACKSPACE = "\b";
  const std::pair<qx::Text qx::Shared::*, int> scans[] = {
      {&qx::Shared::KEY_INS, 82},        {&qx::Shared::KEY_DEL, 83},
      {&qx::Shared::KEY_UP, 72},         {&qx::Shared::KEY_DOWN, 80},
      {&qx::Shared::KEY_LEFT, 75},       {&qx::Shared::KEY_RIGHT, 77},
      {&qx::Shared::KEY_HOME, 71},       {&qx::Shared::KEY_END, 79},
      {&qx::Shared::KEY_CTRL_LEFT, 115}, {&qx::Shared::KEY_CTRL_RIGHT, 116}};
  for (auto [member, scan] : scans) s.*member = qx::Text{'\0', static_cast<char>(scan)};
  s.SPACE_CHAR = " ";
  s.ATTR_INVERSE = 0x70;
  s.ATTR_BRIGHT = 0x0F;
}

// The editor with the texts and keys: whatever happens, the value handed back fits the field.
void edit(const std::string& options, const std::string& layout, const std::string& value,
          const std::string& keys) {
  auto feed = std::make_unique<KeyFeed>();
  feed->keys = keys;
  qx::pc::machine().set_console(std::move(feed));
  qx::pc::reset();
  fill_sets();
  fill_keys();
  qx::kb::FieldSpec spec;
  qx::Text v = value, lay = layout, opts = options, exits = "\r";
  qx::Int position = static_cast<qx::Int>(value.size() % 7);
  try {
    qx::Text o = options, l = layout;
    qx::kb::process_options(o, spec);
    qx::kb::process_layout(l, spec);
  } catch (const qx::RuntimeError&) {
  }
  try {
    qx::EDIT_FIELD(v, lay, opts, exits, position);
    std::size_t room = spec.mask ? std::size_t(spec.input_count) : std::size_t(spec.total);
    check(v.size() <= room);
    check(position >= 1 || (spec.mask && position >= 0));
  } catch (const qx::RuntimeError& e) {
    check(e.number() == qx::err::kSubscriptOutOfRange || e.number() == qx::err::kOverflow ||
          e.number() == qx::err::kIllegalFunctionCall);
  } catch (const qx::pc::NoMoreKeys&) {
  }
  qx::pc::machine().set_console(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (fill_sets(), true);
  (void)ready;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string part[4];
  for (int i = 0, at = 0; i < 4; ++i) {
    std::size_t cut = i == 3 ? std::string::npos : input.find('\0', std::size_t(at));
    if (std::size_t(at) <= input.size())
      part[i] = input.substr(std::size_t(at), cut - std::size_t(at));
    if (cut == std::string::npos) break;
    at = int(cut + 1);
  }
  std::string options = part[0];
  std::string layout = part[1].empty() ? std::string("(1,1,10)") : part[1];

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

  edit(options, layout, part[2], part[3]);
  return 0;
}
