// The input language of the world session fuzz target: a list of steps, each one byte naming what
// the fake game server, content server or disk does next (modulo kOpCount), then that step's
// arguments. Reading past the end gives zeros. The seed writer speaks it too, so that the fuzzer
// starts from whole sessions (welcome, horizon, play) instead of from nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "world/placement_math.h"

namespace world_script {

enum Op : std::uint8_t {
  kOpTcpBytes,       // n, then n raw stream bytes
  kOpWelcome,        // flags, entity, avatar prefab, appearance, spawn x, spawn z, [cut], [url], [token]
  kOpAppearance,     // entity, appearance
  kOpHorizon,        // counts (loads low nibble, unloads high nibble, each mod 6), then per unload a
                     // chunk choice, per load a chunk choice and a digest mode [, digest]
  kOpSnapshot,       // flags, ack delta (signed), count, records
  kOpDatagram,       // n, then n raw datagram bytes from the server's address
  kOpServe,          // path choice, mode, mode arguments
  kOpCacheFile,      // chunk choice, mode, mode arguments
  kOpFrame,          // keys, mouse dx, mouse dy, milliseconds: one bootstrap tick or one frame
  kOpTcpPiece,       // the largest single receive, in 16-byte steps (0: one byte at a time)
  kOpTcpClose,       // the server closes the stream after what it has sent
  kOpServiceFaults,  // bit 0: HTTP down, bit 1: cache writes fail
  kOpCount
};

// Chunks a script names, by choice byte modulo the count: the 3 x 3 around the origin, then three
// that no neighbourhood of the first welcome holds.
inline constexpr std::size_t kChunkChoices = 12;
inline constexpr ChunkId kChunkChoiceIds[kChunkChoices] = {
    {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 0, 0}, {0, 0, 0},     {1, 0, 0},
    {-1, 0, 1},  {0, 0, 1},  {1, 0, 1},  {2, 0, 0},  {0, 1, 0}, {-32768, 32767, -32768},
};

// Where the expected digest of a horizon load comes from.
enum DigestMode : std::uint8_t { kDigestServed, kDigestCached, kDigestZero, kDigestGiven, kDigestModes };

// What kOpServe puts at a path.
enum ServeMode : std::uint8_t {
  kServeCanned,    // the canned body
  kServeMissing,   // the GET fails
  kServeFlipByte,  // u16 offset, u8 mask: the canned body with one byte changed
  kServeCut,       // u16 length: the canned body cut to that length
  kServeBytes,     // n, then n bytes
  kServeModes
};

// Path choices of kOpServe beyond the content paths: the signed indexes swap index and signature.
enum PathChoice : std::uint8_t {
  kPathSignedFullIndex,   // an index listing every canned mesh and material, with its signature
  kPathSignedEmptyIndex,  // an index of no entries (nothing checked), with its signature
  kPathIndex,
  kPathIndexSignature,
  kPathFirstAsset,        // then the materials, meshes, prefabs and chunks in FakeContent's order
};

// What kOpCacheFile puts in a chunk's cache file.
enum CacheMode : std::uint8_t {
  kCacheServed,  // the chunk's served body
  kCacheCut,     // u8 length: the served body cut short, as a crash mid-write leaves it
  kCacheLong,    // u8 pages: the served body followed by pages x 256 + 4096 bytes
  kCacheBytes,   // n, then n bytes
  kCacheRemove,
  kCacheModes
};

inline constexpr std::uint8_t kWelcomeShortToken = 0x01;  // layout B (4-byte token)
inline constexpr std::uint8_t kWelcomeCut = 0x02;         // payload cut to the next byte's length
inline constexpr std::uint8_t kWelcomeUrlShift = 2;       // two bits: content.test:8081, https, localhost, given
inline constexpr std::uint8_t kWelcomeAvatarHash = 0x10;  // the avatar prefab's digest, else 0
inline constexpr std::uint8_t kWelcomeGivenToken = 0x20;  // token from the next 8 bytes

inline constexpr std::uint8_t kSnapshotWrongToken = 0x01;
inline constexpr std::uint8_t kSnapshotWrongSender = 0x02;

inline constexpr std::uint8_t kKeyW = 0x01, kKeyS = 0x02, kKeyA = 0x04, kKeyD = 0x08, kKeySpace = 0x10,
                              kKeyQuit = 0x20;

inline constexpr std::size_t kEntityChoices = 24;  // entity ids are 0 to 23: the welcome's id recurs
inline constexpr std::size_t kSlotChoices = 18;    // slots 16 and 17 do not exist

// Reads the script; past the end every read gives zero.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
  std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }
  // Up to n bytes as they stand in the script.
  std::span<const std::uint8_t> take(std::size_t n) {
    const std::size_t start = std::min(at, bytes.size());
    const std::size_t count = std::min(n, bytes.size() - start);
    at = start + count;
    return bytes.subspan(start, count);
  }
};

// Builds scripts for the seed writer.
struct Writer {
  std::vector<std::uint8_t> bytes;

  Writer& op(Op o) { return u8(o); }
  Writer& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  Writer& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
  Writer& frames(int count, std::uint8_t keys = 0) {
    for (int i = 0; i < count; ++i) op(kOpFrame).u8(keys).u8(0).u8(0).u8(16);
    return *this;
  }
  // Loads listed chunks with the digests of their served bodies after unloading others.
  Writer& horizon(std::initializer_list<std::uint8_t> unloads, std::initializer_list<std::uint8_t> loads) {
    op(kOpHorizon).u8(static_cast<std::uint8_t>(loads.size() | (unloads.size() << 4)));
    for (std::uint8_t c : unloads) u8(c);
    for (std::uint8_t c : loads) u8(c).u8(kDigestServed);
    return *this;
  }
};

}  // namespace world_script
