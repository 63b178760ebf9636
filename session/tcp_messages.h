// The messages of the game-server TCP stream: the hello the client sends, and the welcome,
// appearance and horizon frames the server sends. All integers big-endian, floats as bit patterns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "world/placement_math.h"

// ---- Hello (client to server), always 134 bytes including the frame header ----
inline constexpr std::uint8_t kProtocolVersion = 4;
inline constexpr std::size_t kHelloTextBytes = 64;  // name and phrase areas, zero-padded
inline constexpr std::size_t kHelloVersionOffset = 3;
inline constexpr std::size_t kHelloNameLenOffset = 4;
inline constexpr std::size_t kHelloNameOffset = 5;
inline constexpr std::size_t kHelloPhraseLenOffset = kHelloNameOffset + kHelloTextBytes;
inline constexpr std::size_t kHelloPhraseOffset = kHelloPhraseLenOffset + 1;
inline constexpr std::size_t kHelloFrameBytes = 134;
inline constexpr std::uint16_t kHelloPayloadBytes = 131;
static_assert(kHelloPhraseLenOffset == 69 && kHelloPhraseOffset == 70);
static_assert(kHelloPhraseOffset + kHelloTextBytes == kHelloFrameBytes);
static_assert(kHelloFrameBytes == 3 + kHelloPayloadBytes);

struct HelloMessage {
  std::uint8_t version = kProtocolVersion;
  std::uint8_t player_name_len = 0;
  std::array<std::uint8_t, kHelloTextBytes> player_name{};
  std::uint8_t access_phrase_len = 0;  // the phrase is a secret: never logged
  std::array<std::uint8_t, kHelloTextBytes> access_phrase{};
};

// ---- Welcome (frame type 2): two layouts, chosen by the payload length ----
inline constexpr std::size_t kContentUrlBytes = 128;

struct WelcomeLayout {
  std::size_t token_bytes;  // 8 in layout A, 4 in layout B
  std::size_t udp_port;
  std::size_t acked_input_seq;
  std::size_t entity_id;
  std::size_t spawn_position;
  std::size_t spawn_orientation;
  std::size_t content_url_len;
  std::size_t content_url;
  std::size_t avatar_prefab_id;
  std::size_t avatar_prefab_hash;
  std::size_t appearance;
  std::size_t minimum_bytes;  // one past the last field
};

inline constexpr WelcomeLayout kWelcomeLayoutA{8, 8, 10, 14, 18, 30, 46, 48, 176, 178, 182, 183};
inline constexpr WelcomeLayout kWelcomeLayoutB{4, 4, 6, 10, 14, 26, 42, 44, 172, 174, 178, 179};

constexpr bool welcomeLayoutIsPacked(const WelcomeLayout& l) {
  return l.udp_port == l.token_bytes && l.acked_input_seq == l.udp_port + 2 &&
         l.entity_id == l.acked_input_seq + 4 && l.spawn_position == l.entity_id + 4 &&
         l.spawn_orientation == l.spawn_position + 12 && l.content_url_len == l.spawn_orientation + 16 &&
         l.content_url == l.content_url_len + 2 && l.avatar_prefab_id == l.content_url + kContentUrlBytes &&
         l.avatar_prefab_hash == l.avatar_prefab_id + 2 && l.appearance == l.avatar_prefab_hash + 4 &&
         l.minimum_bytes == l.appearance + 1;
}
static_assert(welcomeLayoutIsPacked(kWelcomeLayoutA) && kWelcomeLayoutA.minimum_bytes == 183);
static_assert(welcomeLayoutIsPacked(kWelcomeLayoutB) && kWelcomeLayoutB.minimum_bytes == 179);

struct WelcomeMessage {
  std::uint64_t session_token = 0;  // a secret: never logged
  std::uint16_t udp_port = 0;
  std::uint32_t acked_input_seq = 0;
  std::uint32_t entity_id = 0;
  Vector3 spawn_position{};
  Quaternion spawn_orientation{};
  std::uint16_t content_url_len = 0;  // as sent; may exceed the 128-byte area
  std::array<std::uint8_t, kContentUrlBytes> content_url{};  // first min(len, 128) bytes, zero after
  std::uint16_t avatar_prefab_id = 0;
  std::uint32_t avatar_prefab_hash = 0;  // 0 = not checked
  std::uint8_t appearance = 0;
};

// ---- Appearance (frame type 3): at least 5 bytes ----
inline constexpr std::size_t kAppearancePayloadBytes = 5;

struct AppearanceFrame {
  std::uint32_t entity_id = 0;
  std::uint8_t appearance = 0;
};

struct BootstrapMessage {
  enum class Kind : std::uint8_t { invalid, welcome, appearance };
  Kind kind = Kind::invalid;
  WelcomeMessage welcome{};
  AppearanceFrame appearance{};
};

// ---- Horizon (frame type 5): chunks to load and to unload ----
inline constexpr std::size_t kWireChunkIdBytes = 8;
inline constexpr std::size_t kHorizonHeaderBytes = 4;
inline constexpr std::size_t kHorizonLoadEntryBytes = kWireChunkIdBytes + 4;
inline constexpr std::size_t kHorizonUnloadEntryBytes = kWireChunkIdBytes;
inline constexpr std::size_t kHorizonMaxLoads = 32;
inline constexpr std::size_t kHorizonMaxUnloads = 32;
static_assert(kHorizonLoadEntryBytes == 12);

struct HorizonLoad {
  std::uint32_t expected_hash = 0;
  ChunkId chunk_id{};
};

// The lists live in caller-supplied arrays; the frame holds views of the used front of each.
struct HorizonFrame {
  std::span<const HorizonLoad> loads;
  std::span<const ChunkId> unloads;
};

// Writes the hello into buffer (at least 134 bytes); returns 134, or 0 when it does not fit.
std::size_t encodeHello(std::span<std::uint8_t> buffer, const HelloMessage& hello);

// Type 2 gives a welcome or invalid, type 3 an appearance or invalid, any other type invalid.
BootstrapMessage decodeBootstrapMessage(std::uint8_t frame_type, std::span<const std::uint8_t> payload);

// Decodes into the caller's arrays; nothing when the type is not 5, the payload is short or a
// list exceeds its array. An invalid frame yields no entries at all.
std::optional<HorizonFrame> decodeHorizonFrame(std::uint8_t frame_type,
                                               std::span<const std::uint8_t> payload,
                                               std::span<HorizonLoad> loads,
                                               std::span<ChunkId> unloads);

// x, y, z as signed 16-bit at offsets 0, 2, 4; bytes 6 and 7 are not read.
std::optional<ChunkId> decodeWireChunkId(std::span<const std::uint8_t> bytes);

void logHorizonFrameInvalid(std::uint8_t frame_type);
void logAppearanceFrameInvalid(std::uint8_t frame_type);
