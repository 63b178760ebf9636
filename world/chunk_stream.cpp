#include "world/chunk_stream.h"

#include <array>
#include <cstring>

#include "content/content_access.h"
#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/chunk_queue.h"
#include "world/chunk_slots.h"

namespace {

inline constexpr std::size_t kChunkFileNameCapacity = kChunkNameCapacity + 6;

// Signed decimal of one coordinate, the whole 16-bit range included.
std::size_t formatCoordinate(std::int16_t value, char* out) {
  std::size_t length = 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int32_t>(value) : value);
  if (value < 0) out[length++] = '-';
  char digits[5];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out[length++] = digits[--count];
  return length;
}

LogMessage<kLogMessageCapacity>& appendChunkId(LogMessage<kLogMessageCapacity>& m, ChunkId id) {
  return m.i16(id.x).text(",").i16(id.y).text(",").i16(id.z);
}

}  // namespace

std::size_t formatChunkId(ChunkId id, std::span<char> out) {
  char text[kChunkNameCapacity];
  std::size_t length = formatCoordinate(id.x, text);
  text[length++] = '_';
  length += formatCoordinate(id.y, text + length);
  text[length++] = '_';
  length += formatCoordinate(id.z, text + length);
  if (length > out.size()) fatal();
  std::memcpy(out.data(), text, length);
  return length;
}

Result<FixedText<kPathBufferBytes>> chunkCachePath(std::string_view cache_dir, ChunkId id) {
  char name[kChunkFileNameCapacity];
  std::size_t length = formatChunkId(id, std::span<char>(name, kChunkNameCapacity));
  std::memcpy(name + length, kChunkFileSuffix.data(), kChunkFileSuffix.size());
  length += kChunkFileSuffix.size();
  FixedText<kPathBufferBytes> path;
  const Result<std::size_t> joined =
      joinPath(cache_dir, std::string_view(name, length), path.bytes, kPathBufferBytes);
  if (!joined.ok()) return joined.error();
  path.length = joined.value();
  return path;
}

FixedText<kChunkUrlPathCapacity> chunkUrlPath(ChunkId id) {
  FixedText<kChunkUrlPathCapacity> path;
  std::memcpy(path.bytes, kChunkUrlPrefix.data(), kChunkUrlPrefix.size());
  path.length = kChunkUrlPrefix.size();
  path.length += formatChunkId(id, std::span<char>(path.bytes + path.length, kChunkUrlPathCapacity - path.length));
  return path;
}

Result<std::uint32_t> readViaFileService(const FileService& files, std::string_view path,
                                         std::span<std::uint8_t> destination) {
  const std::optional<std::uint32_t> count = files.read_file(files.ctx, path, destination);
  if (!count || *count == 0 || *count > destination.size()) return ClientError::FileReadFailed;
  return *count;
}

Result<std::uint32_t> readChunkCacheFile(const FileService& files, std::string_view cache_dir, ChunkId id,
                                         std::span<std::uint8_t> destination) {
  const Result<FixedText<kPathBufferBytes>> path = chunkCachePath(cache_dir, id);
  if (!path.ok()) return path.error();
  return readViaFileService(files, path.value().view(), destination);
}

std::optional<std::uint32_t> loadCachedChunk(const FileService& files, std::string_view cache_dir, ChunkId id,
                                             std::uint32_t expected, std::span<std::uint8_t> destination) {
  const Result<std::uint32_t> count = readChunkCacheFile(files, cache_dir, id, destination);
  if (!count.ok()) return std::nullopt;
  const std::span<const std::uint8_t> body = destination.first(count.value());
  if (!chunkHashMatches(body, expected)) return std::nullopt;
  // The digest covers only the declared body: a file whose header was damaged (a write cut short,
  // a disk fault) still matches, yet would fail to decode every time it is read.
  if (!chunkParses(body)) return std::nullopt;
  return count.value();
}

Result<std::uint32_t> fetchChunkBytes(const GameSession& session, std::string_view path,
                                      std::span<std::uint8_t> destination) {
  const std::optional<std::uint32_t> count =
      fetchInto(session.http_service, contentHost(session), session.content_port, session.content_tls, path,
                destination);
  if (!count || *count == 0) return ClientError::HttpFailed;
  return *count;
}

Result<std::uint32_t> fetchChunk(const GameSession& session, ChunkId id, std::span<std::uint8_t> destination) {
  const FixedText<kChunkUrlPathCapacity> path = chunkUrlPath(id);
  const Result<std::uint32_t> count = fetchChunkBytes(session, path.view(), destination);
  if (!count.ok()) {
    logChunkFetchFailed(id);
    return ClientError::ChunkFetchFailed;
  }
  return count;
}

