// The main of the test programs that need no main of their own.
#include <gtest/gtest.h>

#include "support/crash_exit.h"

int main(int argc, char** argv) {
  testing_support::EndOnCrash();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
