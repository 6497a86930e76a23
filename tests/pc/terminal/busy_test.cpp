// Long work without keyboard polls still gives the console its turns, about every 50 ms, so a
// terminal keeps showing the screen while a program copies files or sorts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "pc/machine.h"
#include "support/testing.h"

namespace qx::pc {
namespace {

struct CountingConsole : Console {
  int* busy_calls;
  explicit CountingConsole(int* calls) : busy_calls(calls) {}
  void idle(Machine&, int) override {}
  bool wait_for_key(Machine&) override { return false; }
  void tone(Machine&, double, double) override {}
  void status(Machine&, const char*) override {}
  void busy(Machine&) override { ++*busy_calls; }
};

class BusyTest : public qx::testing::MachineTest {
 protected:
  void TearDown() override { machine().set_console(nullptr); }
};

TEST_F(BusyTest, WorkThroughInterruptsAndPortsGivesTheConsoleTurns) {
  int calls = 0;
  machine().set_console(std::make_unique<CountingConsole>(&calls));
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  while (elapsed() < std::chrono::milliseconds(230)) {
    Registers r;
    r.ax = 0x0F00;  // video mode query: work that never polls the keyboard
    interrupt(0x10, r);
    port_in(0x3DA);
  }
  // Four or five turns in 230 ms (fewer when a loaded machine stops the test); never one per
  // call.
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 5);
}

TEST_F(BusyTest, KeyboardPollsCountAsTurns) {
  int calls = 0;
  machine().set_console(std::make_unique<CountingConsole>(&calls));
  Registers first;
  first.ax = 0x0100;
  interrupt(0x16, first);
  calls = 0;  // whatever was due before the first poll
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) {
    Registers r;
    r.ax = 0x0100;  // a poll: the console's idle runs, so no busy turn is due
    interrupt(0x16, r);
  }
  EXPECT_EQ(0, calls);
}

}  // namespace
}  // namespace qx::pc
