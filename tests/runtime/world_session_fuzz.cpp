// Plays a game server, a content server and a disk cache from the fuzz input (see world_script.h)
// through the real bootstrap tick, initial world build and per-frame update, with in-memory
// service records. After every step: every scene object has exactly one owner (a loaded chunk
// slot, the avatar or an entity slot), every draw item and draw-list entry lies inside the scene's
// vertices with an existing material, and every prototype range does too; after every UDP pump the
// chunk neighbourhood is still the one the pump built from the player's position, whatever the
// snapshots it applied said. A step that fails ends the session, as it ends the client.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/content_access.h"
#include "content/development_key.h"
#include "content/ed25519_test_signer.h"
#include "render/draw_list.h"
#include "runtime/camera_settings.h"
#include "runtime/frame.h"
#include "runtime/log_ring.h"
#include "runtime/update_frame.h"
#include "runtime/world_script.h"
#include "session/game_session.h"
#include "session/snapshot_fixture.h"
#include "session/tcp_exchange.h"
#include "session/tcp_frame.h"
#include "session/tcp_messages.h"
#include "world/chunk_neighbourhood.h"
#include "world/chunk_slots.h"
#include "world/chunk_stream.h"
#include "world/world_fixture.h"

namespace {

using namespace world_script;

constexpr std::uint32_t kServerIpv4 = 0x0100007F;  // 127.0.0.1, octets in memory order
constexpr std::int64_t kTicksPerSecond = 1000;     // the fake clock counts milliseconds
constexpr std::size_t kMaxStepsPerInput = 256;      // bounds one input's run time
constexpr const char* kCacheDir = "cache";
// Entity mesh ids 0 to 11: the three named meshes and nine unnamed ones ("/mesh/"), enough to fill
// the 8-entry mesh cache.
constexpr std::uint8_t kMeshChoices = 12;

// ---- The fake content: canned bodies by path, and two signed indexes ----

struct FakeContent {
  std::vector<std::string> paths;  // kServe's asset choices, in order
  std::map<std::string, Bytes> canned;
  Bytes full_index, full_signature, empty_index, empty_signature;
};

// Material ids 1 to 8 and mesh ids 1 to 3 by name, as the client requests them.
constexpr const char* kMaterials[] = {"dark_green", "red", "blue", "green", "yellow", "brown", "white", "slate"};
constexpr const char* kMeshes[] = {"room", "framed_mirror", "avatar"};

std::string chunkPath(ChunkId id) { return std::string(chunkUrlPath(id).view()); }

void addCanned(FakeContent& content, const std::string& path, Bytes body) {
  content.paths.push_back(path);
  content.canned[path] = std::move(body);
}

void appendIndexEntry(Bytes& index, AssetKind kind, std::uint16_t id, std::uint32_t digest) {
  index.push_back(static_cast<std::uint8_t>(kind));
  putU16(index, id);
  putU32(index, digest);
}

Bytes indexBody(const FakeContent& content, bool with_entries) {
  Bytes index = {'G', 'I', 'D', 'X', 1, 0};
  putU32(index, with_entries ? 11 : 0);
  if (!with_entries) return index;
  for (std::uint16_t i = 0; i < 8; ++i) {
    const Bytes& body = content.canned.at(std::string("/material/") + kMaterials[i]);
    appendIndexEntry(index, AssetKind::material, static_cast<std::uint16_t>(i + 1),
                     bodyHash(body, kMaterialHeaderSize));
  }
  for (std::uint16_t i = 0; i < 3; ++i) {
    const Bytes& body = content.canned.at(std::string("/mesh/") + kMeshes[i]);
    appendIndexEntry(index, AssetKind::mesh, static_cast<std::uint16_t>(i + 1), bodyHash(body, kMeshHeaderSize));
  }
  return index;
}

// Chunk i: no instance, one spawn prefab (two objects) or one avatar prefab (one object).
Bytes cannedChunk(std::size_t i, std::uint32_t spawn_digest) {
  const std::vector<std::uint16_t> prefabs = {1, 3};
  if (i % 3 == 0) return chunkBody(prefabs, {}, {spawn_digest});
  return chunkBody(prefabs, {{static_cast<std::uint8_t>(i % 3 - 1), static_cast<std::int32_t>(i * 100)}},
                   {spawn_digest});
}

// The development key pair signs the indexes: the client built with its public key accepts them.
test_signer::KeyPair developmentKeyPair() {
  const std::optional<test_signer::KeyPair> pair = development_key::keyPair();
  if (!pair) {
    std::fprintf(stderr, "world_session_fuzz: the client's content key is not the development key\n");
    std::abort();
  }
  return *pair;
}

using development_key::signatureOf;

FakeContent buildContent() {
  FakeContent content;
  for (int i = 0; i < 8; ++i) {
    addCanned(content, std::string("/material/") + kMaterials[i], materialBody(0.1f * static_cast<float>(i)));
  }
  addCanned(content, "/mesh/room", meshBody(6, {{0, 3, 1}, {3, 3, 2}}));
  addCanned(content, "/mesh/framed_mirror", meshBody(3, {{0, 3, 3}}));
  addCanned(content, "/mesh/avatar", meshBody(3, {{0, 3, 7}}));
  addCanned(content, "/mesh/", meshBody(3, {{0, 3, 8}}));  // every mesh id without a name
  const Bytes spawn = prefabBody({{0, 1, 0.0f}, {1, 5, 0.0f}, {0, 2, 1.0f}});
  addCanned(content, "/prefab/spawn", spawn);
  addCanned(content, "/prefab/avatar", prefabBody({{0, 3, 0.0f}}));
  addCanned(content, "/prefab/", prefabBody({{0, 9, 0.0f}}));  // every prefab id without a name
  const std::uint32_t spawn_digest = bodyHash(spawn, kPrefabHeaderSize);
  for (std::size_t i = 0; i < kChunkChoices; ++i) {
    addCanned(content, chunkPath(kChunkChoiceIds[i]), cannedChunk(i, spawn_digest));
  }
  const test_signer::KeyPair pair = developmentKeyPair();
  content.full_index = indexBody(content, true);
  content.full_signature = signatureOf(pair, content.full_index);
  content.empty_index = indexBody(content, false);
  content.empty_signature = signatureOf(pair, content.empty_index);
  return content;
}

// ---- The fake services ----

struct Datagram {
  Bytes bytes;
  bool from_server = true;
};

struct FakeWorld {
  Bytes tcp_stream;
  std::size_t tcp_read = 0;
  std::size_t tcp_piece = 4096;
  bool tcp_closed = false;
  std::vector<Datagram> datagrams;
  std::size_t datagram_read = 0;
  std::map<std::string, Bytes> served;
  bool http_down = false;
  std::map<std::string, Bytes> files;
  bool cache_writes_fail = false;
};

FakeWorld g_world;

TcpReceiveResult receiveTcp(void*, SocketHandle*, std::span<std::uint8_t> buffer) {
  const std::size_t held = g_world.tcp_stream.size() - g_world.tcp_read;
  if (held == 0) return {g_world.tcp_closed ? TcpReceiveResult::Kind::closed : TcpReceiveResult::Kind::nothing, 0};
  const std::size_t n = std::min({held, buffer.size(), g_world.tcp_piece});
  std::memcpy(buffer.data(), g_world.tcp_stream.data() + g_world.tcp_read, n);
  g_world.tcp_read += n;
  return {TcpReceiveResult::Kind::data, static_cast<std::uint32_t>(n)};
}
bool sendTcp(void*, SocketHandle*, std::span<const std::uint8_t>) { return true; }
void closeTcp(void*, SocketHandle* socket) { *socket = kInvalidSocket; }

std::optional<UdpReceiveResult> receiveUdp(void*, std::span<std::uint8_t> buffer);
bool sendUdp(void*, std::span<const std::uint8_t>, std::uint32_t, std::uint16_t) { return true; }
void closeUdp(void*) {}

std::optional<std::uint32_t> getHttp(void*, std::string_view, std::uint16_t, bool, std::string_view path,
                                     std::span<const std::string_view>, std::span<const std::string_view>,
                                     std::span<std::uint8_t> destination) {
  if (g_world.http_down) return std::nullopt;
  const auto it = g_world.served.find(std::string(path));
  if (it == g_world.served.end() || it->second.size() > destination.size()) return std::nullopt;
  if (!it->second.empty()) std::memcpy(destination.data(), it->second.data(), it->second.size());
  return static_cast<std::uint32_t>(it->second.size());
}

std::optional<std::uint32_t> readFile(void*, std::string_view path, std::span<std::uint8_t> destination) {
  const auto it = g_world.files.find(std::string(path));
  if (it == g_world.files.end()) return std::nullopt;
  const std::size_t n = std::min(destination.size(), it->second.size());
  if (n != 0) std::memcpy(destination.data(), it->second.data(), n);
  return static_cast<std::uint32_t>(n);
}
bool writeFile(void*, std::string_view path, std::span<const std::uint8_t> data) {
  if (g_world.cache_writes_fail) return false;
  g_world.files[std::string(path)] = Bytes(data.begin(), data.end());
  return true;
}
void makeDirs(void*, std::string_view) {}

// ---- The session under test ----

struct Run {
  GameSession* session = nullptr;
  Reader script;
  std::int64_t now_ticks = 0;
  bool welcome_seen = false;
  bool playing = false;
  std::size_t steps = 0;
};

const FakeContent& content() {
  static const FakeContent canned = buildContent();
  return canned;
}

std::uint16_t udpSenderPort(const GameSession& session) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(session.udp_port >> 8),
                                 static_cast<std::uint8_t>(session.udp_port)};
  std::uint16_t port;
  std::memcpy(&port, bytes, 2);
  return port;
}

