// Makes the converter cases of this executable run on the baseline routines,
// as on a processor without AVX2: every configuration takes them from here on.
#include "converter/instruction_set.h"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const bool kBaselineRoutines = (mevo::UseBaselineRoutines(), true);

TEST(BaselineRoutines, AreChosen) { EXPECT_EQ(mevo::EInstructionSet::Baseline, mevo::ActiveInstructionSet()); }

}  // namespace
