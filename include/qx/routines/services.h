// Keyboard, sound, DOS file services and text replacement (module USUBS).
//
// The DOS services report in their status argument: 0 done; 1 a bad DOS_FILE mode; 257 a bad
// FIND_FILE function; 1..12 a caught critical error (the code DOS gave its critical-error
// handler; DOS_FILE gives write protect, code 0, as 255); 256 + e the DOS call failed with
// error e. DISK_INFO gives a failed call as the plain code e and an invalid drive as 15.
// Names and paths given to DOS end with character 0, which the caller appends. BLOCK_GET and
// BLOCK_PUT report the block store's result codes.
#pragma once

#include "qx/values.h"

namespace qx {

// Sounds the error tone: 900 Hz for 0.1 clock tick, then 700 Hz for one tick.
void ERROR_BEEP();

// Waits for a key or the idle time-out and returns the key text ("" after a time-out).
void WAIT_KEY(Text& key);

// Looks at the key waiting in the BIOS buffer without taking it; all 0 when none waits.
void KEY_PEEK(Int& shift, Int& scan, Int& character);

// Status 0 when a normal file matches the name (wildcards allowed), 1 for an empty name.
void FILE_EXISTS(Text& name, Int& status);

// The default drive and its current directory, as "C:\DIR\SUB" or "C:\" at the root.
void CURRENT_PATH(Text& path);

// Find first (function 1) or next (2) through the routine's own search record.
void FIND_FILE(Text& unused, Text& specification, Int& attribute, Text& name, Int& function,
               Int& status);
// FIND_FILE without its first argument.
void FIND_FILE_DIRECT(Text& specification, Int& attribute, Text& name, Int& function, Int& status);

// Current directory (1), change drive and directory (2), make (3) or remove (4) a directory;
// the drive argument's low byte comes back as the default drive (1 = A).
void DIR_FUNCTION(Text& unused, Int& function, Int& drive, Text& path, Int& status);
// DIR_FUNCTION without its first argument.
void DIR_FUNCTION_DIRECT(Int& function, Int& drive, Text& path, Int& status);

// The drive's current directory and its free and total bytes.
void DISK_INFO(Int& drive, Text& path, Long& free_bytes, Long& total_bytes, Int& status);

// Closes (empty name), creates (mode 1), opens (0, 2) or opens at the last byte (3) a file.
void DOS_FILE(Int& mode, Text& name, Int& access, Int& attribute, Int& handle, Int& status);

// Replaces every blank of the text by the first character of fill.
void SPACES_TO(Text& text, Text& fill);

// Blanks the first character of each occurrence of the pattern, first occurrence first.
void TO_SPACES(Text& text, Text& pattern);

// Reads block number of store 1 of the block store, up to 200 characters, into the text.
void BLOCK_GET(Int& number, Text& text, Int& status);

// Writes the text as block number of store 1 of the block store.
void BLOCK_PUT(Int& number, Text& text, Int& status);

}  // namespace qx
