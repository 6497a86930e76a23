// The emulated PC as programs, tests and acceptance tests drive it: one machine per process,
// reset to a fresh one (a new program run) with given settings; memory by segment:offset,
// interrupts with registers, the keyboard buffer, the screen, the clock, the speaker, the drives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx::pc {

enum class Adapter { Colour, Monochrome };

// A drive letter's host folders: one for a fixed disk, a list of diskettes for a diskette drive
// (the first is in the drive; a console chord or a key-script command swaps to the next).
struct DriveSpec {
  std::vector<std::string> folders;
  bool diskette = false;
  // The most bytes the files of the drive may hold together, as a small disk would; 0 leaves
  // the host's free space. Writes beyond it are short (disk full) and 36h reports it.
  std::uint64_t size_limit_bytes = 0;
};

// How hard the record manager makes each commit stick (docs/RECMAN.md).
enum class RecordSync { Full, Normal, Off };

struct Settings {
  Adapter adapter = Adapter::Colour;
  bool enhanced_keyboard = true;
  std::map<char, DriveSpec> drives;  // upper-case letter to host folders
  char default_drive = 'C';
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  bool file_sharing = true;           // sharing modes enforced, as with file sharing loaded
  std::uint16_t ems_pages = 0;        // 16 KB pages of expanded memory; 0 = no manager
  bool record_manager = false;        // the record manager resident on int 7Bh
  bool multi_user = false;            // its multi-user path on int 2Fh AB
  RecordSync record_sync = RecordSync::Full;  // power-loss safe by default
  std::uint16_t record_lock_wait_seconds = 30;  // how long its waiting lock requests wait
  // The server that keeps the record-manager files of some drives for stations on several
  // machines: a libpq connection string or URI without a password ("" = none), and the
  // letters of those drives (docs/RECMAN.md, "Several stations").
  std::string record_server;
  std::string record_server_drives;
  bool companion = false;             // the resident companion on int 08h
  std::uint16_t companion_bytes = 0;  // memory the companion lends
  bool virtual_clock = true;          // false: time of day from the host clock
  double start_seconds = 0;           // virtual clock: seconds since midnight at reset
  std::string dos_path;               // the DOS PATH variable, e.g. "C:\\QX;A:\\"
  std::string command_tail;           // as typed after the program name
  std::vector<std::pair<std::string, std::string>> environment;  // more DOS variables
};

// Reads the settings of a program run from the host environment (QX_ADAPTER, QX_DRIVE_A ...,
// see docs/SETTINGS.md) on top of the given defaults. Throws std::invalid_argument with a
// message naming the variable for a value it cannot use.
Settings settings_from_environment(Settings defaults = {});

// One warning for each QX_ variable of the host environment that nothing of the package reads
// (a typo such as QX_EMS_PAGE), naming it and the nearest known name.
std::vector<std::string> settings_warnings();

// A fresh machine with the given settings: memory cleared, BIOS data area and DOS set up,
// resident programs installed, and every library module's state back to its start.
void reset(const Settings& settings = {});
const Settings& settings();

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint32_t linear() const { return ((std::uint32_t(segment) << 4) + offset) & 0xFFFFF; }
  bool operator==(const FarPtr&) const = default;
};

// The register file of an interrupt or far call.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool cf = false;  // carry: the error flag of DOS and many BIOS services
  bool zf = false;  // zero: "no key" of the keyboard peek

  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t bl() const { return bx & 0xFF; }
  std::uint8_t bh() const { return bx >> 8; }
  std::uint8_t cl() const { return cx & 0xFF; }
  std::uint8_t ch() const { return cx >> 8; }
  std::uint8_t dl() const { return dx & 0xFF; }
  std::uint8_t dh() const { return dx >> 8; }
  void set_al(std::uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(std::uint8_t v) { ax = (ax & 0x00FF) | (std::uint16_t(v) << 8); }
  void set_bl(std::uint8_t v) { bx = (bx & 0xFF00) | v; }
  void set_bh(std::uint8_t v) { bx = (bx & 0x00FF) | (std::uint16_t(v) << 8); }
  void set_cl(std::uint8_t v) { cx = (cx & 0xFF00) | v; }
  void set_ch(std::uint8_t v) { cx = (cx & 0x00FF) | (std::uint16_t(v) << 8); }
  void set_dl(std::uint8_t v) { dx = (dx & 0xFF00) | v; }
  void set_dh(std::uint8_t v) { dx = (dx & 0x00FF) | (std::uint16_t(v) << 8); }
};

// --- memory -------------------------------------------------------------------------------
std::uint8_t peek8(std::uint16_t segment, std::uint16_t offset);
std::uint16_t peek16(std::uint16_t segment, std::uint16_t offset);
void poke8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
void poke16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
void read_block(std::uint16_t segment, std::uint16_t offset, void* dest, std::size_t n);
void write_block(std::uint16_t segment, std::uint16_t offset, const void* src, std::size_t n);

