// The display: the adapter found at start-up, the switches, the two colour lists and the
// display-type question.
#include <array>
#include <cctype>

#include "ins/QX_INS/dos_env.h"
#include "ins/QX_INS/routines.h"
#include "ins/QX_INS/screen.h"
#include "ins/QX_INS/steps.h"
#include "qx/pc.h"

namespace ins {

namespace {

using List = std::array<Int, 38>;

// Entry n of the lists sits at index n - 1. Each is a text attribute byte: foreground in the low
// four bits, background in the next three, blink in the top bit.
constexpr List kColourList = {16,  17,  18,  19,  20,  21,  22, 23,  24, 25,  26,  27, 28,
                              29,  30,  31,  79,  113, 33,  49, 124, 95, 126, 112, 31, 137,
                              138, 139, 156, 127, 142, 143, 48, 63,  15, 111, 191, 110};
constexpr List kMonochromeList = {7,   7,   7,   7,   7,   7,   7,   7,   15,  15,  15,  15,  15,
                                  15,  15,  15,  112, 112, 112, 112, 112, 112, 112, 112, 143, 143,
                                  143, 143, 143, 143, 143, 143, 7,   15,  112, 112, 143, 112};

// Which entry of the list each attribute slot takes.
constexpr std::pair<Int qx::Shared::*, int> kSlots[] = {
    {&qx::Shared::ATTR_NORMAL, 8},       {&qx::Shared::ATTR_INVERSE, 24},
    {&qx::Shared::ATTR_BRIGHT, 16},      {&qx::Shared::ATTR_FIELD, 8},
    {&qx::Shared::ATTR_FIELD_EDIT, 24},  {&qx::Shared::ATTR_FIELD_DONE, 16},
    {&qx::Shared::ATTR_BOX, 33},         {&qx::Shared::ATTR_BOX_KEY, 35},
    {&qx::Shared::ATTR_BOX_HIGH, 34},    {&qx::Shared::ATTR_AUX_A, 19},
    {&qx::Shared::ATTR_AUX_B, 18},       {&qx::Shared::ATTR_AUX_C, 20},
    {&qx::Shared::ATTR_STATUS, 13},      {&qx::Shared::ATTR_MESSAGE, 38},
    {&qx::Shared::ATTR_MESSAGE_ALT, 17}, {&qx::Shared::ATTR_BLINK, 37},
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Fills the table before the slots, because the slots read their values from it. ATTR_BOX takes
// entry 33, so it becomes 48 in colour and 7 in monochrome.
void apply_colour_list(InstallState& s, bool colour) {
  const List& list = colour ? kColourList : kMonochromeList;
  qx::Shared& v = shared();
  for (int i = 1; i <= 38; ++i) v.COLOUR_TABLE[i] = list[std::size_t(i - 1)];
  for (auto [slot, entry] : kSlots) v.*slot = v.COLOUR_TABLE[entry];
  // Entry 8 also sets the current colours: 23 gives foreground 7 on background 1, and the
  // monochrome 7 gives 7 on 0. The mask 112 leaves the blink bit out.
  set_colours(v.COLOUR_TABLE[8] & 15, (v.COLOUR_TABLE[8] & 112) / 16);
  s.colour_list = colour;
}

// The adapter gives the defaults, and a switch then overrides the list and display_switch only.
// COLOUR_DISPLAY keeps what was detected, so run_display_type still asks on a colour adapter
// started with /B.
void set_up_display(InstallState& s) {
  // The BIOS equipment byte: bits 4 and 5 both set mean a monochrome adapter.
  const bool monochrome = (qx::pc::peek8(0x0000, 0x0410) & 0x30) == 0x30;
  qx::Shared& v = shared();
  v.COLOUR_DISPLAY = monochrome ? 0 : 1;
  s.display_switch = monochrome ? "/B" : "/C";
  lib::set_video(monochrome ? Int(0xB000) : -1);
  const std::string switches =
      upper(dos_command_tail()) + upper(dos_variable("QX_INS").value_or(""));
  bool colour = !monochrome;
  // /C is tested first, so it wins when both switches are given, in whichever order or place.
  if (switches.find("/C") != std::string::npos) {
    colour = true;
    s.display_switch = "/C";
  } else if (switches.find("/B") != std::string::npos) {
    colour = false;
    s.display_switch = "/B";
  }
  apply_colour_list(s, colour);
}

void run_display_type(InstallState& s) {
  if (shared().COLOUR_DISPLAY != 1) {
    s.step = 3;
    return;
  }
  clear_screen();
  hide_cursor();
  header_band();
  apply_colour_list(s, false);  // the question itself in monochrome colours
  const Text question = " Do you have a color or monochrome monitor ? ";
  // The question has 45 characters, so left is 40 - 22 - 5 = 13 and right is 45 + 13 + 8 = 66.
  const int left = 40 - int(question.size()) / 2 - 5, right = int(question.size()) + left + 8;
  const int answer = box_question(" DISPLAY TYPE ", 10, left, 14, right, {question},
                                  {"Monochrome", "Color     "}, "MC", 2);
  if (answer == 1) {
    s.display_switch = "/B";
    s.step = 3;
  } else if (answer == 2) {
    s.display_switch = "/C";
    // The monochrome list was loaded for the question, so the colours must be put back here; after
    // answer 1 it simply stays.
    apply_colour_list(s, true);
    s.step = 3;
  } else {
    if (abandon_on_ctrl_escape(s)) return;
    apply_colour_list(s, true);
    s.step = 1;
  }
}

}  // namespace ins
