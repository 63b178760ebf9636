#include "runtime/exe_files.h"

#include <cstring>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<std::size_t> lastSeparatorEnd(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (isSeparator(text[i - 1])) return i;
  }
  return std::nullopt;
}

void toBackslashes(std::span<char> text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
}

Result<std::size_t> joinPath(std::string_view directory, std::string_view name, char* out,
                             std::size_t capacity) {
  if (directory.size() + name.size() + 2 > capacity) return ClientError::PathTooLong;
  std::size_t length = 0;
  std::memcpy(out, directory.data(), directory.size());
  length += directory.size();
  if (!directory.empty() && !isSeparator(directory.back())) out[length++] = '\\';
  std::memcpy(out + length, name.data(), name.size());
  return length + name.size();
}

Result<std::size_t> exeDirFromModuleName(const char* module_name, std::uint32_t reported_length,
                                         char* out, std::size_t capacity) {
  if (reported_length == 0 || reported_length >= kPathBufferBytes) return ClientError::PathTooLong;
  const std::optional<std::size_t> dir_end =
      lastSeparatorEnd(std::string_view(module_name, reported_length));
  if (!dir_end.has_value() || *dir_end > capacity) return ClientError::PathTooLong;
  std::memcpy(out, module_name, *dir_end);
  return *dir_end;
}

Result<std::size_t> exeRelativePath(char (&module_name)[kPathBufferBytes],
                                    std::uint32_t reported_length, std::string_view name) {
  if (reported_length == 0 || reported_length >= kPathBufferBytes) return ClientError::PathTooLong;
  const std::optional<std::size_t> dir_end =
      lastSeparatorEnd(std::string_view(module_name, reported_length));
  if (!dir_end.has_value()) return ClientError::PathTooLong;
  if (*dir_end + name.size() + 1 > kPathBufferBytes) return ClientError::PathTooLong;
  char* name_start = module_name + *dir_end;
  std::memcpy(name_start, name.data(), name.size());
  toBackslashes(std::span<char>(name_start, name.size()));
  module_name[*dir_end + name.size()] = '\0';
  return *dir_end + name.size();
}
