/*
 * Supplies the edition switch from which start_up derives its disk_count.
 */
#include "ins/QX_VAR/QX_VAR.h"

void HAS_DISK3(qx::Flag& on) {
  on = 0;
}
