/*
 * Exercises the Win32 file service against a real disk. Each test gets a fresh folder under the
 * system temporary path, which is removed with its content afterwards. Files are written with
 * writeWholeFile, read back with readFileInto into caller buffers, and folders are created with
 * makeDirectories. Every call passes nullptr as the context. The last test checks that
 * installFileService stores these same functions.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_service.h"

namespace {

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it must be ruled
  // out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> data(bytes);
  // The index is multiplied by 7 and wraps modulo 256, so a shifted or truncated copy doesn't
  // compare equal.
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

// A fresh directory under the system's temporary folder, removed with its content afterwards.
class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The process id and tick count keep the folder name apart from other runs.
    root_ = std::string(temp) + "gamefs" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  }
  void TearDown() override { removeTree(root_); }

  // Depth first: files are deleted and subfolders emptied before each folder is removed. Failures
  // are ignored.
  static void removeTree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        // The listing includes "." and "..". Following them would climb out of the tree.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(path);
        } else {
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(dir.c_str());
  }

  // A path under root_ of exactly `bytes` bytes ending in a file name.
  std::string pathOfLength(std::size_t bytes) const {
    std::string path = root_ + "\\";
    // bytes must exceed the length of root_ plus the separator, or this size_t subtraction wraps.
    path += std::string(bytes - path.size(), 'f');
    return path;
  }

  std::string root_;
};

TEST_F(FileServiceTest, WriteThenReadBack) {
  const std::string path = root_ + "\\0_-1_2.chunk";
  const std::vector<std::uint8_t> data = pattern(300, 3);
  ASSERT_TRUE(writeWholeFile(nullptr, path, data));
  // The buffer is larger than the file, so the result must be the file's length, 300.
  std::vector<std::uint8_t> out(4096, 0xEE);
  const std::optional<std::uint32_t> read = readFileInto(nullptr, path, out);
  ASSERT_EQ(read, 300u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST_F(FileServiceTest, LongFileGivesItsFirstBytesAndEmptyFileGivesZero) {
  const std::string long_path = root_ + "\\long";
  const std::vector<std::uint8_t> data = pattern(5000, 1);
  ASSERT_TRUE(writeWholeFile(nullptr, long_path, data));
  std::vector<std::uint8_t> out(4096);
  // The buffer size caps the read: a 5000-byte file gives its first 4096 bytes.
  ASSERT_EQ(readFileInto(nullptr, long_path, out), 4096u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  const std::string empty_path = root_ + "\\empty";
  ASSERT_TRUE(writeWholeFile(nullptr, empty_path, {}));
  // An empty file gives 0, while a missing file gives no value.
  EXPECT_EQ(readFileInto(nullptr, empty_path, out), 0u);
  EXPECT_FALSE(readFileInto(nullptr, root_ + "\\missing", out).has_value());
}

TEST_F(FileServiceTest, WritingOverALongerFileTruncatesIt) {
  const std::string path = root_ + "\\over";
  ASSERT_TRUE(writeWholeFile(nullptr, path, pattern(1000, 9)));
  const std::vector<std::uint8_t> shorter = pattern(10, 200);
  ASSERT_TRUE(writeWholeFile(nullptr, path, shorter));
  std::vector<std::uint8_t> out(4096);
  // Only the 10 new bytes remain after the rewrite.
  ASSERT_EQ(readFileInto(nullptr, path, out), 10u);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), out.begin()));
}

TEST_F(FileServiceTest, PathsOf259BytesWorkAnd260AreRefused) {
  const std::string path259 = pathOfLength(259);
  const std::string path260 = pathOfLength(260);
  const std::vector<std::uint8_t> data = pattern(16, 5);
  std::vector<std::uint8_t> out(64);
  ASSERT_TRUE(writeWholeFile(nullptr, path259, data));
  EXPECT_EQ(readFileInto(nullptr, path259, out), 16u);
  // Write and read refuse 260 bytes alike.
  EXPECT_FALSE(writeWholeFile(nullptr, path260, data));
  EXPECT_FALSE(readFileInto(nullptr, path260, out).has_value());
  // Refused before the disk is touched: not even the short leading directory appears.
  std::string nested260 = root_ + "\\sub\\";
  nested260 += std::string(260 - nested260.size(), 'd');
  // The whole 260-byte path is refused, so even the short leading directory is not created.
  makeDirectories(nullptr, nested260);
  EXPECT_FALSE(isDirectory(root_ + "\\sub"));
  // The 259-byte prefix fits, so its leading folder is created.
  makeDirectories(nullptr, std::string_view(nested260).substr(0, 259));
  EXPECT_TRUE(isDirectory(root_ + "\\sub"));
}

TEST_F(FileServiceTest, MakeDirectoriesCreatesNestedPathsAndToleratesExistingOnes) {
  // Mixed separators and a trailing one must all be accepted.
  const std::string nested = root_ + "\\cache/chunk\\deeper/";
  makeDirectories(nullptr, nested);
  EXPECT_TRUE(isDirectory(root_ + "\\cache"));
  EXPECT_TRUE(isDirectory(root_ + "\\cache\\chunk"));
  EXPECT_TRUE(isDirectory(root_ + "\\cache\\chunk\\deeper"));
  // A second call on existing folders must leave them in place.
  makeDirectories(nullptr, nested);
  EXPECT_TRUE(isDirectory(root_ + "\\cache\\chunk\\deeper"));
  ASSERT_TRUE(writeWholeFile(nullptr, root_ + "\\cache\\chunk\\1_2_3.chunk", pattern(4, 0)));
}

TEST_F(FileServiceTest, WriteIntoAMissingDirectoryFails) {
  // writeWholeFile doesn't create missing parent folders.
  EXPECT_FALSE(writeWholeFile(nullptr, root_ + "\\no_such_dir\\file", pattern(4, 0)));
}

TEST_F(FileServiceTest, InstallerFillsTheService) {
  FileService service;
  char platform_ctx = 0;
  // The installer stores the context and the three free functions tested above.
  installFileService(service, &platform_ctx);
  EXPECT_EQ(service.ctx, &platform_ctx);
  EXPECT_EQ(service.read_file, &readFileInto);
  EXPECT_EQ(service.write_file, &writeWholeFile);
  EXPECT_EQ(service.make_dirs, &makeDirectories);
}

}  // namespace
