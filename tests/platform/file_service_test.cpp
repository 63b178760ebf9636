/*
 * Checks the portable path helpers: the order in which forEachDirectoryPrefix reports prefixes,
 * and the 259-byte limit shared by copyPathTerminated and the prefix walk.
 */
#include "platform/file_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> prefixesOf(std::string_view path) {
  std::vector<std::string> seen;
  // The callback is a plain function pointer, so results go through the context pointer.
  forEachDirectoryPrefix(
      path, [](const char* prefix, void* context) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(prefix);
      },
      &seen);
  return seen;
}

TEST(FileServiceTest, DirectoryPrefixesShortestFirstThenTheWholePath) {
  using V = std::vector<std::string>;
  // A bare drive prefix like "C:" is never reported, and a trailing separator adds the whole path
  // as a last entry.
  EXPECT_EQ(prefixesOf("C:\\a\\b"), (V{"C:\\a", "C:\\a\\b"}));
  EXPECT_EQ(prefixesOf("a/b/"), (V{"a", "a/b", "a/b/"}));
  EXPECT_EQ(prefixesOf("cache/chunk"), (V{"cache", "cache/chunk"}));
  EXPECT_EQ(prefixesOf("C:/x"), (V{"C:/x"}));
  EXPECT_EQ(prefixesOf("/abs/dir"), (V{"/abs", "/abs/dir"}));
  EXPECT_TRUE(prefixesOf("C:\\").empty());
  EXPECT_TRUE(prefixesOf("").empty());
}

TEST(FileServiceTest, PathLimitIs259Bytes) {
  char buffer[kPathBufferBytes];
  const std::string fits(259, 'p');
  const std::string too_long(260, 'p');
  ASSERT_TRUE(copyPathTerminated(fits, buffer));
  EXPECT_EQ(buffer[259], '\0');
  EXPECT_FALSE(copyPathTerminated(too_long, buffer));
  EXPECT_EQ(prefixesOf(fits).size(), 1u);
  // A 260-byte path is refused before any prefix is reported.
  EXPECT_TRUE(prefixesOf(too_long).empty());
}

}  // namespace
