/*
 * Table tests for the executable-path helpers, fed built strings instead of a real module name.
 * moduleName and modulePathOfLength produce module names of exact sizes with the length the system
 * would report, so cases can sit right on the 260-byte limits that the tests show for
 * kPathBufferBytes.
 */
#include "runtime/exe_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct ModuleName {
  char buffer[kPathBufferBytes] = {};
  std::uint32_t length = 0;
};

ModuleName moduleName(const std::string& text) {
  ModuleName m;
  // At most kPathBufferBytes - 1 bytes are copied into the zero-filled buffer, so the last byte
  // always stays a terminator even for a 260-byte text.
  const std::size_t n = text.size() < kPathBufferBytes ? text.size() : kPathBufferBytes - 1;
  std::memcpy(m.buffer, text.data(), n);
  m.length = static_cast<std::uint32_t>(text.size());  // what the system would report
  return m;
}

// A module path of exactly the given length: C:\ then a directory, then a backslash and "g.exe".
std::string modulePathOfLength(std::size_t length) {
  const std::string tail = "\\g.exe";
  return "C:\\" + std::string(length - 3 - tail.size(), 'd') + tail;
}

}  // namespace

TEST(ExeFilesTest, LastSeparatorEnd) {
  // The result is the index just past the last backslash or slash. In C:\game\game.exe that
  // backslash sits at 7, giving 8.
  EXPECT_EQ(lastSeparatorEnd("C:\\game\\game.exe"), 8u);
  EXPECT_EQ(lastSeparatorEnd("C:/game/x\\y/z.exe"), 12u);
  EXPECT_EQ(lastSeparatorEnd("dir\\"), 4u);
  EXPECT_EQ(lastSeparatorEnd("game.exe"), std::nullopt);
  EXPECT_EQ(lastSeparatorEnd(""), std::nullopt);
}

TEST(ExeFilesTest, ToBackslashes) {
  char text[] = "a/b\\c//d";
  // The span leaves out the terminator. Every slash becomes a backslash, so the double slash ends
  // as two backslashes.
  toBackslashes(std::span<char>(text, sizeof text - 1));
  EXPECT_STREQ(text, "a\\b\\c\\\\d");
}

TEST(ExeFilesTest, JoinPathTable) {
  struct Case {
    std::string directory, name;
    std::size_t capacity;
    bool ok;
    std::string expected;
  };
  // A backslash is added only after a non-empty directory that lacks a trailing separator. The two
  // counted bytes apply even when none is added: 250 + 8 + 2 = 260 fits, and 250 + 9 + 2 = 261
  // fails, with or without the directory's own backslash.
  const Case cases[] = {
      {"C:\\game\\", "cache/chunk", 260, true, "C:\\game\\cache/chunk"},
      {"C:\\game", "cache/chunk", 260, true, "C:\\game\\cache/chunk"},
      {"C:/game/", "1_2_3.chunk", 260, true, "C:/game/1_2_3.chunk"},
      {"", "name", 260, true, "name"},
      // directory + name + 2 may be exactly the capacity, not more.
      {std::string(250, 'd'), std::string(8, 'n'), 260, true, std::string(250, 'd') + "\\" + "nnnnnnnn"},
      {std::string(250, 'd'), std::string(9, 'n'), 260, false, ""},
      {std::string(249, 'd') + "\\", std::string(9, 'n'), 260, false, ""},
  };
  for (const Case& c : cases) {
    char out[kPathBufferBytes];
    const Result<std::size_t> r = joinPath(c.directory, c.name, out, c.capacity);
    ASSERT_EQ(r.ok(), c.ok) << c.directory.size() << "+" << c.name.size();
    if (c.ok) {
      EXPECT_EQ(std::string(out, r.value()), c.expected);
    } else {
      EXPECT_EQ(r.error(), ClientError::PathTooLong);
    }
  }
}

TEST(ExeFilesTest, ExeDirFromModuleNameTable) {
  struct Case {
    std::string module;
    std::uint32_t reported;  // 0 means: the module's own length
    std::size_t capacity;
    bool ok;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\game\\game.exe", 0, 260, true, "C:\\game\\"},
      {"C:/game/bin/game.exe", 0, 260, true, "C:/game/bin/"},
      {modulePathOfLength(259), 0, 260, true, modulePathOfLength(259).substr(0, 254)},
      {modulePathOfLength(259), 260, 260, false, ""},  // the system filled the whole buffer
      {"game.exe", 0, 260, false, ""},                 // no separator
      {"C:\\game\\game.exe", 0, 7, false, ""},         // directory longer than the capacity
      {"C:\\game\\game.exe", 0, 8, true, "C:\\game\\"},
  };
  for (const Case& c : cases) {
    ModuleName m = moduleName(c.module);
    // Only the 260 case overrides the length. A reported length equal to the whole buffer is taken
    // as a cut-off name and fails.
    const std::uint32_t reported = c.reported != 0 ? c.reported : m.length;
    char out[kPathBufferBytes];
    const Result<std::size_t> r = exeDirFromModuleName(m.buffer, reported, out, c.capacity);
    ASSERT_EQ(r.ok(), c.ok) << c.module;
    if (c.ok) {
      EXPECT_EQ(std::string(out, r.value()), c.expected);
    }
  }
  char out[kPathBufferBytes];
  // An empty module name with a reported length of 0 fails as PathTooLong.
  const Result<std::size_t> empty = exeDirFromModuleName("", 0, out, sizeof out);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), ClientError::PathTooLong);
}

TEST(ExeFilesTest, ExeRelativePathTurnsOnlyTheNamesSlashes) {
  ModuleName m = moduleName("C:/game/bin/game.exe");
  const Result<std::size_t> r = exeRelativePath(m.buffer, m.length, "shaders/mesh_vertex.cso");
  ASSERT_TRUE(r.ok());
  // Only the appended name's slashes become backslashes. The directory keeps its forward slashes,
  // and the buffer ends at the returned length.
  EXPECT_STREQ(m.buffer, "C:/game/bin/shaders\\mesh_vertex.cso");
  EXPECT_EQ(r.value(), std::strlen(m.buffer));
}

TEST(ExeFilesTest, ExeRelativePathLengthLimit) {
  // directory + name + 1 may be at most 260.
  const std::string module = "C:\\" + std::string(100, 'd') + "\\g.exe";  // directory of 104
  const std::size_t directory = 104;
  ModuleName fits = moduleName(module);
  // 104 + 155 + 1 = 260, the longest name that fits. The result is 259 bytes, with the terminator
  // at index 259.
  const std::string longest(kPathBufferBytes - 1 - directory, 'n');
  const Result<std::size_t> r = exeRelativePath(fits.buffer, fits.length, longest);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 259u);
  EXPECT_EQ(fits.buffer[259], '\0');
  ModuleName too_long = moduleName(module);
  const Result<std::size_t> bad = exeRelativePath(too_long.buffer, too_long.length, longest + "n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), ClientError::PathTooLong);
  ModuleName truncated = moduleName(modulePathOfLength(259));
  // Even a short name fails when the reported length is the full 260 bytes.
  EXPECT_FALSE(exeRelativePath(truncated.buffer, 260, "client.log").ok());
}
