// The attribute slots of the package's two colour lists, as a program of the package fills
// them at start-up once it knows the display: the colour list's values on a colour adapter,
// the monochrome list's otherwise (the same values the installer's lists give).
#pragma once

#include "qx/shared.h"

namespace tools {

inline void fill_attribute_slots(qx::Shared& s, bool colour) {
  struct Slot {
    qx::Int qx::Shared::*slot;
    qx::Int colour, mono;
  };
  static constexpr Slot kSlots[] = {
      {&qx::Shared::ATTR_NORMAL, 23, 7},        {&qx::Shared::ATTR_INVERSE, 112, 112},
      {&qx::Shared::ATTR_BRIGHT, 31, 15},       {&qx::Shared::ATTR_FIELD, 23, 7},
      {&qx::Shared::ATTR_FIELD_EDIT, 112, 112}, {&qx::Shared::ATTR_FIELD_DONE, 31, 15},
      {&qx::Shared::ATTR_BOX, 48, 7},           {&qx::Shared::ATTR_BOX_KEY, 15, 112},
      {&qx::Shared::ATTR_BOX_HIGH, 63, 15},     {&qx::Shared::ATTR_AUX_A, 33, 112},
      {&qx::Shared::ATTR_AUX_B, 113, 112},      {&qx::Shared::ATTR_AUX_C, 49, 112},
      {&qx::Shared::ATTR_STATUS, 28, 15},       {&qx::Shared::ATTR_MESSAGE, 110, 112},
      {&qx::Shared::ATTR_MESSAGE_ALT, 79, 112}, {&qx::Shared::ATTR_BLINK, 191, 143},
  };
  s.COLOUR_DISPLAY = colour ? 1 : 0;
  for (const Slot& a : kSlots) s.*a.slot = colour ? a.colour : a.mono;
}

}  // namespace tools