GameSession* g_session = nullptr;

// The neighbourhood of the frame's UDP pump, worked out from the player's position as the pump
// found it: the pump rebuilds its neighbourhood first and then reads, so the first read of a frame
// still sees the position it was built from. Snapshots change no neighbourhood.
struct PumpNeighbourhood {
  bool pumped = false;
  std::array<ChunkId, kNeighbourhoodChunks> ids{};
  std::size_t count = 0;
};

PumpNeighbourhood g_pump;

void notePumpNeighbourhood(const GameSession& session) {
  const Vector3& p = session.player.position;
  g_pump.count = computeNeighbourhood(p.x, p.y, p.z, kChunkEdgeUnits, g_pump.ids);
  g_pump.pumped = true;
}

std::optional<UdpReceiveResult> receiveUdp(void*, std::span<std::uint8_t> buffer) {
  if (!g_pump.pumped) notePumpNeighbourhood(*g_session);
  if (g_world.datagram_read >= g_world.datagrams.size()) return std::nullopt;
  const Datagram& d = g_world.datagrams[g_world.datagram_read++];
  const std::size_t n = std::min(buffer.size(), d.bytes.size());
  if (n != 0) std::memcpy(buffer.data(), d.bytes.data(), n);
  UdpReceiveResult result{static_cast<std::uint32_t>(n), kServerIpv4, udpSenderPort(*g_session)};
  if (!d.from_server) result.sender_port = static_cast<std::uint16_t>(result.sender_port ^ 0x0100);
  return result;
}

