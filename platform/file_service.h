// File service: read a file into a caller's buffer, write a whole file, create the directories of
// a path. Paths are byte strings in the ANSI code page of at most kMaxPathBytes bytes; each back
// end copies the path into its own terminated buffer before calling the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/services.h"
#include "runtime/exe_files.h"  // kPathBufferBytes: the system's limit, terminator included

inline constexpr std::size_t kMaxPathBytes = kPathBufferBytes - 1;
inline constexpr std::size_t kDrivePrefixBytes = 3;  // "C:\"

// --- Portable helpers (file_service.cpp) ---

// Copies the path and a terminating zero into buffer; false (buffer untouched) when it is too long.
bool copyPathTerminated(std::string_view path, char (&buffer)[kPathBufferBytes]);
bool isPathSeparator(char c);
// 3 when the path starts with a drive prefix ("C:\" or "C:/"), else 0.
std::size_t directoryWalkStart(std::string_view path);
// Calls visit with every prefix of the path that ends just before a separator (shortest first,
// past the drive prefix and non-empty) and then with the whole path. Nothing for an empty path or
// one longer than kMaxPathBytes. The prefix handed to visit is zero-terminated.
using DirectoryPrefixVisitor = void (*)(const char* prefix, void* context);
void forEachDirectoryPrefix(std::string_view path, DirectoryPrefixVisitor visit, void* context);

// --- Windows back ends (file_service_win.cpp); ctx is ignored ---

std::optional<std::uint32_t> readFileInto(void* ctx, std::string_view path,
                                          std::span<std::uint8_t> destination);
bool writeWholeFile(void* ctx, std::string_view path, std::span<const std::uint8_t> data);
void makeDirectories(void* ctx, std::string_view path);

// Fills the file service; ctx is a location whose content the back ends never read.
void installFileService(FileService& file_service, void* ctx);
