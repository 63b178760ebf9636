// Chunk bodies on their way into the pending queue: the chunk disk cache ("<x>_<y>_<z>.chunk" in
// the session's cache directory, the body exactly as downloaded), the "/chunk/<x>_<y>_<z>" GET,
// the check against the horizon frame's digest of the declared body, and decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/chunk_format.h"
#include "platform/services.h"
#include "runtime/errors.h"
#include "runtime/exe_files.h"
#include "world/placement_math.h"

struct ChunkQueues;
struct GameSession;

// "-32768_-32768_-32768" is the longest chunk name.
inline constexpr std::size_t kChunkNameCapacity = 32;
inline constexpr std::size_t kChunkUrlPathCapacity = 64;
inline constexpr std::string_view kChunkFileSuffix = ".chunk";
inline constexpr std::string_view kChunkUrlPrefix = "/chunk/";

// A path or name held in a fixed buffer.
template <std::size_t Capacity>
struct FixedText {
  char bytes[Capacity] = {};
  std::size_t length = 0;
  std::string_view view() const { return std::string_view(bytes, length); }
};

struct DeclaredChunkBody {
  ChunkHeader header;
  std::span<const std::uint8_t> body;  // exactly the palette and instance records
};

// Makes the chunk's body available to the chunk step unless the chunk is loaded already. Every
// failure is logged and the chunk skipped; a failed cache write is only logged.
Status ensureChunk(GameSession& session, ChunkId id, std::uint32_t expected);

// The cached body's length when the cache file's declared body matches expected and the whole
// body parses; any miss is silent and leaves the file alone (the download replaces it).
std::optional<std::uint32_t> loadCachedChunk(const FileService& files, std::string_view cache_dir, ChunkId id,
                                             std::uint32_t expected, std::span<std::uint8_t> destination);
Result<std::uint32_t> readChunkCacheFile(const FileService& files, std::string_view cache_dir, ChunkId id,
                                         std::span<std::uint8_t> destination);
// 1 to destination.size() bytes, or FileReadFailed (a missing or empty file included).
Result<std::uint32_t> readViaFileService(const FileService& files, std::string_view path,
                                         std::span<std::uint8_t> destination);

// GET "/chunk/<name>" from the session's content server; ChunkFetchFailed after its log line.
Result<std::uint32_t> fetchChunk(const GameSession& session, ChunkId id, std::span<std::uint8_t> destination);
Result<std::uint32_t> fetchChunkBytes(const GameSession& session, std::string_view path,
                                      std::span<std::uint8_t> destination);

// The header and exactly the declared body; nothing for a short body or counts above 16 and 64.
std::optional<DeclaredChunkBody> chunkDeclaredBody(std::span<const std::uint8_t> bytes);
bool chunkHashMatches(std::span<const std::uint8_t> bytes, std::uint32_t expected);
// ChunkHashFailed, after "chunk hash failed expected={x} len={d}", when the digest differs.
Status verifyChunkHash(std::span<const std::uint8_t> bytes, std::uint32_t expected);

// Creates the cache directory as needed and writes the whole body; false on any failure.
bool writeChunkCache(const FileService& files, std::string_view cache_dir, ChunkId id,
                     std::span<const std::uint8_t> body);

// Whether the body decodes as a chunk (bodies over the chunk buffer's size do not).
bool chunkParses(std::span<const std::uint8_t> body);
// Parses the body and appends it to the pending queue; false when the queue is full or the body
// does not parse.
bool decodeAndQueueChunk(ChunkQueues& queues, ChunkId id, std::span<const std::uint8_t> body);

Result<FixedText<kPathBufferBytes>> chunkCachePath(std::string_view cache_dir, ChunkId id);
FixedText<kChunkUrlPathCapacity> chunkUrlPath(ChunkId id);
// x_y_z in signed decimal; returns the bytes written (at most 20).
std::size_t formatChunkId(ChunkId id, std::span<char> out);

void logChunkFetchFailed(ChunkId id);                               // "chunk fetch failed id=(x,y,z)"
void logChunkHashFailed(std::uint32_t expected, std::uint32_t length);  // "chunk hash failed expected={x} len={d}"
void logChunkCacheWriteFailed(ChunkId id);                          // "chunk cache write failed id=(x,y,z)"
