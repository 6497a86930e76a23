// Test support for the record manager: a machine with the manager resident and drive C on a
// temporary folder, and calls through int 7Bh with the parameter block, the position block and
// the buffers placed in emulated memory, each buffer followed by guard bytes that the manager
// must never touch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/testing.h"

namespace qx::testing {

// One program's view of an open file: its position block and its buffers.
struct RmBuffers {
  std::string block = std::string(128, ' ');
  std::string data;  // the data buffer's bytes (its room is its size)
  std::uint16_t data_length = 0;
  std::string key = std::string(64, ' ');  // the key buffer's bytes
};

// A little-endian create block: file spec and one segment per entry of keys.
struct RmSegment {
  std::uint16_t position, length, flags;
};
std::string create_block(std::uint16_t record_length, std::vector<RmSegment> segments,
                         std::uint16_t keys = 0, std::uint16_t file_flags = 0,
                         std::uint16_t page_size = 512);

class RmTest : public ::testing::Test {
 protected:
  // Against the server backend, each test starts with no files on the server.
  RmTest();
  void SetUp() override;
  virtual qx::pc::Settings machine_settings();

  // Calls the manager; the status it wrote (also checked against AX and the guards).
  std::uint16_t call(std::uint16_t op, RmBuffers& b, int key_number = 0);
  // The same through the multi-user path (int 2Fh AH=ABh); al_out is what AL came back as.
  std::uint16_t call_multi(std::uint16_t op, RmBuffers& b, int key_number, std::uint8_t& al_out);

  // Shorthands. Each returns the status.
  std::uint16_t create(const std::string& name, const std::string& block, int key_number = 0);
  std::uint16_t open(RmBuffers& b, const std::string& name, int mode = 0);
  std::uint16_t insert(RmBuffers& b, const std::string& record, int key_number = 0);
  // A get with a data buffer of room bytes; the key buffer is set to key first when given.
  std::uint16_t get(RmBuffers& b, std::uint16_t op, const std::string& key, int key_number = 0,
                    std::size_t room = 512);

  // The keyed file of many tests: 8-byte records, one unique 8-byte key at 1.
  std::string keyed_file(const std::string& name = "KEYS.DAT");

  TempDir dir;
  std::uint16_t segment = 0;  // the DOS block the calls' buffers live in
  std::uint8_t last_al = 0;
  std::uint16_t process_id = 0;  // BX for the multi-user path; what it answered in BX
};

std::string pad(const std::string& s, std::size_t n, char fill = ' ');
std::string u16(std::uint16_t v);
std::string u32(std::uint32_t v);
std::uint32_t read_u32(const std::string& s, std::size_t at = 0);

}  // namespace qx::testing
