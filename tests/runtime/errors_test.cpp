#include "runtime/errors.h"

#include <gtest/gtest.h>

TEST(ClientErrorTest, EveryValueHasAName) {
  for (int i = 0; i < kClientErrorCount; ++i) {
    EXPECT_FALSE(errorName(static_cast<ClientError>(i)).empty()) << i;
  }
  EXPECT_EQ(errorName(ClientError::ThreadCreationFailed), "ThreadCreationFailed");
}
