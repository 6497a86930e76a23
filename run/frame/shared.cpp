// The shared variables of the run, put back to their start values by every machine reset.
#include "qx/shared.h"

#include "run/frame/module_state.h"

namespace qx {

namespace {
frame::ModuleState<Shared> g_shared;
}

Shared& shared() { return *g_shared; }

}  // namespace qx
