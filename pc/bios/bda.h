// The BIOS data area at 0040:0000: the offsets the BIOS, DOS and the library read.
#pragma once

#include <cstdint>

namespace qx::pc::bda {

inline constexpr std::uint16_t kSegment = 0x0040;
inline constexpr std::uint16_t kEquipment = 0x10;    // word; bits 5-4: 11 mono, 10 colour 80x25
inline constexpr std::uint16_t kShiftFlags1 = 0x17;  // RShift LShift Ctrl Alt Scroll Num Caps Ins
inline constexpr std::uint16_t kShiftFlags2 = 0x18;
inline constexpr std::uint16_t kAltKeypad = 0x19;  // Alt+keypad digits being composed
inline constexpr std::uint16_t kKbdHead = 0x1A;    // word: offset in segment 40h
inline constexpr std::uint16_t kKbdTail = 0x1C;
inline constexpr std::uint16_t kKbdBuffer = 0x1E;  // 16 words, 1Eh..3Dh
inline constexpr std::uint16_t kKbdBufferEnd = 0x3E;
inline constexpr std::uint16_t kVideoMode = 0x49;
inline constexpr std::uint16_t kColumns = 0x4A;      // word
inline constexpr std::uint16_t kPageSize = 0x4C;     // word
inline constexpr std::uint16_t kPageOffset = 0x4E;   // word
inline constexpr std::uint16_t kCursorPos = 0x50;    // 8 words: low = column, high = row
inline constexpr std::uint16_t kCursorShape = 0x60;  // byte 60h end line, 61h start line
inline constexpr std::uint16_t kActivePage = 0x62;
inline constexpr std::uint16_t kCrtcBase = 0x63;        // word: 3D4h colour, 3B4h mono
inline constexpr std::uint16_t kTimerTicks = 0x6C;      // dword since midnight
inline constexpr std::uint16_t kTimerOverflow = 0x70;   // set when the count passes midnight
inline constexpr std::uint16_t kBreakFlag = 0x71;       // bit 7 set by Ctrl+Break
inline constexpr std::uint16_t kKbdBufferStart = 0x80;  // word: 001Eh
inline constexpr std::uint16_t kKbdBufferStop = 0x82;   // word: 003Eh
inline constexpr std::uint16_t kRows = 0x84;            // rows - 1
inline constexpr std::uint16_t kKbdFlags3 = 0x96;       // bit 4: enhanced (101-key) keyboard

inline constexpr std::uint16_t kMonoVideoSegment = 0xB000;
inline constexpr std::uint16_t kColourVideoSegment = 0xB800;
inline constexpr std::uint16_t kStatusPortOffset = 6;  // CRT status port = CRTC base + 6
inline constexpr std::uint8_t kRetraceBit = 0x01;

}  // namespace qx::pc::bda