void startSession(Run& run) {
  alignas(kArenaRegionAlignment) static std::uint8_t arena_bytes[kPersistentArenaBytes];
  static Arena arena;
  static GameSession session;
  arena = arenaInit(ByteRegion{arena_bytes, sizeof(arena_bytes)});
  session = initGameSession(arena, kCacheDir);
  session.tcp_transport = TcpTransport{nullptr, &sendTcp, &receiveTcp, &closeTcp};
  session.tcp_connection.socket = 1;
  session.udp_transport = UdpTransport{nullptr, &sendUdp, &receiveUdp, &closeUdp};
  session.http_service = HttpService{nullptr, &getHttp};
  session.file_service = FileService{nullptr, &readFile, &writeFile, &makeDirs};
  setServerAddress(session, kServerIpv4);
  if (!sendHello(session).ok()) std::abort();
  g_session = &session;
  run.session = &session;
  g_world = FakeWorld{};
  g_pump = PumpNeighbourhood{};
  g_world.served = content().canned;
  g_world.served["/content/index"] = content().full_index;
  g_world.served["/content/index.sig"] = content().full_signature;
}

// ---- Invariant checks ----

void checkOwners(const GameSession& session) {
  const Scene& scene = session.scene;
  if (scene.object_count > kMaxSceneObjects) __builtin_trap();
  std::array<std::uint32_t, kMaxSceneObjects> owners{};
  const auto own = [&](std::uint32_t object) {
    if (object >= scene.object_count) __builtin_trap();  // an owner of an object that is gone
    owners[object] += 1;
  };
  const ChunkSlotTable& chunks = session.chunk_slots;
  if (chunks.count > kMaxLoadedChunks) __builtin_trap();
  for (std::uint32_t i = 0; i < chunks.count; ++i) {
    const ChunkSlot& slot = chunks.slots[i];
    if (!slot.loaded || slot.object_count > kMaxChunkObjects) __builtin_trap();
    for (std::uint32_t k = 0; k < slot.object_count; ++k) own(slot.objects[k]);
  }
  if (session.avatar_instantiated) own(session.avatar_object);
  for (const EntitySlot& slot : session.entity_table.slots) {
    if (slot.instantiated) own(slot.object);
  }
  for (std::uint32_t object = 0; object < scene.object_count; ++object) {
    if (owners[object] != 1) __builtin_trap();  // an orphan, or an object held twice
  }
}

