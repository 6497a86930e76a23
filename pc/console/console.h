// The front end of the machine: what shows video memory to a person (or to a test) and puts
// their keys into the BIOS keyboard buffer.
#pragma once

#include <cstdint>

namespace qx::pc {

class Machine;

class Console {
 public:
  virtual ~Console() = default;

  // Called when a keyboard poll found no key: bring the screen up to date, then wait up to
  // wait_ms for input (0: just look) and put any keys that arrived into the keyboard buffer.
  // Never spins. A headless console moves the virtual clock on by wait_ms instead of waiting.
  virtual void idle(Machine& machine, int wait_ms) = 0;

  // The program waits for a key (int 16h 00h/10h) and none is in the buffer. Returns false
  // when no key can ever come (a key script that has run out): the machine then ends the run.
  virtual bool wait_for_key(Machine& machine) = 0;

  // A tone of the speaker: the terminal makes it heard; its length is waited out by the caller.
  virtual void tone(Machine& machine, double frequency_hz, double seconds) = 0;

  // A message for the status line below the screen (or the test log).
  virtual void status(Machine& machine, const char* text) = 0;

  // The program has worked for about 50 ms without polling the keyboard (the machine counts its
  // interrupts and port reads): a front end for people shows the screen and takes typed keys.
  virtual void busy(Machine&) {}

  // The program has said it is idle (int 2Fh AX=1680h after a poll that found no key). A front
  // end that can wait for input shows the screen, then blocks until a key arrives, wait_ms
  // pass (the next timer tick) or something of its own falls due, and returns true: the next
  // keyboard poll then only looks. One that does not wait returns false, and polls go on
  // waiting as they did.
  virtual bool release(Machine&, int /*wait_ms*/) { return false; }
};

}  // namespace qx::pc
