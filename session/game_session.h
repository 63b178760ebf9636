// The session record: everything the client knows about its connection to the game server and
// the world it shows. Built once at start-up and kept for the whole run; holds no heap memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/content_index.h"
#include "platform/services.h"
#include "render/draw_list.h"
#include "runtime/arena.h"
#include "session/input_sender.h"
#include "session/player_state.h"
#include "session/session_tables.h"

inline constexpr std::size_t kTcpRecvBufferBytes = 4096;
inline constexpr std::size_t kCacheDirCapacity = 260;
inline constexpr std::size_t kContentHostBytes = 64;
inline constexpr std::size_t kHelloSettingBytes = 64;
inline constexpr std::size_t kKnownAppearances = 16;
inline constexpr std::uint16_t kDefaultContentPort = 8080;

struct GameSession {
  UdpInputSender input_sender{};
  std::uint64_t tcp_recv_len = 0;  // bytes held at the front of tcp_recv_buf, 0 to 4096
  Arena* persistent = nullptr;     // not owned: the scene's arrays and mesh prototypes come from it
  Scene scene{};
  std::uint64_t session_token = 0;  // a secret: carried in every datagram, never logged
  FileService file_service{};
  UdpTransport udp_transport{};
  ChunkQueues chunk_queues{};
  TcpTransport tcp_transport{};
  TcpConnection tcp_connection{};
  std::uint64_t cache_dir_len = 0;
  HttpService http_service{};
  std::uint32_t avatar_object = 0;  // meaningful only while avatar_instantiated
  std::array<std::uint32_t, kKnownAppearances> known_entity_ids{};
  std::uint32_t local_entity_id = 0;  // 0 = not welcomed
  RenderCamera render_camera{};
  std::uint32_t last_acked_input_seq = 0;
  ContentIndex content_index{};
  EntityTable entity_table{};
  ChunkSlotTable chunk_slots{};
  MeshCache mesh_cache{};
  PlayerState player{};
  DrawList draw_list{};
  AppearanceMaterialCache appearance_materials{};
  std::uint32_t server_ipv4 = 0;  // octets in memory order; also every datagram's destination
  std::uint32_t avatar_prefab_hash = 0;  // 0 = not checked
  std::uint16_t content_port = kDefaultContentPort;
  std::uint16_t avatar_prefab_id = 0;
  std::uint16_t udp_port = 0;  // host byte order
  std::uint8_t content_host_len = 0;
  bool avatar_instantiated = false;
  std::array<std::uint8_t, kHelloSettingBytes> player_name{};
  std::uint8_t player_name_len = 0;
  std::array<std::uint8_t, kHelloSettingBytes> access_phrase{};  // a secret: never logged
  std::uint8_t access_phrase_len = 0;
  std::array<char, kContentHostBytes> content_host{};
  std::uint8_t local_appearance = 0;
  bool content_tls = false;
  std::array<std::uint8_t, kKnownAppearances> known_appearances{};
  std::uint8_t known_appearance_count = 0;
  std::array<char, kCacheDirCapacity> cache_dir{};
  bool scene_dirty = false;
  std::array<std::uint8_t, kTcpRecvBufferBytes> tcp_recv_buf{};
  bool udp_ready = false;  // a welcome has been applied; input datagrams may be sent
};

// Builds the session with its defaults; a cache directory longer than 260 bytes is cut.
GameSession initGameSession(Arena& persistent, std::string_view cache_dir);

void resetChunkQueues(ChunkQueues& queues);
void resetChunkSlots(ChunkSlotTable& table);
void resetMeshCache(MeshCache& cache);
void resetEntityTable(EntityTable& table);

std::string_view contentHost(const GameSession& session);
std::string_view cacheDir(const GameSession& session);
