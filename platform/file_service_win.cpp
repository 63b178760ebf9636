#include <windows.h>

#include "platform/file_service.h"

namespace {

void createDirectoryPrefix(const char* prefix, void*) { CreateDirectoryA(prefix, nullptr); }

}  // namespace

std::optional<std::uint32_t> readFileInto(void*, std::string_view path,
                                          std::span<std::uint8_t> destination) {
  char name[kPathBufferBytes];
  if (!copyPathTerminated(path, name)) return std::nullopt;
  if (destination.size() > MAXDWORD) return std::nullopt;
  const HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD read = 0;
  const BOOL ok = ReadFile(file, destination.data(), static_cast<DWORD>(destination.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return static_cast<std::uint32_t>(read);
}

bool writeWholeFile(void*, std::string_view path, std::span<const std::uint8_t> data) {
  char name[kPathBufferBytes];
  if (!copyPathTerminated(path, name)) return false;
  if (data.size() > MAXDWORD) return false;
  const HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size();
}

void makeDirectories(void*, std::string_view path) {
  forEachDirectoryPrefix(path, createDirectoryPrefix, nullptr);
}

void installFileService(FileService& file_service, void* ctx) {
  file_service.ctx = ctx;
  file_service.read_file = readFileInto;
  file_service.write_file = writeWholeFile;
  file_service.make_dirs = makeDirectories;
}
