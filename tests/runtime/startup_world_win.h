// A small world on 127.0.0.1 for start-up tests that must get past the bootstrap wait: a game
// server that sends a welcome and one horizon frame loading chunk (0,0,0), and a content server
// with a signed empty index and that chunk's content (one prefab of one mesh with two materials).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "content/development_key.h"
#include "platform/loopback_win.h"
#include "session/snapshot_fixture.h"
#include "session/tcp_frame.h"
#include "session/tcp_messages.h"
#include "world/world_fixture.h"

namespace startup_world {

inline constexpr std::size_t kHelloBytes = 134;  // frame header and hello payload
inline constexpr std::uint16_t kWelcomeUdpPort = 27501;

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline void appendFrame(Bytes& stream, std::uint8_t type, const Bytes& payload) {
  stream.push_back(type);
  putBe(stream, payload.size(), 2);
  stream.insert(stream.end(), payload.begin(), payload.end());
}

// A welcome with an 8-byte token, the content server at url, no avatar prefab and spawn (0, 1.65, 0).
inline Bytes welcomePayload(const std::string& url) {
  Bytes p;
  putBe(p, 0x0102030405060708ull, 8);
  putBe(p, kWelcomeUdpPort, 2);
  putBe(p, 0, 4);  // acknowledged input sequence
  putBe(p, 1, 4);  // local entity id
  for (float f : {0.0f, 1.65f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    putBe(p, bits, 4);
  }
  putBe(p, url.size(), 2);
  Bytes area(kContentUrlBytes, 0);
  std::memcpy(area.data(), url.data(), url.size());
  p.insert(p.end(), area.begin(), area.end());
  putBe(p, 0, 2);  // avatar prefab id
  putBe(p, 0, 4);  // avatar prefab digest
  p.push_back(0);  // appearance
  return p;
}

// Chunk (0,0,0): one instance of the spawn prefab at the chunk's origin.
inline Bytes spawnChunk() { return chunkBody({kSpawnPrefabId}, {{0, 0}}); }

// One load of chunk (0,0,0) with the digest of its body, no unload.
inline Bytes horizonPayload(const Bytes& chunk) {
  Bytes p = {1, 0, 0, 0};
  putBe(p, 0, 8);  // chunk x, y, z and padding
  putBe(p, horizonDigest(chunk), 4);
  return p;
}

// The content server's bodies by path; none when the client was built with another content key.
inline std::optional<std::map<std::string, std::string>> contentBodies() {
  const std::optional<test_signer::KeyPair> key = development_key::keyPair();
  if (!key) return std::nullopt;
  const Bytes index = {'G', 'I', 'D', 'X', 1, 0, 0, 0, 0, 0};  // no entry: nothing is checked against it
  return std::map<std::string, std::string>{
      {"/content/index", text(index)},
      {"/content/index.sig", text(development_key::signatureOf(*key, index))},
      {"/chunk/0_0_0", text(spawnChunk())},
      {"/prefab/spawn", text(prefabBody({{0, 1, 0.0f}}))},
      {"/mesh/room", text(meshBody(6, {{0, 3, 1}, {3, 3, 2}}))},
      {"/material/dark_green", text(materialBody(0.1f))},
      {"/material/red", text(materialBody(0.9f))},
  };
}

// The game server: accepts one connection, reads the hello, sends the welcome and the horizon
// frame, then holds the connection until the client closes it.
class GameServer {
 public:
  explicit GameServer(const std::string& content_url) {
    appendFrame(stream_, kFrameTypeWelcome, welcomePayload(content_url));
    appendFrame(stream_, kFrameTypeHorizon, horizonPayload(spawnChunk()));
    thread_ = std::thread([this] { serve(); });
  }
  ~GameServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port; }
  // Waits a while for the client to close its connection after the world was sent.
  bool waitClosedByClient() const {
    for (int waited_ms = 0; !closed_by_client_ && waited_ms < loopback::kWaitMs; waited_ms += 10) Sleep(10);
    return closed_by_client_;
  }

 private:
  void serve() {
    const SOCKET client = acceptClient();
    if (client == INVALID_SOCKET) return;
    std::size_t hello = 0;
    char buffer[256];
    while (hello < kHelloBytes && !stop_ && loopback::waitReadable(client, loopback::kWaitMs)) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      hello += static_cast<std::size_t>(got);
    }
    send(client, reinterpret_cast<const char*>(stream_.data()), static_cast<int>(stream_.size()), 0);
    while (!stop_) {
      if (!loopback::waitReadable(client, 50)) continue;
      if (recv(client, buffer, sizeof(buffer), 0) <= 0) {
        closed_by_client_ = true;
        break;
      }
    }
    closesocket(client);
  }
  SOCKET acceptClient() {
    while (!stop_) {
      if (loopback::waitReadable(listener_.socket, 50)) return accept(listener_.socket, nullptr, nullptr);
    }
    return INVALID_SOCKET;
  }

  loopback::WinsockScope winsock_;
  loopback::TcpListener listener_;
  Bytes stream_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_by_client_{false};
  std::thread thread_;
};

}  // namespace startup_world
