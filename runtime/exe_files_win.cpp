#include <windows.h>

#include "runtime/exe_files.h"

namespace {

// The module file name of the running executable and the system's count for it.
std::uint32_t moduleFileName(char (&buffer)[kPathBufferBytes]) {
  return GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(kPathBufferBytes));
}

// The size check and the read of an open file; the caller closes it.
Result<std::span<std::uint8_t>> readOpenFile(HANDLE file, Arena& arena) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > MAXDWORD) {
    return ClientError::FileReadFailed;
  }
  return readFileBytes(file, static_cast<std::uint64_t>(size.QuadPart), arena);
}

}  // namespace

Result<std::size_t> getExeDir(char* out, std::size_t capacity) {
  char module_name[kPathBufferBytes];
  const std::uint32_t length = moduleFileName(module_name);
  return exeDirFromModuleName(module_name, length, out, capacity);
}

Result<std::span<std::uint8_t>> readFileBytes(void* file_handle, std::uint64_t size, Arena& arena) {
  if (size > MAXDWORD) return ClientError::FileReadFailed;
  Result<std::span<std::uint8_t>> bytes = arenaAllocBytes(arena, size);
  if (!bytes.ok()) return bytes.error();
  DWORD read = 0;
  const BOOL ok = ReadFile(static_cast<HANDLE>(file_handle), bytes.value().data(),
                           static_cast<DWORD>(size), &read, nullptr);
  if (!ok || read < size) return ClientError::FileReadFailed;
  return bytes;
}

Result<std::span<std::uint8_t>> readWholeFile(Arena& arena, const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ClientError::FileOpenFailed;
  // Closed by hand after the one call rather than by a destructor: a destructor would need an
  // unwinding path, which links the exception machinery into the client.
  const Result<std::span<std::uint8_t>> bytes = readOpenFile(file, arena);
  CloseHandle(file);
  return bytes;
}

Result<std::span<std::uint8_t>> readExeRelativeFile(Arena& arena, std::string_view name) {
  char path[kPathBufferBytes];
  const std::uint32_t length = moduleFileName(path);
  const Result<std::size_t> path_length = exeRelativePath(path, length, name);
  if (!path_length.ok()) return path_length.error();
  return readWholeFile(arena, path);
}

Result<std::size_t> resolveChunkCacheDir(char (&out)[kPathBufferBytes]) {
  char directory[kPathBufferBytes];
  const Result<std::size_t> directory_length = getExeDir(directory, sizeof directory);
  if (!directory_length.ok()) return directory_length.error();
  return joinPath(std::string_view(directory, directory_length.value()), kChunkCacheDirName, out,
                  sizeof out);
}
