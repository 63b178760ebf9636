// The "GAME_MATL" material body: one RGBA tint with which a mesh part is drawn. Declares the
// parser, the fetch by id with its content-index check, and the material log lines.
//
// Body layout (little-endian, exactly 36 bytes):
//   0 magic[12] "GAME_MATL" + 3 zero bytes | 12 version u16 (1) | 14 reserved u16 | 16 hash u32
//   20 red f32 | 24 green f32 | 28 blue f32 | 32 alpha f32
// `hash` is the FNV-1a of bytes 20 to 35 (the declared body).
//
// Loading a material into the scene's material table (loadMaterial / loadSceneMaterial) sits with
// the scene store, beside the MaterialTable it appends to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/content_access.h"
#include "platform/services.h"
#include "runtime/errors.h"

struct GameSession;

inline constexpr std::uint16_t kMaterialFormatVersion = 1;
inline constexpr std::size_t kMaterialMagicSize = 12;
inline constexpr std::size_t kMaterialColorSize = 16;
inline constexpr std::size_t kMaterialBodySize = kMaterialHeaderSize + kMaterialColorSize;  // 36
inline constexpr std::size_t kMaterialFetchBufferSize = 4096;
static_assert(kMaterialBodySize == 36);

// "GAME_MATL" padded with zero bytes to 12.
inline constexpr std::uint8_t kMaterialMagic[kMaterialMagicSize] = {'G', 'A', 'M', 'E', '_', 'M',
                                                                    'A', 'T', 'L', 0,   0,   0};

struct MaterialHeader {
  std::uint8_t magic[kMaterialMagicSize]{};
  std::uint16_t version = 0;
  std::uint16_t reserved = 0;  // read and kept, never checked
  std::uint32_t hash = 0;      // FNV-1a of the 16 colour bytes
};

// The tint the scene's material table stores, copied bit for bit from the body.
struct MaterialColor {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;
};
static_assert(sizeof(MaterialColor) == kMaterialColorSize);

struct ParsedMaterial {
  MaterialHeader header;
  MaterialColor colour;
};

// The header, or nothing when fewer than 20 bytes are given.
std::optional<MaterialHeader> readMaterialHeader(std::span<const std::uint8_t> bytes);

// The colour at the start of bytes, or nothing when fewer than 16 bytes are given.
std::optional<MaterialColor> readMaterialColor(std::span<const std::uint8_t> bytes);

// Checks in order: TruncatedBody (header), InvalidMagic, UnsupportedFormatVersion,
// TruncatedBody (colour), HashMismatch, then BodyTooLarge for any byte after the 36th.
// bytes holds at most kMaterialFetchBufferSize bytes (a caller invariant).
Result<ParsedMaterial> parseMaterial(std::span<const std::uint8_t> bytes);

// GET "/material/<name>" into buffer: the body length, or nothing (no log line).
std::optional<std::uint32_t> fetchMaterialBytes(const HttpService& http, std::string_view host,
                                                std::uint16_t port, bool tls, std::uint16_t material_id,
                                                std::span<std::uint8_t> buffer);

// Fetches from the session's content server and, when the session's content index lists the
// material, checks the whole-body digest against it. The body is the front of buffer.
// Errors: MaterialFetchFailed ("material fetch failed id={d}"),
//         MaterialHashFailed ("material hash mismatch id={d}").
Result<std::uint32_t> fetchMaterial(const GameSession& session, std::uint16_t material_id,
                                    std::span<std::uint8_t, kMaterialFetchBufferSize> buffer);

void logMaterialFetchFailed(std::uint16_t material_id);  // "material fetch failed id={d}"
void logMaterialHashMismatch(std::uint16_t material_id); // "material hash mismatch id={d}"
void logMaterialLoadFailed(std::uint32_t length);        // "material load failed len={d}"
