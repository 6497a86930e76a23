// The equipment word and memory size, and the two services that report them.
#include "pc/bios/equipment.h"

#include "pc/bios/bda.h"
#include "pc/machine.h"

namespace qx::pc {

namespace {
// Equipment word: bit 0 diskette drives present, bits 7-6 their number - 1, bits 5-4 the
// initial video mode (10b colour 80x25, 11b monochrome 80x25).
constexpr std::uint16_t kEquipDiskettes = 0x0001;
constexpr std::uint16_t kEquipSecondDiskette = 0x0040;
constexpr std::uint16_t kEquipColour80 = 0x0020;
constexpr std::uint16_t kEquipMono80 = 0x0030;
constexpr std::uint16_t kMemorySize = 0x13;  // word, KB
}  // namespace

void install_equipment(Machine& m, const Settings& s) {
  std::uint16_t equipment =
      kEquipDiskettes | (s.adapter == Adapter::Monochrome ? kEquipMono80 : kEquipColour80);
  auto b = s.drives.find('B');
  if (b != s.drives.end() && b->second.diskette) equipment |= kEquipSecondDiskette;
  m.memory.write16(bda::kSegment, bda::kEquipment, equipment);
  m.memory.write16(bda::kSegment, kMemorySize, kConventionalMemoryKb);

  FarPtr list = m.allocate_rom_entry(16);
  m.install_native(list,
                   [&m](Registers& r) { r.ax = m.memory.read16(bda::kSegment, bda::kEquipment); });
  m.set_vector(0x11, list);
  FarPtr size = m.allocate_rom_entry(16);
  m.install_native(size,
                   [&m](Registers& r) { r.ax = m.memory.read16(bda::kSegment, kMemorySize); });
  m.set_vector(0x12, size);
}

}  // namespace qx::pc
