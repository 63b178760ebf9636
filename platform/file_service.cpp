#include "platform/file_service.h"

#include <cstring>

bool copyPathTerminated(std::string_view path, char (&buffer)[kPathBufferBytes]) {
  if (path.size() > kMaxPathBytes) return false;
  std::memcpy(buffer, path.data(), path.size());
  buffer[path.size()] = '\0';
  return true;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t directoryWalkStart(std::string_view path) {
  const bool drive = path.size() >= kDrivePrefixBytes && path[1] == ':' && isPathSeparator(path[2]);
  return drive ? kDrivePrefixBytes : 0;
}

void forEachDirectoryPrefix(std::string_view path, DirectoryPrefixVisitor visit, void* context) {
  char buffer[kPathBufferBytes];
  if (path.empty() || !copyPathTerminated(path, buffer)) return;
  const std::size_t start = directoryWalkStart(path);
  for (std::size_t i = start; i <= path.size(); ++i) {
    const bool cut_here = i == path.size() || isPathSeparator(buffer[i]);
    if (!cut_here || i <= start) continue;
    const char saved = buffer[i];
    buffer[i] = '\0';
    visit(buffer, context);
    buffer[i] = saved;
  }
}
