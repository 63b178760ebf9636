// The client's side of the game-server TCP stream once it is open: the hello, the receive buffer
// that keeps partial frames across receives, and the two pumps that cut it into frames and hand
// each to its handler (one tick of the bootstrap wait, and the per-frame poll during play).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/errors.h"

struct FrameInput;
struct GameSession;

inline constexpr std::uint32_t kTcpReceivesPerFrame = 64;
inline constexpr std::size_t kHelloBufferBytes = 512;
// The content server used until the first welcome names one: plain HTTP on the local machine.
inline constexpr std::string_view kDefaultContentHost = "localhost";

// Records the game server's address (the UDP destination too), as resolution gave it.
void setServerAddress(GameSession& session, std::uint32_t server_ipv4);
// Copies the hello settings into the session and points content at the default server.
void setHelloDefaults(GameSession& session);
// Sends the 134-byte hello; on failure closes the connection and gives SendFailed.
Status sendHello(GameSession& session);

// One receive into the free end of the buffer.
Status fillTcpBuffer(GameSession& session);
// Drops the first n bytes of the buffer (n <= tcp_recv_len).
void consumeRecvBytes(GameSession& session, std::uint64_t n);
// Handles every complete frame at the front of the buffer, in order; the bytes they took up.
Result<std::uint64_t> processTcpFrames(GameSession& session, const FrameInput& frame, bool& welcome_seen);
// Every frame that is not a welcome: appearance frames, and horizon frames (any other type).
Status handleSessionFrame(GameSession& session, std::uint8_t frame_type,
                          std::span<const std::uint8_t> payload);

// One tick of the bootstrap wait: process, receive once, one step of chunk work.
Status pumpTcp(GameSession& session, const FrameInput& frame, bool& welcome_seen);
// The per-frame TCP pump during play: up to 64 receives.
Status pollTcp(GameSession& session, const FrameInput& frame);

void logHelloSendFailed(std::uint64_t bytes);
void logTcpRecvBufferFull(std::uint64_t used);
void logTcpDisconnected(std::uint64_t held);
void logTcpDisconnectedDuringBootstrap(std::uint64_t held);
void logUnexpectedBootstrapMessage(std::uint8_t frame_type);
