/*
 * Encodes the hello and decodes the welcome, appearance and horizon payloads that the server
 * sends. decodeBootstrapMessage picks a welcome layout by payload length and passes it to
 * decodeWelcome, which reads each field at that layout's offset. decodeHorizonFrame checks every
 * length before reading anything and fills arrays owned by the caller. The decoders read fixed
 * positions only and ignore any bytes after the last field.
 */
#include "session/tcp_messages.h"

#include <algorithm>

#include "runtime/byte_order.h"
#include "runtime/log_format.h"
#include "session/tcp_frame.h"

std::size_t encodeHello(std::span<std::uint8_t> buffer, const HelloMessage& hello) {
  if (buffer.size() < kHelloFrameBytes) return 0;
  // The return value needs no check, because the buffer was just shown to hold the whole frame.
  writeFrameHeader(buffer, kFrameTypeHello, kHelloPayloadBytes);
  buffer[kHelloVersionOffset] = hello.version;
  buffer[kHelloNameLenOffset] = hello.player_name_len;
  // Both text areas are copied whole, 64 bytes each, whatever the stated length, so the padding
  // after the text is sent as it is.
  std::copy(hello.player_name.begin(), hello.player_name.end(), buffer.begin() + kHelloNameOffset);
  buffer[kHelloPhraseLenOffset] = hello.access_phrase_len;
  std::copy(hello.access_phrase.begin(), hello.access_phrase.end(),
            buffer.begin() + kHelloPhraseOffset);
  return kHelloFrameBytes;
}

namespace {

Vector3 readVector3Be(const std::uint8_t* p) {
  return Vector3{readF32Be(p), readF32Be(p + 4), readF32Be(p + 8)};
}

WelcomeMessage decodeWelcome(std::span<const std::uint8_t> payload, const WelcomeLayout& layout) {
  const std::uint8_t* p = payload.data();
  WelcomeMessage w{};
  // Layout A carries an 8-byte token. Layout B's 4-byte token is widened, so its upper half is 0.
  w.session_token = layout.token_bytes == 8 ? readU64Be(p) : std::uint64_t{readU32Be(p)};
  w.udp_port = readU16Be(p + layout.udp_port);
  w.acked_input_seq = readU32Be(p + layout.acked_input_seq);
  w.entity_id = readU32Be(p + layout.entity_id);
  w.spawn_position = readVector3Be(p + layout.spawn_position);
  // The layout guarantees 16 bytes from here, so the read cannot fail.
  w.spawn_orientation = readQuaternionBe(payload.subspan(layout.spawn_orientation)).value();
  w.content_url_len = readU16Be(p + layout.content_url_len);
  // A stated length over 128 copies only 128 bytes, and the rest of the area keeps the zeros from
  // w{}. The 128-byte area lies within minimum_bytes, so the copy stays inside the payload.
  const std::size_t url_bytes = std::min<std::size_t>(w.content_url_len, kContentUrlBytes);
  std::copy_n(p + layout.content_url, url_bytes, w.content_url.begin());
  w.avatar_prefab_id = readU16Be(p + layout.avatar_prefab_id);
  w.avatar_prefab_hash = readU32Be(p + layout.avatar_prefab_hash);
  w.appearance = p[layout.appearance];
  return w;
}

}  // namespace

BootstrapMessage decodeBootstrapMessage(std::uint8_t frame_type,
                                        std::span<const std::uint8_t> payload) {
  BootstrapMessage message{};
  if (frame_type == kFrameTypeWelcome) {
    // The longer layout is tried first. A payload of 183 bytes or more is read as layout A, 179 to
    // 182 bytes as layout B, and anything shorter stays invalid.
    if (payload.size() >= kWelcomeLayoutA.minimum_bytes) {
      message.kind = BootstrapMessage::Kind::welcome;
      message.welcome = decodeWelcome(payload, kWelcomeLayoutA);
    } else if (payload.size() >= kWelcomeLayoutB.minimum_bytes) {
      message.kind = BootstrapMessage::Kind::welcome;
      message.welcome = decodeWelcome(payload, kWelcomeLayoutB);
    }
  } else if (frame_type == kFrameTypeAppearance) {
    if (payload.size() >= kAppearancePayloadBytes) {
      message.kind = BootstrapMessage::Kind::appearance;
      message.appearance = AppearanceFrame{readU32Be(payload.data()), payload[4]};
    }
  }
  return message;
}

namespace {

// The caller guarantees 8 bytes at p.
ChunkId readWireChunkId(const std::uint8_t* p) {
  return ChunkId{readI16Be(p), readI16Be(p + 2), readI16Be(p + 4)};
}

}  // namespace

std::optional<ChunkId> decodeWireChunkId(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kWireChunkIdBytes) return std::nullopt;
  return readWireChunkId(bytes.data());
}

std::optional<HorizonFrame> decodeHorizonFrame(std::uint8_t frame_type,
                                               std::span<const std::uint8_t> payload,
                                               std::span<HorizonLoad> loads,
                                               std::span<ChunkId> unloads) {
  if (frame_type != kFrameTypeHorizon || payload.size() < kHorizonHeaderBytes) return std::nullopt;
  const std::size_t load_count = payload[0];
  const std::size_t unload_count = payload[1];
  // Each count is one byte, so needed is at most 4 + 12 * 255 + 8 * 255 = 5104 and cannot
  // overflow. For example, one load and two unloads need 4 + 12 + 16 = 32 bytes. Payload bytes 2
  // and 3 are not read.
  const std::size_t needed = kHorizonHeaderBytes + kHorizonLoadEntryBytes * load_count +
                             kHorizonUnloadEntryBytes * unload_count;
  if (payload.size() < needed || load_count > loads.size() || unload_count > unloads.size()) {
    return std::nullopt;
  }
  std::size_t offset = kHorizonHeaderBytes;
  for (std::size_t i = 0; i < load_count; ++i) {
    loads[i].chunk_id = readWireChunkId(payload.data() + offset);
    loads[i].expected_hash = readU32Be(payload.data() + offset + kWireChunkIdBytes);
    offset += kHorizonLoadEntryBytes;
  }
  for (std::size_t i = 0; i < unload_count; ++i) {
    unloads[i] = readWireChunkId(payload.data() + offset);
    offset += kHorizonUnloadEntryBytes;
  }
  // The returned spans are views of the caller's arrays, so those arrays must outlive the frame.
  return HorizonFrame{loads.first(load_count), unloads.first(unload_count)};
}

void logHorizonFrameInvalid(std::uint8_t frame_type) {
  LogMessage<kLogMessageCapacity> m;
  m.text("horizon frame invalid type=").u8(frame_type);
  m.enqueue();
}

void logAppearanceFrameInvalid(std::uint8_t frame_type) {
  LogMessage<kLogMessageCapacity> m;
  m.text("appearance frame invalid type=").u8(frame_type);
  m.enqueue();
}
