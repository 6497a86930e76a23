// QX_RUN: the shared library of the package. Value types, the run-time error, the shared
// variables, calling by number, and every built routine declared by its name.
#pragma once

#include "qx/call.h"
#include "qx/data.h"
#include "qx/number.h"
#include "qx/shared.h"
#include "qx/values.h"

#include "qx/routines/ANS_IO.h"
#include "qx/routines/KEY_IO.h"
#include "qx/routines/QTNPARSE.h"
#include "qx/routines/blockstore.h"
#include "qx/routines/field.h"
#include "qx/routines/help.h"
#include "qx/routines/menus.h"
#include "qx/routines/messages.h"
#include "qx/routines/questionnaire.h"
#include "qx/routines/rmcall.h"
#include "qx/routines/screen.h"
#include "qx/routines/services.h"
#include "qx/routines/windows.h"
