// Key scripts are outside input: any bytes either read into steps or give KeyScriptError. A
// script that reads is then played to a program that reads keys through int 16h (either
// service pair, and polls now and then), with a diskette drive to swap: nothing breaks, and the
// run ends with NoMoreKeys only once the script is done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "pc/console/headless.h"
#include "pc/machine.h"
#include "qx/pc.h"

namespace {

namespace pc = qx::pc;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const std::filesystem::path& folder() {
  static const bool made = std::filesystem::create_directories(fuzz::scratch_folder() / "one");
  (void)made;
  return fuzz::scratch_folder();
}

// At most this many keys are read from one script, so that long repeats stay quick.
constexpr int kMaxReads = 3000;

void play(std::string_view script, bool enhanced) {
  pc::Settings settings;
  settings.drives['A'] = {{(folder() / "one").string(), (folder() / "two").string()}, true};
  settings.enhanced_keyboard = enhanced;
  pc::reset(settings);
  try {
    pc::use_key_script(script);
  } catch (const pc::KeyScriptError& e) {  // a swap of a drive this machine has not
    if (e.line() < 1) __builtin_trap();
    return;
  }
  if (auto* console = dynamic_cast<pc::HeadlessConsole*>(pc::machine().console()))
    console->set_idle_limit(0.5);
  const std::uint8_t read = enhanced ? 0x10 : 0x00, peek = enhanced ? 0x11 : 0x01;
  try {
    for (int n = 0; n < kMaxReads; ++n) {
      pc::Registers r;
      r.set_ah(n % 3 == 0 ? peek : read);
      pc::interrupt(0x16, r);
    }
  } catch (const pc::NoMoreKeys&) {
    if (!pc::key_script_done()) fail("the run ended before the script did");
  }
}

}  // namespace

// The programs take scripts up to 1 MiB, and a long script is where repeats cost: inputs reach
// that size unless the run asks for another limit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  bool limited = false;
  for (int i = 0; i < *argc; ++i) {
    args.push_back((*argv)[i]);
    limited = limited || std::string_view((*argv)[i]).rfind("-max_len=", 0) == 0;
  }
  static char max_len[] = "-max_len=1048576";
  if (!limited) args.push_back(max_len);
  args.push_back(nullptr);
  *argc = int(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  try {
    auto steps = pc::parse_key_script(script);
    for (const auto& s : steps)
      if (s.kind == pc::ScriptStep::Kind::Wait && !(s.seconds >= 0 && s.seconds <= 86400))
        __builtin_trap();
  } catch (const pc::KeyScriptError& e) {
    if (e.line() < 1) __builtin_trap();
    return 0;
  }
  play(script, size % 2 == 0);
  return 0;
}