bool insideVertices(const Scene& scene, std::uint32_t first, std::uint32_t count) {
  return std::uint64_t{first} + count <= scene.vertices.size();
}

void checkDrawItems(const Scene& scene) {
  if (scene.draw_count > kMaxDrawItems) __builtin_trap();
  for (std::uint32_t i = 0; i < scene.draw_count; ++i) {
    if (scene.draw_object[i] >= scene.object_count) __builtin_trap();
    if (!insideVertices(scene, scene.draw_first_vertex[i], scene.draw_vertex_count[i])) __builtin_trap();
    if (scene.draw_material_slot[i] >= scene.materials.count) __builtin_trap();
  }
  for (std::uint32_t object = 0; object < scene.object_count; ++object) {
    if (scene.object_prototype[object] >= scene.prototypes.size()) __builtin_trap();
    if (scene.object_has_override[object] != 0 && scene.object_override_material[object] >= scene.materials.count) {
      __builtin_trap();
    }
  }
  for (const MeshPrototype& prototype : scene.prototypes) {
    for (const DrawRange& range : prototype.ranges) {
      if (!insideVertices(scene, range.first_vertex, range.vertex_count)) __builtin_trap();
      if (range.material_slot >= scene.materials.count) __builtin_trap();
    }
  }
}

void checkOutput(const GameSession& session, const FrameOutput& output) {
  const Scene& scene = session.scene;
  if (output.vertices != nullptr &&
      (output.vertices != scene.vertices.data() || output.vertex_count != scene.vertices.size())) {
    __builtin_trap();
  }
  if (output.draw_list == nullptr) return;
  const DrawList& list = *output.draw_list;
  if (list.count > kDrawListCapacity || output.materials != &scene.materials) __builtin_trap();
  for (std::uint32_t i = 0; i < list.count; ++i) {
    if (!insideVertices(scene, list.first_vertex[i], list.vertex_count[i])) __builtin_trap();
    if (list.material_slot[i] >= scene.materials.count) __builtin_trap();
  }
}

// After a frame whose UDP pump ran, whether or not the frame went on to fail.
void checkPumpNeighbourhood(const EntityTable& table) {
  if (!g_pump.pumped) return;
  if (table.neighbourhood_count != g_pump.count) __builtin_trap();
  for (std::size_t i = 0; i < g_pump.count; ++i) {
    const ChunkId& got = table.neighbourhood[i];
    const ChunkId& want = g_pump.ids[i];
    if (got.x != want.x || got.y != want.y || got.z != want.z) __builtin_trap();
  }
}

void checkSession(const GameSession& session) {
  if (session.tcp_recv_len > kTcpRecvBufferBytes) __builtin_trap();
  if (session.mesh_cache.count > kMeshCacheEntries) __builtin_trap();
  for (std::uint32_t i = 0; i < session.mesh_cache.count; ++i) {
    const MeshCacheEntry& entry = session.mesh_cache.entries[i];
    if (entry.in_use && entry.prototype >= session.scene.prototypes.size()) __builtin_trap();
  }
  checkOwners(session);
  checkDrawItems(session.scene);
}

// ---- Steps: what the fake servers and disk do ----

void sendFrame(std::uint8_t type, const Bytes& payload) {
  g_world.tcp_stream.push_back(type);
  g_world.tcp_stream.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  g_world.tcp_stream.push_back(static_cast<std::uint8_t>(payload.size()));
  g_world.tcp_stream.insert(g_world.tcp_stream.end(), payload.begin(), payload.end());
}

Bytes contentUrl(Reader& script, std::uint8_t choice) {
  static constexpr const char* kUrls[] = {"http://content.test:8081", "https://content.test", "localhost"};
  if (choice < 3) return Bytes(kUrls[choice], kUrls[choice] + std::strlen(kUrls[choice]));
  const std::span<const std::uint8_t> given = script.take(script.u8() % (kContentUrlBytes + 1));
  return Bytes(given.begin(), given.end());
}