// --- interrupts and far calls ---------------------------------------------------------------
using NativeHandler = std::function<void(Registers&)>;

// Runs whatever the vector of interrupt n points at (a vector with no handler behind it returns
// at once, as an IRET would).
void interrupt(std::uint8_t n, Registers& regs);
// Calls the code at a far address.
void far_call(FarPtr entry, Registers& regs);
// Puts a native handler at a far address; calling that address runs it.
void install_native(FarPtr entry, NativeHandler handler);
// A fresh far address in the machine's ROM area, for a native handler.
FarPtr allocate_rom_entry(std::uint16_t bytes = 16);
FarPtr get_vector(std::uint8_t n);
void set_vector(std::uint8_t n, FarPtr handler);

// --- ports ----------------------------------------------------------------------------------
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
void cli();  // disable interrupts
void sti();  // enable interrupts
bool interrupts_enabled();

// --- keyboard (docs/KEYSCRIPT.md) ------------------------------------------------------------
// Thrown out of a key read when no key can ever come: a blocking read with no console or with
// a key script that has run out, or a headless program that goes on polling after its script
// has run out. A headless run ends with it.
struct NoMoreKeys : std::runtime_error {
  NoMoreKeys()
      : std::runtime_error("the key script has run out while the program waits for a key") {}
};

// Makes a key script the machine's keyboard: a headless console plays it as the program polls
// (one key each time the buffer is empty, pauses on the virtual clock, diskette swaps). Throws
// std::invalid_argument naming the line for a script it cannot read. The console outlives resets.
void use_key_script(std::string_view script);
// True when the console's script has no step left (or there is no script).
bool key_script_done();
// Removes the console (a key script's or any other): keys then come only from push_key and
// push_keys, and a blocking read with an empty buffer throws NoMoreKeys.
void detach_console();
// Puts the keys of a key script into the BIOS buffer now, running its pauses and swaps in
// order; false when the buffer filled up and later keys were dropped.
bool push_keys(std::string_view script);
// Puts a key word (scan code * 256 + character) into the buffer with the shift-state byte of
// that moment; false when the buffer is full. Word 0 is Ctrl+Break.
bool push_key(std::uint16_t word, std::uint8_t shift = 0);

// --- screen: page 0 of the active segment; rows 1 to 25, columns 1 to 80 ----------------------
// B000h or B800h, as the equipment word selects.
std::uint16_t video_segment();
// A cell's character byte and attribute; both throw std::out_of_range outside the screen.
std::uint8_t screen_char(int row, int column);
std::uint8_t screen_attribute(int row, int column);
// The 80 character bytes of a row.
std::string screen_row(int row);
// The screen as a dump text (docs/KEYSCRIPT.md): text, attributes and cursor.
std::string screen_dump();

struct CursorState {
  int row = 1;  // the BIOS position of page 0 plus one
  int column = 1;
  std::uint8_t start_line = 6;
  std::uint8_t end_line = 7;
  bool visible = true;  // bit 5 of the start line clear
  bool operator==(const CursorState&) const = default;
};
CursorState cursor();

// Waits for a horizontal retrace that programs have made through the CRT status port.
std::uint64_t retrace_waits();

// --- speaker and clock ---------------------------------------------------------------------
struct Tone {
  double frequency_hz;
  double ticks;  // clock ticks of 1/18.2 s
  bool operator==(const Tone&) const = default;
};
// The tones sounded since the reset.
const std::vector<Tone>& tones();
// The time of day of the machine's clock, and the BIOS tick count since midnight.
double seconds_since_midnight();
std::uint32_t timer_ticks();
// Moves the virtual clock on (the real clock ignores it).
void advance_clock(double seconds);

// --- drives ---------------------------------------------------------------------------------
// Maps a drive letter to host folders (replacing what it held; an empty folder list removes the
// drive). Takes effect at once on the running machine.
void map_drive(char letter, DriveSpec spec);
// Puts the next diskette of a diskette drive's list into the drive (after the last comes the
// first again); a drive with one folder, or none, is left as it is.
void swap_diskette(char letter);

// The program ended through DOS (int 21h 4Ch, or abort chosen at a critical error); thrown out
// of the interrupt call for whoever runs the program.
struct ProgramExit : std::runtime_error {
  ProgramExit(std::uint8_t code, bool aborted)
      : std::runtime_error(aborted ? "program aborted at a critical error" : "program ended"),
        return_code(code),
        critical_abort(aborted) {}
  std::uint8_t return_code;
  bool critical_abort;
};

}  // namespace qx::pc
