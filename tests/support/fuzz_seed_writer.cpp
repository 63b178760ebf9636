// Writes the fuzz targets' seed corpora from the fixture byte tables: `fuzz_seed_writer <dir>`
// makes <dir>/<target>/<seed> files. Each seed is a valid input of the target's format, so that the
// fuzzer starts behind the magic and digest checks; the largest ones fill a format's limits
// (4096 vertices, 1024 index entries, 64 instances, 32 prefab parts, 16 snapshot records).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "content/chunk_format.h"
#include "content/content_index.h"
#include "content/format_fixtures.h"
#include "content/mesh_format.h"
#include "content/prefab_format.h"
#include "runtime/world_script.h"
#include "session/content_fake.h"
#include "session/snapshot_fixture.h"
#include "session/tcp_messages.h"

namespace {

std::filesystem::path g_root;

void writeSeed(const char* target, const char* name, const Bytes& bytes) {
  const std::filesystem::path dir = g_root / target;
  std::filesystem::create_directories(dir);
  std::FILE* file = std::fopen((dir / name).string().c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror("fuzz_seed_writer");
    std::exit(1);
  }
  std::fclose(file);
}

// The fuzz targets of the content formats read a mode byte first: odd re-seals the digest.
Bytes sealed(const Bytes& body) {
  Bytes b = {0x01};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes magic(const char* name) {
  Bytes b(12, 0);
  for (std::size_t i = 0; name[i] != 0; ++i) b[i] = static_cast<std::uint8_t>(name[i]);
  return b;
}

Bytes fullChunk() {
  Bytes b = magic("GAME_CHUNK");
  appendLe(b, 2, 2);
  appendLe(b, 0, 4);
  appendLe(b, kMaxChunkInstances, 2);
  b.push_back(static_cast<std::uint8_t>(kMaxChunkPaletteEntries));
  b.push_back(0);
  for (std::uint32_t i = 0; i < kMaxChunkPaletteEntries; ++i) {
    appendLe(b, i + 1, 2);
    appendLe(b, 0, 4);
  }
  for (std::uint32_t i = 0; i < kMaxChunkInstances; ++i) {
    b.push_back(static_cast<std::uint8_t>(i % kMaxChunkPaletteEntries));
    b.insert(b.end(), 6, 0);
    appendLe(b, i * 1000, 4);
    b.insert(b.end(), 10, 0);
  }
  sealDigest(b, 14, kChunkHeaderSize, b.size());
  return b;
}

Bytes fullMesh() {
  Bytes b = magic("GAME_MESH");
  appendLe(b, 1, 2);
  appendLe(b, 0, 2);
  appendLe(b, kMaxMeshVertices, 4);
  appendLe(b, kMaxMeshParts, 2);
  appendLe(b, 0, 4);
  for (std::uint32_t i = 0; i < kMaxMeshVertices; ++i) {
    for (float f : {static_cast<float>(i % 64), static_cast<float>(i / 64), 0.0f, 0.5f, 0.5f}) appendF32(b, f);
  }
  const std::uint32_t per_part = kMaxMeshVertices / kMaxMeshParts;
  for (std::uint32_t i = 0; i < kMaxMeshParts; ++i) {
    appendLe(b, i * per_part, 4);
    appendLe(b, per_part, 4);
    appendLe(b, 1 + i % 8, 2);
  }
  sealDigest(b, 22, kMeshHeaderSize, b.size());
  return b;
}

Bytes fullPrefab() {
  Bytes b = magic("GAME_PREFAB");
  appendLe(b, 1, 2);
  appendLe(b, 0, 2);
  appendLe(b, kMaxPrefabParts, 2);
  appendLe(b, 0, 4);
  for (std::uint32_t i = 0; i < kMaxPrefabParts; ++i) {
    b.push_back(static_cast<std::uint8_t>(i % 3));
    appendLe(b, 1 + i % 3, 2);
    appendLe(b, 0, 4);
    for (float f : {static_cast<float>(i), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) appendF32(b, f);
  }
  sealDigest(b, 18, kPrefabHeaderSize, b.size());
  return b;
}

Bytes fullIndex() {
  Bytes b = {'G', 'I', 'D', 'X'};
  appendLe(b, 1, 2);
  appendLe(b, kMaxContentIndexEntries, 4);
  for (std::uint32_t i = 0; i < kMaxContentIndexEntries; ++i) {
    b.push_back(static_cast<std::uint8_t>(i % 3));
    appendLe(b, i / 3, 2);
    appendLe(b, 0x9E3779B9u * (i + 1), 4);
  }
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes horizonPayload(std::uint32_t loads, std::uint32_t unloads) {
  Bytes b = {static_cast<std::uint8_t>(loads), static_cast<std::uint8_t>(unloads), 0, 0};
  for (std::uint32_t i = 0; i < loads; ++i) {
    putBe(b, i % 3, 2);
    putBe(b, 0, 2);
    putBe(b, static_cast<std::uint16_t>(i / 3), 2);
    putBe(b, 0, 2);
    putBe(b, 0xCAFE0000u + i, 4);
  }
  for (std::uint32_t i = 0; i < unloads; ++i) {
    putBe(b, static_cast<std::uint16_t>(-static_cast<int>(i)), 2);
    putBe(b, 1, 2);
    putBe(b, 2, 2);
    putBe(b, 0, 2);
  }
  return b;
}

Bytes frame(std::uint8_t type, const Bytes& payload) {
  Bytes b = {type};
  putBe(b, payload.size(), 2);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A welcome payload: token, UDP port 27501, acked input 7, entity 42, spawn (1, 2, -3), identity
// orientation, content URL "http://localhost:8080", avatar prefab 1 unchecked, appearance 5.
Bytes welcomePayload(const WelcomeLayout& l) {
  Bytes b;
  putBe(b, 0x0102030405060708ull, static_cast<int>(l.token_bytes));
  putBe(b, 27501, 2);
  putBe(b, 7, 4);
  putBe(b, 42, 4);
  for (std::uint32_t bits : {0x3F800000u, 0x40000000u, 0xC0400000u, 0u, 0u, 0u, 0x3F800000u}) putBe(b, bits, 4);
  const Bytes url = text("http://localhost:8080");
  putBe(b, url.size(), 2);
  Bytes area(kContentUrlBytes, 0);
  std::copy(url.begin(), url.end(), area.begin());
  b.insert(b.end(), area.begin(), area.end());
  putBe(b, 1, 2);
  putBe(b, 0, 4);
  b.push_back(5);
  return b;
}

Bytes fullSnapshot() {
  Bytes b = snapshotHeader(7, 0xFFFFFFFFu, static_cast<std::uint8_t>(kSnapshotMaxRecords));
  for (std::uint8_t slot = 0; slot < kSnapshotMaxRecords; ++slot) {
    if (slot % 2 == 0) {
      putFullRecord(b, slot, 100u + slot, slot % 9, PoseMm{slot * 1000, 1650, -slot * 500, 10, 20});
    } else {
      putPartialRecord(b, slot, kRecordPose | kRecordState | kRecordChunkIndex, PoseMm{1, 2, 3}, 1, 4);
    }
  }
  return b;
}

Bytes inputDatagramSeed() {
  Bytes b;
  appendLe(b, 10'000'000, 8);  // ticks per second
  appendLe(b, 123'456'789, 8);  // now
  appendLe(b, 41, 4);           // acked sequence
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f}) appendF32(b, f);
  b.push_back(kInputDatagramBytes);  // room
  b.push_back(kButtonW | kButtonSpace);
  b.push_back(200);  // ticks later
  b.push_back(9);
  return b;
}

void writeFormatSeeds() {
  writeSeed("chunk_format_fuzz", "three_entry", sealed(kThreeEntryChunkBody));
  writeSeed("chunk_format_fuzz", "full", sealed(fullChunk()));
  writeSeed("mesh_format_fuzz", "triangle", sealed(kTriangleMeshBody));
  writeSeed("mesh_format_fuzz", "full", sealed(fullMesh()));
  writeSeed("material_format_fuzz", "red", sealed(kRedMaterialBody));
  writeSeed("prefab_format_fuzz", "two_part", sealed(kTwoPartPrefabBody));
  writeSeed("prefab_format_fuzz", "full", sealed(fullPrefab()));
  writeSeed("content_index_fuzz", "two_entries", kTestIndexBody);
  writeSeed("content_index_fuzz", "full", fullIndex());
  writeSeed("ed25519_fuzz", "test_index",
            concat({Bytes(std::begin(kTestIndexPublicKey), std::end(kTestIndexPublicKey)), kTestIndexSignature,
                    kTestIndexBody}));
  writeSeed("content_url_fuzz", "plain", text("http://content.test:8081/"));
  writeSeed("content_url_fuzz", "tls", text("https://content.example"));
  writeSeed("content_url_fuzz", "bare", text("localhost:8080"));
}

void writeSessionSeeds() {
  writeSeed("client_config_fuzz", "host_port", text("game.example:27500\n1962"));
  writeSeed("client_config_fuzz", "ipv4", text("10.0.0.7:65535\n0080"));
  const Bytes two_loads = horizonPayload(2, 1);
  writeSeed("horizon_decode_fuzz", "two_loads", concat({{32}, two_loads}));
  writeSeed("horizon_decode_fuzz", "full", concat({{32}, horizonPayload(kHorizonMaxLoads, kHorizonMaxUnloads)}));
  writeSeed("input_datagram_fuzz", "walking", inputDatagramSeed());
  Bytes one = snapshotHeader(3, 1, 1);
  putFullRecord(one, 2, 42, 4, PoseMm{1000, 1650, -2000, 0, 9000});
  writeSeed("snapshot_decode_fuzz", "one_full", one);
  writeSeed("snapshot_decode_fuzz", "full", fullSnapshot());
  const Bytes welcome_a = welcomePayload(kWelcomeLayoutA);
  const Bytes welcome_b = welcomePayload(kWelcomeLayoutB);
  writeSeed("welcome_decode_fuzz", "layout_a", welcome_a);
  writeSeed("welcome_decode_fuzz", "layout_b", welcome_b);
  writeSeed("tcp_frame_fuzz", "bootstrap",
            concat({frame(2, welcome_a), frame(3, {0, 0, 0, 42, 5}), frame(5, two_loads), {5, 0}}));
  writeSeed("tcp_frame_fuzz", "full_horizon", frame(5, horizonPayload(kHorizonMaxLoads, kHorizonMaxUnloads)));
}

// Whole sessions for the world session target: a walk across a chunk border with people about,
// a warm start from the disk cache, and a content server with faults.
void writeWorldSeeds() {
  using namespace world_script;
  const auto welcome = [](Writer& w) {
    w.op(kOpWelcome).u8(kWelcomeAvatarHash).u8(5).u8(3).u8(2).u8(0).u8(0);
    w.horizon({}, {0, 1, 2, 3, 4}).horizon({}, {5, 6, 7, 8});
  };
  const auto person = [](Writer& w, std::uint8_t slot, std::uint8_t entity, std::uint8_t state) {
    w.u8(slot).u8(kRecordFull).u8(entity).u8(0).u8(state).u8(4).u8(4).u8(0).u8(2).u8(0).u8(10);
  };
  Writer walk;
  welcome(walk);
  walk.frames(4);
  walk.op(kOpSnapshot).u8(0).u8(1).u8(2);
  person(walk, 0, 9, 0);
  person(walk, 1, 5, 0);
  walk.op(kOpAppearance).u8(9).u8(3);
  walk.frames(5, kKeyW).horizon({0, 3, 6}, {9, 10}).frames(3, kKeyW);
  walk.op(kOpSnapshot).u8(0).u8(2).u8(1);
  person(walk, 0, 9, kServerStateGone);
  walk.frames(3).frames(1, kKeyQuit);
  writeSeed("world_session_fuzz", "walk", walk.bytes);

  Writer warm;
  for (std::uint8_t chunk = 0; chunk < 9; ++chunk) warm.op(kOpCacheFile).u8(chunk).u8(kCacheServed);
  warm.op(kOpCacheFile).u8(4).u8(kCacheCut).u8(30);
  warm.op(kOpCacheFile).u8(5).u8(kCacheLong).u8(2);
  welcome(warm);
  warm.frames(6).horizon({4}, {4}).frames(2);
  writeSeed("world_session_fuzz", "warm", warm.bytes);

  Writer faults;
  faults.op(kOpTcpPiece).u8(1);
  faults.op(kOpServe).u8(kPathFirstAsset + 8).u8(kServeFlipByte).u16(40).u8(0x10);  // mesh "room"
  faults.op(kOpServe).u8(kPathFirstAsset + 2).u8(kServeMissing);                      // material "blue"
  faults.op(kOpServiceFaults).u8(2);
  welcome(faults);
  faults.op(kOpHorizon).u8(0x02).u8(9).u8(kDigestGiven).u32(0xDEADBEEF).u8(10).u8(kDigestZero);
  faults.frames(40);
  faults.op(kOpTcpClose).frames(3);
  writeSeed("world_session_fuzz", "faults", faults.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer <directory>\n");
    return 2;
  }
  g_root = argv[1];
  writeFormatSeeds();
  writeSessionSeeds();
  writeWorldSeeds();
  return 0;
}