void stepWelcome(Run& run) {
  const std::uint8_t flags = run.script.u8();
  const std::uint32_t entity = run.script.u8() % kEntityChoices;
  const std::uint16_t prefab = run.script.u8() % 4;
  const std::uint8_t appearance = run.script.u8();
  const float spawn_x = static_cast<float>(run.script.i8()), spawn_z = static_cast<float>(run.script.i8());
  const std::uint8_t cut = (flags & kWelcomeCut) != 0 ? run.script.u8() : 0;
  const Bytes url = contentUrl(run.script, (flags >> kWelcomeUrlShift) & 3);
  const std::uint64_t token = (flags & kWelcomeGivenToken) != 0 ? run.script.u64() : 0x0102030405060708ull;
  const WelcomeLayout& layout = (flags & kWelcomeShortToken) != 0 ? kWelcomeLayoutB : kWelcomeLayoutA;
  Bytes p;
  putBe(p, token, static_cast<int>(layout.token_bytes));
  putBe(p, 27501, 2);
  putBe(p, 7, 4);
  putBe(p, entity, 4);
  for (float f : {spawn_x, 1.65f, spawn_z, 0.0f, 0.0f, 0.0f, 1.0f}) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBe(p, bits, 4);
  }
  putBe(p, url.size(), 2);
  Bytes area(kContentUrlBytes, 0);
  std::copy(url.begin(), url.end(), area.begin());
  p.insert(p.end(), area.begin(), area.end());
  putBe(p, prefab, 2);
  const auto avatar = content().canned.find("/prefab/avatar");
  putBe(p, (flags & kWelcomeAvatarHash) != 0 ? bodyHash(avatar->second, kPrefabHeaderSize) : 0, 4);
  p.push_back(appearance);
  if ((flags & kWelcomeCut) != 0) p.resize(cut);
  sendFrame(kFrameTypeWelcome, p);
}

std::uint32_t declaredDigest(const Bytes* body) {
  if (body == nullptr) return 0;
  const std::optional<DeclaredChunkBody> declared = chunkDeclaredBody(*body);
  return declared ? fnv1a32(declared->body) : 0;
}

const Bytes* cacheFile(ChunkId id) {
  const auto path = chunkCachePath(kCacheDir, id);
  if (!path.ok()) return nullptr;
  const auto it = g_world.files.find(std::string(path.value().view()));
  return it == g_world.files.end() ? nullptr : &it->second;
}

const Bytes* servedBody(ChunkId id) {
  const auto it = g_world.served.find(chunkPath(id));
  return it == g_world.served.end() ? nullptr : &it->second;
}

void putChunkId(Bytes& p, ChunkId id) {
  putBe(p, static_cast<std::uint16_t>(id.x), 2);
  putBe(p, static_cast<std::uint16_t>(id.y), 2);
  putBe(p, static_cast<std::uint16_t>(id.z), 2);
  putBe(p, 0, 2);
}

void stepHorizon(Run& run) {
  const std::uint8_t counts = run.script.u8();
  const std::size_t loads = (counts & 0x0F) % 6, unloads = (counts >> 4) % 6;
  Bytes unload_part, load_part;
  for (std::size_t i = 0; i < unloads; ++i) putChunkId(unload_part, kChunkChoiceIds[run.script.u8() % kChunkChoices]);
  for (std::size_t i = 0; i < loads; ++i) {
    const ChunkId id = kChunkChoiceIds[run.script.u8() % kChunkChoices];
    std::uint32_t digest = 0;
    switch (run.script.u8() % kDigestModes) {
      case kDigestServed: digest = declaredDigest(servedBody(id)); break;
      case kDigestCached: digest = declaredDigest(cacheFile(id)); break;
      case kDigestGiven: digest = run.script.u32(); break;
      default: break;
    }
    putChunkId(load_part, id);
    putBe(load_part, digest, 4);
  }
  Bytes p = {static_cast<std::uint8_t>(loads), static_cast<std::uint8_t>(unloads), 0, 0};
  p.insert(p.end(), load_part.begin(), load_part.end());
  p.insert(p.end(), unload_part.begin(), unload_part.end());
  sendFrame(kFrameTypeHorizon, p);
}