std::optional<DeclaredChunkBody> chunkDeclaredBody(std::span<const std::uint8_t> bytes) {
  const std::optional<ChunkHeader> header = readChunkHeader(bytes);
  if (!header) return std::nullopt;
  if (header->palette_count > kMaxChunkPaletteEntries || header->instance_count > kMaxChunkInstances) {
    return std::nullopt;
  }
  const std::uint64_t length = chunkBodySize(header->palette_count, header->instance_count);
  if (bytes.size() < kChunkHeaderSize + length) return std::nullopt;
  return DeclaredChunkBody{*header, bytes.subspan(kChunkHeaderSize, static_cast<std::size_t>(length))};
}

bool chunkHashMatches(std::span<const std::uint8_t> bytes, std::uint32_t expected) {
  const std::optional<DeclaredChunkBody> declared = chunkDeclaredBody(bytes);
  return declared && fnv1a32(declared->body) == expected;
}

Status verifyChunkHash(std::span<const std::uint8_t> bytes, std::uint32_t expected) {
  if (chunkHashMatches(bytes, expected)) return Status::success();
  logChunkHashFailed(expected, static_cast<std::uint32_t>(bytes.size()));
  return ClientError::ChunkHashFailed;
}

bool writeChunkCache(const FileService& files, std::string_view cache_dir, ChunkId id,
                     std::span<const std::uint8_t> body) {
  const Result<FixedText<kPathBufferBytes>> path = chunkCachePath(cache_dir, id);
  if (!path.ok()) return false;
  files.make_dirs(files.ctx, cache_dir);
  return files.write_file(files.ctx, path.value().view(), body);
}

bool chunkParses(std::span<const std::uint8_t> body) {
  if (body.size() > kChunkBodyCapacity) return false;
  ChunkPaletteEntry palette[kMaxChunkPaletteEntries];
  ChunkInstance instances[kMaxChunkInstances];
  return parseChunk(body, palette, instances).ok();
}

bool decodeAndQueueChunk(ChunkQueues& queues, ChunkId id, std::span<const std::uint8_t> body) {
  if (queues.pending_count >= kChunkQueueCapacity) return false;
  if (body.size() > kChunkBodyCapacity) return false;
  DecodedChunk chunk{};
  const Result<ParsedChunk> parsed = parseChunk(body, chunk.palette, chunk.instances);
  if (!parsed.ok()) return false;
  chunk.id = id;
  chunk.instance_count = parsed.value().header.instance_count;
  chunk.palette_count = parsed.value().header.palette_count;
  queues.pending[queues.pending_count] = chunk;
  queues.pending_count += 1;
  return true;
}

Status ensureChunk(GameSession& session, ChunkId id, std::uint32_t expected) {
  if (findChunkSlot(session.chunk_slots, id) != nullptr) return Status::success();
  std::array<std::uint8_t, kChunkBodyCapacity> buffer;
  std::optional<std::uint32_t> length = loadCachedChunk(session.file_service, cacheDir(session), id, expected, buffer);
  const bool from_cache = length.has_value();
  if (!from_cache) {
    const Result<std::uint32_t> fetched = fetchChunk(session, id, buffer);
    if (!fetched.ok()) return skipChunkOnError(id, fetched.error()) ? Status::success() : fetched.status();
    length = fetched.value();
  }
  const std::span<const std::uint8_t> body(buffer.data(), *length);
  const Status verified = verifyChunkHash(body, expected);
  if (!verified.ok()) return skipChunkOnError(id, verified.error()) ? Status::success() : verified;
  if (!from_cache && !writeChunkCache(session.file_service, cacheDir(session), id, body)) {
    logChunkCacheWriteFailed(id);
  }
  if (!decodeAndQueueChunk(session.chunk_queues, id, body)) {
    if (!skipChunkOnError(id, ClientError::ChunkEnqueueFailed)) return ClientError::ChunkEnqueueFailed;
  }
  return Status::success();
}

void logChunkFetchFailed(ChunkId id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk fetch failed id=(");
  appendChunkId(m, id).text(")");
  m.enqueue();
}

void logChunkHashFailed(std::uint32_t expected, std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk hash failed expected=").hex32(expected).text(" len=").u32(length);
  m.enqueue();
}

void logChunkCacheWriteFailed(ChunkId id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk cache write failed id=(");
  appendChunkId(m, id).text(")");
  m.enqueue();
}
