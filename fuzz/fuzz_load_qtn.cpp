// Any bytes as a questionnaire file, or a sample questionnaire patched with them, loaded in
// every mode, with and without the database add-on, into a block store of any size: the load
// never crashes or hangs, reports a failure only as failed -1 with at least one message shown
// (and success with none), leaves no file open and puts the screen back as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "fuzz/screen_fill.h"
#include "pc/console/headless.h"
#include "pc/machine.h"
#include "qx/files.h"
#include "qx/pc.h"
#include "qx/run.h"

namespace {

using qx::Int;
using qx::Text;
namespace pc = qx::pc;

// Aborting, rather than returning, is what makes libFuzzer stop and keep the input that broke the
// rule; the message on stderr says which rule it was.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The samples are read on the first call and kept for the life of the process. A file that cannot
// be opened reads as an empty string, so the empty check catches a missing sample too.
const std::vector<std::string>& samples() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const char* name : {"WILL.QTN", "LEASE.QTN", "INTAKE.QTN", "broken/BADKEYS.QTN",
                             "broken/DBASFL.QTN", "broken/SIXDDEF.QTN", "broken/OPTIONS.QTN"}) {
      std::ifstream in(std::string(QX_SOURCE_DIR) + "/data/questionnaires/" + name,
                       std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (out.back().empty()) fail("a sample questionnaire is missing");
    }
    return out;
  }();
  return all;
}

// The file: the input's bytes, or a sample with patches (a place, a length, the bytes).
std::string questionnaire(std::uint8_t choice, const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (choice == 0) return bytes;
  // The caller passes 0 to 7, so 1 to 7 pick the seven samples in list order; reordering the list
  // changes what saved inputs mean.
  std::string file = samples()[(choice - 1) % samples().size()];
  for (std::size_t at = 0; at + 3 <= bytes.size();) {
    // The place is low byte first, and the modulus lets it fall just past the last byte, where a
    // patch appends. A patch that runs over the end lengthens the file: with 100 bytes, 5 bytes at
    // place 98 replace 2 and leave 103.
    const std::size_t place = (std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8) %
                              (file.size() + 1);
    const std::size_t length = std::uint8_t(bytes[at + 2]) % 16;
    at += 3;
    const std::string patch = bytes.substr(at, length);
    // The last patch may be cut short by the end of the input, so the step is the bytes really
    // taken, not the length asked for.
    at += patch.size();
    file.replace(place, std::min(patch.size(), file.size() - place), patch);
  }
  return file;
}

void fresh_machine(std::uint8_t flags) {
  pc::Settings settings;
  settings.drives['C'] = pc::DriveSpec{{fuzz::scratch_folder().string()}, false};
  settings.dos_major = flags & 0x80 ? 2 : 5;
  pc::reset(settings);
  qx::Shared& s = qx::shared();
  // The start-up values go in first, because the lines below override some of them from the flags.
  qx::set_start_up_values(s);
  s.DOS_MAJOR = settings.dos_major;
  s.DATAVEX_ON = flags & 0x04 ? -1 : 0;
  if (flags & 0x08) s.QTN_MAX = 3;  // fewer entries than the file holds
  s.ATTR_BOX = 0x1F;
  s.ATTR_BOX_HIGH = 0x1E;
  s.ATTR_BLINK = 0x8E;
  s.ATTR_MESSAGE = 0x1B;
  s.ATTR_MESSAGE_ALT = 0x4F;
  qx::WINDOWS_INIT();
  Int no_retrace_wait = -1;
  qx::SET_VIDEO(no_retrace_wait);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0], choice = data[1] % 8, store_size = data[2];
  fresh_machine(flags);
  {
    // The inner block closes the stream, so the whole questionnaire is on disk before the load
    // opens it.
    const std::string file = questionnaire(choice, data + 3, size - 3);
    std::ofstream out(fuzz::scratch_folder() / "FUZZ.QTN", std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
  }
  static const std::string kErrors = [] {
    std::ifstream in(std::string(QX_BINARY_DIR) + "/data/QX_ERR.FIL", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  {
    std::ofstream out(fuzz::scratch_folder() / "QX_ERR.FIL", std::ios::binary | std::ios::trunc);
    out.write(kErrors.data(), std::streamsize(kErrors.size()));
  }

  qx::Shared& s = qx::shared();
  // QTN_MAX is already settled by the flags here: when it is 3, highest is 7. The store gets 4096
  // to 69120 bytes in steps of 256, and a size byte of 255 skips the call altogether.
  Int function = 1, store = 1, highest = Int(2 * s.QTN_MAX + 1), result = -1;
  qx::Long bytes = 4096 + store_size * 256L;
  if (store_size != 255) qx::STORE_CTL(function, store, bytes, highest, result);

  // Every key read is a message box taking its key.
  int keys_taken = 0;
  const pc::FarPtr bios = pc::get_vector(0x16), hook = pc::allocate_rom_entry();
  // The hook counts only the reads, functions 00h and 10h, then hands every call on to the handler
  // that was there before, so polls do not count as messages.
  pc::install_native(hook, [&](pc::Registers& r) {
    if (r.ah() == 0x00 || r.ah() == 0x10) ++keys_taken;
    pc::far_call(bios, r);
  });
  pc::set_vector(0x16, hook);
  std::string enters;
  // Sixteen keys allow sixteen messages; a further read runs out of script and ends in NoMoreKeys
  // below.
  for (int i = 0; i < 16; ++i) enters += "Enter ";
  pc::use_key_script(enters);
  if (auto* console = dynamic_cast<pc::HeadlessConsole*>(pc::machine().console()))
    console->set_idle_limit(0.02);

  // The picture is taken after the video set-up and just before the load, so any difference later
  // comes from the load.
  const std::string before = fuzz::fill_screen();
  // Mode runs from 0 to 7: flags of 42h give 2 + 4 = 6. Starting failed at 7 exposes a load that
  // returns without setting it.
  Int mode = Int(flags & 0x03) + (flags & 0x40 ? 4 : 0), failed = 7, count = 0, ddef_count = 0,
      highest_key = 0;
  Text name = "FUZZ.QTN", header_line_3, line_after_header;
  qx::Array<Int> key_index(1, 500);
  qx::Array<Text> ddef_lines(1, 5);
  try {
    qx::LOAD_QTN(mode, name, key_index, failed, count, header_line_3, ddef_lines,
                 line_after_header, ddef_count, highest_key);
  } catch (const qx::RuntimeError&) {
    fail("a run-time error came out of the loader");
  } catch (const pc::NoMoreKeys&) {
    fail("the loader showed more than 16 messages");
  }
  pc::set_vector(0x16, bios);
  if (failed != 0 && failed != -1) fail("failed is neither 0 nor -1");
  // Both directions are checked: -1 needs at least one key read, and 0 must have none.
  if ((failed == -1) != (keys_taken > 0)) fail("a failure without a message, or the reverse");
  for (Int n = 1; n <= 255; ++n)
    if (qx::files::is_open(n)) fail("a file was left open");
  if (pc::screen_dump() != before) fail("the screen was not put back");
  if (count > s.QTN_MAX) fail("more entries than QTN_MAX");
  if (highest_key < 0 || highest_key > 500) fail("a highest key outside 0 to 500");
  if (ddef_count < 0 || ddef_count > 5) fail("more than five DDEF lines");
  // Zero is accepted beside the entry numbers 1 to QTN_MAX, and every slot is checked, not just
  // those up to highest_key.
  for (Int k = 1; k <= 500; ++k)
    if (key_index[k] < 0 || key_index[k] > s.QTN_MAX) fail("an entry number out of range");
  return 0;
}
