// Byte-table content bodies and stub file and HTTP services for the scene and chunk tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/content_access.h"
#include "content/http_stub.h"
#include "content/prefab_format.h"
#include "platform/services.h"
#include "session/game_session.h"
#include "support/test_arena.h"

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void putU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putF32(Bytes& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, v);
}
inline void putMagic(Bytes& b, const char* name) {
  const std::size_t n = std::strlen(name);
  for (std::size_t i = 0; i < 12; ++i) b.push_back(i < n ? static_cast<std::uint8_t>(name[i]) : 0);
}
inline std::uint32_t fnvOf(const Bytes& b, std::size_t from, std::size_t to) {
  return fnv1a32(std::span<const std::uint8_t>(b.data() + from, to - from));
}
inline void patchU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes materialBody(float red) {
  Bytes b;
  putMagic(b, "GAME_MATL");
  putU16(b, 1);
  putU16(b, 0);
  putU32(b, 0);
  for (float f : {red, 0.5f, 0.25f, 1.0f}) putF32(b, f);
  patchU32(b, 16, fnvOf(b, 20, 36));
  return b;
}

struct TestPart {
  std::uint32_t first, count;
  std::uint16_t material;
};

// Vertex i sits at (i, 0, 0).
inline Bytes meshBody(std::uint32_t vertex_count, const std::vector<TestPart>& parts) {
  Bytes b;
  putMagic(b, "GAME_MESH");
  putU16(b, 1);
  putU16(b, 0);
  putU32(b, vertex_count);
  putU16(b, static_cast<std::uint16_t>(parts.size()));
  putU32(b, 0);
  for (std::uint32_t i = 0; i < vertex_count; ++i) {
    for (float f : {static_cast<float>(i), 0.0f, 0.0f, 0.0f, 0.0f}) putF32(b, f);
  }
  for (const TestPart& p : parts) {
    putU32(b, p.first);
    putU32(b, p.count);
    putU16(b, p.material);
  }
  patchU32(b, 22, fnvOf(b, 26, b.size()));
  return b;
}

struct TestPrefabPart {
  std::uint8_t kind;
  std::uint16_t asset_id;
  float x = 0.0f;
};

inline Bytes prefabBody(const std::vector<TestPrefabPart>& parts) {
  Bytes b;
  putMagic(b, "GAME_PREFAB");
  putU16(b, 1);
  putU16(b, 0);
  putU16(b, static_cast<std::uint16_t>(parts.size()));
  putU32(b, 0);
  for (const TestPrefabPart& p : parts) {
    b.push_back(p.kind);
    putU16(b, p.asset_id);
    putU32(b, 0);  // mesh digest not checked
    for (float f : {p.x, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) putF32(b, f);
  }
  patchU32(b, 18, fnvOf(b, 22, b.size()));
  return b;
}

struct TestInstance {
  std::uint8_t palette_index;
  std::int32_t x_mm = 0;
};

// Every palette entry's prefab digest is 0 (not checked) unless given.
inline Bytes chunkBody(const std::vector<std::uint16_t>& prefab_ids, const std::vector<TestInstance>& instances,
                       const std::vector<std::uint32_t>& prefab_hashes = {}) {
  Bytes b;
  putMagic(b, "GAME_CHUNK");
  putU16(b, 2);
  putU32(b, 0);
  putU16(b, static_cast<std::uint16_t>(instances.size()));
  b.push_back(static_cast<std::uint8_t>(prefab_ids.size()));
  b.push_back(0);
  for (std::size_t i = 0; i < prefab_ids.size(); ++i) {
    putU16(b, prefab_ids[i]);
    putU32(b, i < prefab_hashes.size() ? prefab_hashes[i] : 0);
  }
  for (const TestInstance& inst : instances) {
    b.push_back(inst.palette_index);
    putU16(b, 0);
    putU16(b, 0);
    putU16(b, 0);
    putU32(b, static_cast<std::uint32_t>(inst.x_mm));
    putU32(b, 0);
    putU32(b, 0);
    putU16(b, 0);
  }
  patchU32(b, 14, fnvOf(b, 22, b.size()));
  return b;
}

// The digest a horizon frame gives: FNV-1a of the declared body.
inline std::uint32_t horizonDigest(const Bytes& chunk) {
  const std::size_t palette = chunk[20];
  const std::size_t instances = chunk[18] | (chunk[19] << 8);
  return fnvOf(chunk, 22, 22 + palette * 6 + instances * 21);
}

// Files by path; records every write and directory creation.
struct FileStub {
  std::map<std::string, Bytes> files;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  std::vector<std::string> made_dirs;
  bool fail_writes = false;

  FileService service() { return FileService{this, &FileStub::read, &FileStub::write, &FileStub::makeDirs}; }

  static std::optional<std::uint32_t> read(void* ctx, std::string_view path, std::span<std::uint8_t> out) {
    auto* self = static_cast<FileStub*>(ctx);
    self->reads.emplace_back(path);
    const auto it = self->files.find(std::string(path));
    if (it == self->files.end()) return std::nullopt;
    const std::size_t n = std::min(out.size(), it->second.size());
    if (n != 0) std::memcpy(out.data(), it->second.data(), n);
    return static_cast<std::uint32_t>(n);
  }
  static bool write(void* ctx, std::string_view path, std::span<const std::uint8_t> data) {
    auto* self = static_cast<FileStub*>(ctx);
    self->writes.emplace_back(path);
    if (self->fail_writes) return false;
    self->files[std::string(path)] = Bytes(data.begin(), data.end());
    return true;
  }
  static void makeDirs(void* ctx, std::string_view path) { static_cast<FileStub*>(ctx)->made_dirs.emplace_back(path); }
};

inline constexpr const char* kTestCacheDir = "cache";

// A session on a fresh arena with stub services; mesh 1 ("room") has 3 vertices and one part
// of material 2 ("red"); prefab 1 ("spawn") places that mesh once.
struct WorldFixture {
  TestArena arena;
  HttpStub http;
  FileStub files;
  std::unique_ptr<GameSession> session;

  WorldFixture() {
    session = std::make_unique<GameSession>(initGameSession(arena, kTestCacheDir));
    session->http_service = http.service();
    session->file_service = files.service();
    serve("/material/red", materialBody(1.0f));
    serve("/mesh/room", meshBody(3, {{0, 3, 2}}));
    serve("/prefab/spawn", prefabBody({{0, 1}}));
  }

  void serve(const std::string& path, std::optional<Bytes> body) {
    for (StubResponse& r : http.responses) {
      if (r.path == path) {
        r.body = std::move(body);
        return;
      }
    }
    http.responses.push_back(StubResponse{path, std::move(body)});
  }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t n = 0;
    for (const StubRequest& r : http.requests) n += r.path == path ? 1 : 0;
    return n;
  }
};
