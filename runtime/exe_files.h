// Files beside the executable: its directory, files read whole into an arena, the chunk cache path.
// Paths are ANSI byte strings built in fixed 260-byte buffers; a path handed to the system ends in a
// zero byte, so it holds at most 259 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/arena.h"
#include "runtime/errors.h"

inline constexpr std::size_t kPathBufferBytes = 260;
inline constexpr std::string_view kChunkCacheDirName = "cache/chunk";

// ---- Portable string work -------------------------------------------------------------------

// Index just after the last backslash or forward slash, or none when the text holds neither.
std::optional<std::size_t> lastSeparatorEnd(std::string_view text);

// Replaces every forward slash by a backslash, in place.
void toBackslashes(std::span<char> text);

// Writes directory, a backslash unless the directory is empty or already ends in a separator, and
// name into out (no terminator). PathTooLong when directory + name + 2 exceeds the capacity.
Result<std::size_t> joinPath(std::string_view directory, std::string_view name, char* out,
                             std::size_t capacity);

// The directory part (separator included) of a module file name as the system reported it in a
// 260-byte buffer: reported_length is the system's count. PathTooLong when the count is 0 or does
// not fit the buffer, when there is no separator, or when the directory exceeds the capacity.
Result<std::size_t> exeDirFromModuleName(const char* module_name, std::uint32_t reported_length,
                                         char* out, std::size_t capacity);

// Turns a module file name in its own 260-byte buffer into the path of name beside it: name is
// written over the module's file name with its forward slashes turned into backslashes, and a zero
// byte ends it. Returns the path's length, or PathTooLong.
Result<std::size_t> exeRelativePath(char (&module_name)[kPathBufferBytes],
                                    std::uint32_t reported_length, std::string_view name);

// ---- Windows (exe_files_win.cpp) -----------------------------------------------------------

// The running executable's directory, separator included, copied to the start of out.
Result<std::size_t> getExeDir(char* out, std::size_t capacity);

// The whole file at name (relative to the executable's directory; either slash) in the arena:
// PathTooLong, FileOpenFailed, FileReadFailed or ArenaFull.
Result<std::span<std::uint8_t>> readExeRelativeFile(Arena& arena, std::string_view name);

// The whole file at a zero-terminated path, read into the arena.
Result<std::span<std::uint8_t>> readWholeFile(Arena& arena, const char* path);

// Reads exactly size bytes from an open file handle into the arena; fewer is FileReadFailed (a
// file that shrank since its size was taken). The arena space of a failed read is not given back.
Result<std::span<std::uint8_t>> readFileBytes(void* file_handle, std::uint64_t size, Arena& arena);

// The chunk cache directory: the executable's directory joined with "cache/chunk" (the forward
// slash stays). Returns the length written to out (no terminator).
Result<std::size_t> resolveChunkCacheDir(char (&out)[kPathBufferBytes]);
