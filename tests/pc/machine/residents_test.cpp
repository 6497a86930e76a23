// The machine's start-up loads the record manager when the settings ask for it, in a program
// that does not link its library (this test program does not), and leaves it out otherwise.
#include <gtest/gtest.h>

#include "qx/pc.h"

namespace {

TEST(Residents, TheRecordManagerIsLoadedOnlyWhenAskedFor) {
  qx::pc::Settings s;
  qx::pc::reset(s);
  EXPECT_NE(qx::pc::get_vector(0x7B).offset, 0x33);
  s.record_manager = true;
  qx::pc::reset(s);
  EXPECT_EQ(qx::pc::get_vector(0x7B).offset, 0x33);
  s.record_manager = false;
  qx::pc::reset(s);
  EXPECT_NE(qx::pc::get_vector(0x7B).offset, 0x33) << "a new run without it";
}

}  // namespace
