// Test helpers for Windows tests: temporary directories, whole-file reads and writes, and paths
// of files that the build passes in as Linux paths.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with its files at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount64());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempDir() {
    for (const std::string& file : created_) DeleteFileA(file.c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) RemoveDirectoryA(it->c_str());
    RemoveDirectoryA(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) {
    created_.push_back(path_ + "\\" + name);
    return created_.back();
  }
  std::string dir(const std::string& name) {
    dirs_.push_back(path_ + "\\" + name);
    CreateDirectoryA(dirs_.back().c_str(), nullptr);
    return dirs_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> created_;
  std::vector<std::string> dirs_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A Linux path from the build (/work/...) as Wine's Z: drive sees it.
inline std::string windowsPathOf(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
#endif
