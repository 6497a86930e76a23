// The headless console: keys come from a key script (docs/KEYSCRIPT.md), time is the virtual
// clock (or, when a run asks for the real one, slept), and the screen is read back from video
// memory by the tests.
//
// Invariants:
//  1. A step of the script runs only when the keyboard buffer is empty, so the program takes
//     the keys one at a time, as a person types them while it waits.
//  2. A poll that finds no key moves the virtual clock on by the poll's wait; a pause of the
//     script moves it on at once by the pause and lets that poll end without a key.
//  3. Once the script has run out, a blocking read ends the run (NoMoreKeys), and so does a
//     program that goes on polling for longer than the idle limit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/keys.h"
#include "pc/console/console.h"

namespace qx::pc {

struct ScriptStep {
  enum class Kind { Key, Wait, Swap };
  Kind kind = Kind::Key;
  keys::KeyStroke key;  // Key
  double seconds = 0;   // Wait
  char drive = 0;       // Swap: the upper-case drive letter
  int line = 0;         // where the step stands in the script
  // A repeated word ("Down*5", "\"ab\"*2") is kept once: its first step says how many steps
  // the word has and how often they run, so a script's steps stay as many as its words give.
  std::uint32_t group = 1;
  std::uint32_t repeat = 1;
};

// Walks a script's steps in the order they run, repeats unrolled as they are reached.
class ScriptCursor {
 public:
  explicit ScriptCursor(std::vector<ScriptStep> steps = {}) : steps_(std::move(steps)) {}
  void append(const std::vector<ScriptStep>& steps);
  // The next step to run (nullptr when none is left); it stays valid until the next append.
  const ScriptStep* next();
  bool done() const { return at_ >= steps_.size() && !(in_group_ && left_ > 0); }

 private:
  std::vector<ScriptStep> steps_;
  std::size_t at_ = 0;
  bool in_group_ = false;
  std::size_t group_start_ = 0, group_end_ = 0;
  std::uint32_t left_ = 0;  // further runs of the group after this one
};

// A key script that cannot be read; what() names the line.
class KeyScriptError : public std::invalid_argument {
 public:
  KeyScriptError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// Reads a key script into its steps.
std::vector<ScriptStep> parse_key_script(std::string_view script);

// Refuses a script that swaps the diskette of a drive that is not a diskette drive of the
// machine now: KeyScriptError naming the line.
void check_swaps(const Machine& machine, const std::vector<ScriptStep>& steps);

class HeadlessConsole : public Console {
 public:
  // Virtual seconds of polling without a key, after the script has run out, before the run
  // ends; negative: never.
  static constexpr double kDefaultIdleLimitSeconds = 10.0;

  explicit HeadlessConsole(std::vector<ScriptStep> script = {});

  // Adds steps after the ones still to run.
  void append(const std::vector<ScriptStep>& steps);
  // True when every step has run.
  bool done() const { return steps_.done(); }
  void set_idle_limit(double seconds) { idle_limit_seconds_ = seconds; }
  // The status messages the machine reported, in order.
  const std::vector<std::string>& messages() const { return messages_; }

  void idle(Machine& machine, int wait_ms) override;
  bool wait_for_key(Machine& machine) override;
  void tone(Machine&, double, double) override {}
  void status(Machine& machine, const char* text) override;

 private:
  // Runs steps until one key is in the buffer or a pause has passed; false when none is left.
  bool run_step(Machine& machine, bool pause_ends);

  ScriptCursor steps_;
  std::vector<std::string> messages_;
  double idle_limit_seconds_ = kDefaultIdleLimitSeconds;
  double idle_after_end_seconds_ = 0;
};

// Runs one script step on the machine at once: a key goes into the buffer (false when it is
// full), a pause moves the virtual clock on (or is slept on the real one), a swap changes the
// diskette.
bool run_script_step(Machine& machine, const ScriptStep& step);

}  // namespace qx::pc