PoseMm scriptPose(Reader& script) {
  return PoseMm{script.i8() * 250, 1650 + script.i8() * 50, script.i8() * 250,
                static_cast<std::int16_t>(script.i8() * 200), static_cast<std::int16_t>(script.i8() * 300)};
}

void stepSnapshot(Run& run) {
  Reader& script = run.script;
  const std::uint8_t flags = script.u8();
  const std::uint32_t ack = run.session->last_acked_input_seq + static_cast<std::uint32_t>(script.i8());
  const std::uint8_t count = script.u8() % (kSnapshotMaxRecords + 2);
  const std::uint64_t token = run.session->session_token ^ ((flags & kSnapshotWrongToken) != 0 ? 1 : 0);
  Bytes d = snapshotHeader(ack, 0xFFFFFFFFu, count, token);
  for (std::uint8_t i = 0; i < count; ++i) {
    const std::uint8_t slot = script.u8() % kSlotChoices;
    const std::uint8_t record_flags = script.u8() & 0x0F;
    if ((record_flags & kRecordFull) != 0) {
      const std::uint32_t entity = script.u8() % kEntityChoices;
      const std::uint16_t mesh = script.u8() % kMeshChoices;
      const std::uint8_t state = script.u8() % 4, chunk_index = script.u8() % 10;
      putFullRecord(d, slot, entity, chunk_index, scriptPose(script), mesh, state, record_flags);
    } else {
      const PoseMm pose = (record_flags & kRecordPose) != 0 ? scriptPose(script) : PoseMm{};
      const std::uint8_t state = script.u8() % 4, chunk_index = script.u8() % 10;
      putPartialRecord(d, slot, record_flags, pose, state, chunk_index);
    }
  }
  g_world.datagrams.push_back(Datagram{d, (flags & kSnapshotWrongSender) == 0});
}

void stepServe(Run& run) {
  Reader& script = run.script;
  const std::size_t choice = script.u8() % (kPathFirstAsset + content().paths.size());
  if (choice == kPathSignedFullIndex || choice == kPathSignedEmptyIndex) {
    const bool full = choice == kPathSignedFullIndex;
    g_world.served["/content/index"] = full ? content().full_index : content().empty_index;
    g_world.served["/content/index.sig"] = full ? content().full_signature : content().empty_signature;
    return;
  }
  std::string path;
  Bytes body;
  if (choice == kPathIndex) {
    path = "/content/index";
    body = content().full_index;
  } else if (choice == kPathIndexSignature) {
    path = "/content/index.sig";
    body = content().full_signature;
  } else {
    path = content().paths[choice - kPathFirstAsset];
    body = content().canned.at(path);
  }
  switch (script.u8() % kServeModes) {
    case kServeMissing: g_world.served.erase(path); return;
    case kServeFlipByte: {
      const std::uint16_t at = script.u16();
      const std::uint8_t mask = script.u8();
      if (!body.empty()) body[at % body.size()] ^= mask;
      break;
    }
    case kServeCut: body.resize(std::min<std::size_t>(body.size(), script.u16())); break;
    case kServeBytes: {
      const std::span<const std::uint8_t> given = script.take(script.u8());
      body.assign(given.begin(), given.end());
      break;
    }
    default: break;
  }
  g_world.served[path] = std::move(body);
}

void stepCacheFile(Run& run) {
  Reader& script = run.script;
  const ChunkId id = kChunkChoiceIds[script.u8() % kChunkChoices];
  const auto path = chunkCachePath(kCacheDir, id);
  if (!path.ok()) return;
  const std::string name(path.value().view());
  const Bytes* served = servedBody(id);
  Bytes body = served != nullptr ? *served : Bytes{};
  switch (script.u8() % kCacheModes) {
    case kCacheCut: body.resize(std::min<std::size_t>(body.size(), script.u8())); break;
    case kCacheLong: body.resize(body.size() + kChunkBodyCapacity + script.u8() * 256u, 0xA5); break;
    case kCacheBytes: {
      const std::span<const std::uint8_t> given = script.take(script.u8());
      body.assign(given.begin(), given.end());
      break;
    }
    case kCacheRemove: g_world.files.erase(name); return;
    default: break;
  }
  g_world.files[name] = std::move(body);
}

