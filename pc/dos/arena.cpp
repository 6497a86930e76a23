// The DOS memory arena over emulated conventional memory.
#include "pc/dos/arena.h"

#include <algorithm>
#include <cstring>

#include "pc/memory.h"

namespace qx::pc {

namespace {
constexpr std::uint8_t kMiddle = 'M';
constexpr std::uint8_t kLast = 'Z';
constexpr std::uint32_t kNameOffset = 8;
constexpr std::uint32_t kNameLength = 8;
// The segment is widened before the shift because the address needs more than 16 bits: 9FFFh
// becomes 9FFF0h.
std::uint32_t linear(std::uint16_t segment) {
  return std::uint32_t(segment) << 4;
}
}  // namespace

// Must run before any other call that touches the chain, as it sets memory_, which is kept as a
// pointer and must stay valid. The MCB itself takes one paragraph: from 1000h to A000h the free
// block has 8FFFh. end_segment must lie above first_mcb, or the size wraps.
void Arena::reset(Memory& memory, std::uint16_t first_mcb, std::uint16_t end_segment) {
  memory_ = &memory;
  first_ = first_mcb;
  end_ = end_segment;
  write(Mcb{first_mcb, kLast, kOwnerFree, std::uint16_t(end_segment - first_mcb - 1)});
  set_name(std::uint16_t(first_mcb + 1), "");
}

Arena::Mcb Arena::read(std::uint16_t mcb) const {
  std::uint32_t at = linear(mcb);
  return Mcb{mcb, memory_->read8(at), memory_->read16(at + 1), memory_->read16(at + 3)};
}

// Only the first five bytes are written, so the name at offset 8 survives a change of owner or
// size.
void Arena::write(const Mcb& m) {
  std::uint32_t at = linear(m.segment);
  memory_->write8(at, m.signature);
  memory_->write16(at + 1, m.owner);
  memory_->write16(at + 3, m.size);
}

void Arena::set_owner(std::uint16_t segment, std::uint16_t owner) {
  memory_->write16(linear(std::uint16_t(segment - 1)) + 1, owner);
}

void Arena::set_name(std::uint16_t segment, const std::string& name) {
  std::uint8_t bytes[kNameLength] = {};
  // A name longer than 8 bytes is cut, and one of exactly 8 has no terminating zero.
  std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), kNameLength));
  memory_->write(linear(std::uint16_t(segment - 1)) + kNameOffset, bytes, kNameLength);
}

bool Arena::sound(std::uint32_t at, Mcb& m, std::uint32_t& next) const {
  if (at >= end_) return false;
  m = read(std::uint16_t(at));
  if (m.signature != kMiddle && m.signature != kLast) return false;
  // The sum is kept in 32 bits so that a corrupt size cannot wrap: an MCB at 9000h with size FFFFh
  // gives 19000h, which is rejected, where 16 bits would lead back to 9000h and loop forever.
  next = at + 1 + m.size;
  return next <= end_ && (m.signature != kLast || next == end_);
}

bool Arena::merge_free() {
  Mcb m{}, n{};
  std::uint32_t next = 0, after = 0;
  for (std::uint32_t at = first_;;) {
    if (!sound(at, m, next)) return false;
    if (m.signature == kLast) return true;
    // If the next MCB is not sound nothing is merged here, and the following round of the loop
    // reports the failure when it reaches that MCB.
    if (m.owner == kOwnerFree && sound(next, n, after) && n.owner == kOwnerFree) {
      // The absorbed MCB becomes usable space too: free blocks of 10h and 20h paragraphs make one
      // of 31h. Taking over the signature keeps the 'Z' when the absorbed block was the last.
      m.size = std::uint16_t(m.size + 1 + n.size);
      m.signature = n.signature;
      write(m);
      continue;  // look at the same block again: more free ones may follow
    }
    at = next;
  }
}

// chain_ok tells the two failures apart: true when the whole chain was walked without a match,
// false when it broke on the way. After a match, only the chain up to that block has been checked.
bool Arena::find(std::uint16_t segment, Mcb& out, bool& chain_ok) const {
  chain_ok = false;
  std::uint32_t next = 0;
  for (std::uint32_t at = first_;;) {
    if (!sound(at, out, next)) return false;
    if (at + 1 == segment) return chain_ok = true;
    if (out.signature == kLast) {
      chain_ok = true;
      return false;
    }
    at = next;
  }
}

