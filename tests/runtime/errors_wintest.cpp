/*
 * Checks that long is four bytes wide in the Windows build.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "runtime/errors.h"

TEST(WindowsBuildTest, LongIsThirtyTwoBits) { EXPECT_EQ(sizeof(long), 4u); }
