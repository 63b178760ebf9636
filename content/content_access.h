// What every piece of content handling shares: the FNV-1a body digests, the magic comparison, the
// asset kinds with their names and URL paths, and the one HTTP GET through which content is fetched.
// The little-endian field readers (readU16Le, readU32Le, readI16Le) come from runtime/byte_order.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/services.h"
#include "runtime/byte_order.h"

// What an asset reference points at. Files carry it as one byte; values above 2 are malformed.
enum class AssetKind : std::uint8_t {
  mesh = 0,      // "/mesh/" + mesh name
  material = 1,  // "/material/" + material name
  other = 2,     // valid and stored, but never fetched, named or looked up
};
inline constexpr std::uint8_t kMaxAssetKindValue = 2;

inline constexpr std::uint32_t kFnv1a32OffsetBasis = 0x811C9DC5u;
inline constexpr std::uint32_t kFnv1a32Prime = 0x01000193u;

// Header lengths that the whole-body digest skips.
inline constexpr std::size_t kMaterialHeaderSize = 20;
inline constexpr std::size_t kMeshHeaderSize = 26;
inline constexpr std::size_t kPrefabHeaderSize = 22;

// Request paths are built in a buffer of this size; the longest is "/material/dark_green" (20 bytes).
inline constexpr std::size_t kAssetPathCapacity = 64;

// 32-bit FNV-1a of the bytes; the empty string gives the offset basis.
std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes);

// FNV-1a of every byte after the first header_size bytes, trailing bytes included;
// 0 when the body is not longer than the header.
std::uint32_t bodyHash(std::span<const std::uint8_t> body, std::size_t header_size);

// True exactly when bodyHash(body, header_size) equals expected.
bool bodyHashMatches(std::span<const std::uint8_t> body, std::size_t header_size, std::uint32_t expected);

// False when bytes is shorter than magic, else whether its first bytes equal magic byte for byte.
bool magicEquals(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic);
bool magicEquals(std::span<const std::uint8_t> bytes, std::string_view magic);

// Name of a mesh (kind 0) or material (kind 1) id; empty for an id without a name.
// Any other kind is a broken invariant of the caller.
std::string_view assetName(AssetKind kind, std::uint16_t id);

// Writes the kind's path prefix and the asset's name into destination; returns the length.
// Only kinds 0 and 1 are fetched by name; any other kind is a broken invariant.
std::size_t buildAssetPath(char (&destination)[kAssetPathCapacity], AssetKind kind, std::uint16_t id);

// One content GET: the body length (1 to destination.size()), or nothing for a failed transfer,
// a status other than 200 or an empty body. Writes no log line of its own.
std::optional<std::uint32_t> fetchInto(const HttpService& http, std::string_view host, std::uint16_t port,
                                       bool tls, std::string_view path, std::span<std::uint8_t> destination);
