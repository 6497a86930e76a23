// The state a library module keeps for the program run, in one place per module. A machine
// reset is a new program run, so the state goes back to its start value with it.
#pragma once

#include "pc/machine.h"

namespace qx::frame {

template <class T>
class ModuleState {
 public:
  ModuleState() {
    pc::add_reset_hook([this] { value_ = T{}; });
  }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  T value_{};
};

}  // namespace qx::frame