void Arena::split(Mcb& m, std::uint16_t paragraphs) {
  if (m.size <= paragraphs) return;
  // The rest must take the old signature before m becomes 'M'. Splitting a block at 1000h of size
  // 100h to keep 40h puts the new MCB at 1041h with size BFh, so the end stays at 1101h. One spare
  // paragraph yields a free block of size 0.
  Mcb rest{std::uint16_t(m.segment + 1 + paragraphs), m.signature, kOwnerFree,
           std::uint16_t(m.size - paragraphs - 1)};
  m.signature = kMiddle;
  m.size = paragraphs;
  write(m);
  write(rest);
  set_name(std::uint16_t(rest.segment + 1), "");
}

ArenaResult Arena::allocate(std::uint16_t paragraphs, std::uint16_t owner) {
  if (!merge_free()) return {dos_error::kArenaDestroyed, 0};
  std::uint16_t largest = 0;
  for (std::uint32_t at = first_;;) {
    // merge_free has just checked the whole chain, so this walk reads the MCBs without testing
    // them again.
    Mcb m = read(std::uint16_t(at));
    if (m.owner == kOwnerFree) {
      if (m.size >= paragraphs) {
        split(m, paragraphs);
        // The owner is set after the split and written separately, because split writes nothing
        // when the size already fits exactly.
        m.owner = owner;
        write(m);
        set_name(std::uint16_t(m.segment + 1), "");
        return {0, std::uint16_t(m.segment + 1)};
      }
      largest = std::max(largest, m.size);
    }
    if (m.signature == kLast) break;
    at += 1 + m.size;
  }
  return {dos_error::kInsufficientMemory, largest};
}

ArenaResult Arena::free(std::uint16_t segment) {
  Mcb m{};
  bool chain_ok = false;
  if (!find(segment, m, chain_ok))
    return {chain_ok ? dos_error::kInvalidBlock : dos_error::kArenaDestroyed, 0};
  // Neighbouring free blocks are not joined here; the next allocate, resize or largest_free does
  // that.
  m.owner = kOwnerFree;
  write(m);
  return {};
}

ArenaResult Arena::resize(std::uint16_t segment, std::uint16_t paragraphs) {
  if (!merge_free()) return {dos_error::kArenaDestroyed, 0};
  Mcb m{};
  bool chain_ok = false;
  if (!find(segment, m, chain_ok))
    return {chain_ok ? dos_error::kInvalidBlock : dos_error::kArenaDestroyed, 0};
  if (paragraphs <= m.size) {
    split(m, paragraphs);
    return {};
  }
  // After the merge, at most one free block follows.
  std::uint32_t available = m.size;
  Mcb next{};
  bool next_free = false;
  if (m.signature == kMiddle) {
    next = read(std::uint16_t(m.segment + 1 + m.size));
    if (next.owner == kOwnerFree) {
      next_free = true;
      available += 1 + next.size;
    }
  }
  if (next_free) {
    // The block takes the free space before the request is tested, so a failed grow keeps it: size
    // 20h with 10h free behind becomes 31h, and a request for 40h then reports 31h. When the
    // request can be met, the split below gives the surplus back.
    m.size = std::uint16_t(available);
    m.signature = next.signature;
    write(m);
  }
  if (paragraphs > available) return {dos_error::kInsufficientMemory, std::uint16_t(available)};
  split(m, paragraphs);
  return {};
}

// Although it only answers a question, this rewrites MCBs by merging. A result of 0 can also mean
// that no block is free.
std::uint16_t Arena::largest_free() {
  if (!merge_free()) return 0;
  std::uint16_t largest = 0;
  for (std::uint32_t at = first_;;) {
    Mcb m = read(std::uint16_t(at));
    if (m.owner == kOwnerFree) largest = std::max(largest, m.size);
    if (m.signature == kLast) return largest;
    at += 1 + m.size;
  }
}

}  // namespace qx::pc