// One bootstrap tick until the world is ready, then one frame; false when the client would end.
bool stepFrame(Run& run) {
  Reader& script = run.script;
  const std::uint8_t keys = script.u8();
  FrameInput frame;
  frame.mouse_dx = script.i8();
  frame.mouse_dy = script.i8();
  const std::uint8_t ms = script.u8();
  run.now_ticks += ms;
  frame.now_ticks = run.now_ticks;
  frame.ticks_per_second = kTicksPerSecond;
  frame.dt = std::min(static_cast<float>(ms) / kTicksPerSecond, kMaxFrameSeconds);
  frame.client_width = 640;
  frame.client_height = 360;
  GameSession& session = *run.session;
  if (!run.playing) {
    frame.mouse_dx = frame.mouse_dy = 0;
    frame.dt = 0.0f;
    if (!pumpTcp(session, frame, run.welcome_seen).ok()) return false;
    checkSession(session);
    if (!worldHasChunks(session, run.welcome_seen)) return true;
    if (!buildInitialWorld(session).ok() || session.scene.vertices.empty()) return false;
    run.playing = true;
    return true;
  }
  frame.key_w = keys & kKeyW ? 1 : 0;
  frame.key_s = keys & kKeyS ? 1 : 0;
  frame.key_a = keys & kKeyA ? 1 : 0;
  frame.key_d = keys & kKeyD ? 1 : 0;
  frame.key_space = keys & kKeySpace ? 1 : 0;
  frame.quit = keys & kKeyQuit ? 1 : 0;
  FrameOutput output;
  g_pump.pumped = false;
  const bool updated = updateFrame(session, kDefaultCameraSettings, frame, output).ok();
  checkPumpNeighbourhood(session.entity_table);
  if (!updated) return false;
  checkSession(session);
  checkOutput(session, output);
  return !output.quit;
}

bool runStep(Run& run) {
  Reader& script = run.script;
  switch (script.u8() % kOpCount) {
    case kOpTcpBytes: {
      const std::span<const std::uint8_t> bytes = script.take(script.u8());
      g_world.tcp_stream.insert(g_world.tcp_stream.end(), bytes.begin(), bytes.end());
      return true;
    }
    case kOpWelcome: stepWelcome(run); return true;
    case kOpAppearance: {
      Bytes p;
      putBe(p, script.u8() % kEntityChoices, 4);
      p.push_back(script.u8());
      sendFrame(kFrameTypeAppearance, p);
      return true;
    }
    case kOpHorizon: stepHorizon(run); return true;
    case kOpSnapshot: stepSnapshot(run); return true;
    case kOpDatagram: {
      const std::span<const std::uint8_t> bytes = script.take(script.u8());
      g_world.datagrams.push_back(Datagram{Bytes(bytes.begin(), bytes.end()), true});
      return true;
    }
    case kOpServe: stepServe(run); return true;
    case kOpCacheFile: stepCacheFile(run); return true;
    case kOpFrame: return stepFrame(run);
    case kOpTcpPiece: g_world.tcp_piece = std::max<std::size_t>(1, script.u8() * std::size_t{16}); return true;
    case kOpTcpClose: g_world.tcp_closed = true; return true;
    case kOpServiceFaults: {
      const std::uint8_t faults = script.u8();
      g_world.http_down = (faults & 1) != 0;
      g_world.cache_writes_fail = (faults & 2) != 0;
      return true;
    }
    default: return true;
  }
}

}  // namespace

// WORLD_SESSION_TRACE=1 prints the client's log lines of every input (for triage of a crash).
bool g_trace = false;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_trace = std::getenv("WORLD_SESSION_TRACE") != nullptr;
  (void)content();  // signs the indexes once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run run;
  run.script.bytes = std::span<const std::uint8_t>(data, size);
  startSession(run);
  checkSession(*run.session);
  for (; run.steps < kMaxStepsPerInput && !run.script.done(); ++run.steps) {
    if (!runStep(run)) break;
  }
  if (g_trace) {
    const auto print = [](const LogRecord& record, void*) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(record.length), record.text);
    };
    drainLogRing(print, nullptr);
    const GameSession& s = *run.session;
    std::fprintf(stderr, "steps=%zu playing=%d objects=%u draws=%u vertices=%zu materials=%u avatar=%d chunks=%u\n",
                 run.steps, run.playing ? 1 : 0, s.scene.object_count, s.scene.draw_count, s.scene.vertices.size(),
                 s.scene.materials.count, s.avatar_instantiated ? 1 : 0, s.chunk_slots.count);
  }
  resetLogRingForTest();
  return 0;
}
