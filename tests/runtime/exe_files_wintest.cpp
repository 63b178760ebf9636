/*
 * Windows tests that run the executable-path helpers against the test executable itself and real
 * files on disk. Expected paths come from the system's module-file-name call in moduleDirectory.
 * Files are read into a 4096-byte arena, so an oversized file shows the arena-full case. One test
 * writes a folder beside the executable and reads it with either slash, and another reads a file
 * that shrank after its size was taken.
 */
#include "runtime/exe_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"
#include "support/win_test_files.h"

namespace {

std::string moduleDirectory() {
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
  std::string text(name, length);
  // With no separator, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find_last_of("\\/") + 1);
}

struct TestArena {
  // The 4096 bytes are fewer than the 5000-byte file written below, so that read cannot fit.
  alignas(64) std::uint8_t bytes[4096] = {};
  Arena arena = arenaInit(ByteRegion{bytes, sizeof bytes});
};

}  // namespace

TEST(ExeFilesWinTest, ExeDirAndChunkCacheDir) {
  char dir[kPathBufferBytes];
  const Result<std::size_t> length = getExeDir(dir, sizeof dir);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(std::string(dir, length.value()), moduleDirectory());
  char cache[kPathBufferBytes];
  const Result<std::size_t> cache_length = resolveChunkCacheDir(cache);
  ASSERT_TRUE(cache_length.ok());
  // The chunk cache directory is the executable's directory joined with cache/chunk, and that
  // forward slash is kept as written.
  EXPECT_EQ(std::string(cache, cache_length.value()), moduleDirectory() + "cache/chunk");
  char tiny[4];
  const Result<std::size_t> too_small = getExeDir(tiny, sizeof tiny);
  ASSERT_FALSE(too_small.ok());
  EXPECT_EQ(too_small.error(), ClientError::PathTooLong);
}

TEST(ExeFilesWinTest, ReadsFilesBesideTheExeByEitherSlash) {
  // A folder beside the test executable, as the shader files lie beside game.exe.
  const std::string base = moduleDirectory() + "exe_files_wintest_data";
  // Results are not checked, so folders left from an earlier run do not stop the test.
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA((base + "\\sub").c_str(), nullptr);
  const std::string full = base + "\\sub\\data.bin";
  const std::string empty = base + "\\sub\\empty.bin";
  // The length is given explicitly, so the zero byte inside the data is written too.
  writeFile(full, std::string("\x01\x02\x00\x03", 4));
  writeFile(empty, "");

  TestArena memory;
  const Result<std::span<std::uint8_t>> bytes =
      readExeRelativeFile(memory.arena, "exe_files_wintest_data/sub/data.bin");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()),
            std::string("\x01\x02\x00\x03", 4));
  const Result<std::span<std::uint8_t>> backslashed =
      readExeRelativeFile(memory.arena, "exe_files_wintest_data\\sub\\data.bin");
  EXPECT_TRUE(backslashed.ok());
  const Result<std::span<std::uint8_t>> nothing =
      readExeRelativeFile(memory.arena, "exe_files_wintest_data/sub/empty.bin");
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.value().empty());
  const Result<std::span<std::uint8_t>> missing =
      readExeRelativeFile(memory.arena, "exe_files_wintest_data/sub/missing.cso");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ClientError::FileOpenFailed);
  const Result<std::span<std::uint8_t>> too_long =
      readExeRelativeFile(memory.arena, std::string(kPathBufferBytes, 'n'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), ClientError::PathTooLong);

  // A file that does not fit the arena is ArenaFull, and its handle is closed all the same.
  clearLogRing();
  // 5000 bytes exceed the arena's whole 4096, whatever earlier reads used. The log ring is cleared
  // on both sides, so whatever the failure logs is dropped.
  writeFile(full, std::string(5000, 'x'));
  const Result<std::span<std::uint8_t>> big =
      readExeRelativeFile(memory.arena, "exe_files_wintest_data/sub/data.bin");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), ClientError::ArenaFull);
  clearLogRing();

  EXPECT_TRUE(DeleteFileA(full.c_str()));  // fails while a handle is left open
  EXPECT_TRUE(DeleteFileA(empty.c_str()));
  RemoveDirectoryA((base + "\\sub").c_str());
  RemoveDirectoryA(base.c_str());
}

TEST(ExeFilesWinTest, AFileThatShrankIsAReadFailure) {
  TempDir dir("shrink");
  const std::string path = dir.file("shrinking.bin");
  writeFile(path, "0123456789");
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  TestArena memory;
  // The size taken before the file shrank from 16 bytes to 10.
  const Result<std::span<std::uint8_t>> r = readFileBytes(file, 16, memory.arena);
  CloseHandle(file);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ClientError::FileReadFailed);
  EXPECT_EQ(memory.arena.used, 16u);  // the space of the failed read is not given back

  // readWholeFile takes the size from the file itself. The 10 bytes therefore read fine, after the
  // 16 bytes the failed read kept.
  const Result<std::span<std::uint8_t>> whole = readWholeFile(memory.arena, path.c_str());
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), 10u);
}
