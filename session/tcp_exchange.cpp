/*
 * Drives the client's side of the game-server TCP stream. sendHello fills in the session's name,
 * phrase and content defaults, sends the encoded hello, and then empties the receive buffer. That
 * buffer (tcp_recv_buf, with tcp_recv_len bytes in use) is shared by the pumps. processTcpFrames
 * reads complete frames from its front without removing them. The caller then drops those bytes
 * with consumeRecvBytes, and only after that is a receive appended, so each receive gets the most
 * room. Welcome frames go to applyWelcome, and every other type goes to handleSessionFrame.
 */
#include "session/tcp_exchange.h"

#include <algorithm>
#include <cstring>

#include "runtime/frame.h"
#include "runtime/log_format.h"
#include "session/client_config.h"
#include "session/game_session.h"
#include "session/tcp_frame.h"
#include "session/tcp_messages.h"
#include "session/welcome.h"
#include "session/world_hooks.h"

void setServerAddress(GameSession& session, std::uint32_t server_ipv4) {
  session.server_ipv4 = server_ipv4;
}

namespace {

// The whole area is zero-filled before the copy, so an earlier, longer value leaves no bytes
// behind. A setting longer than N is cut to N, and the return value is the count copied; for
// example, 70 bytes into a 64-byte area gives 64.
template <std::size_t N>
std::uint8_t copySetting(std::array<std::uint8_t, N>& area, std::string_view setting) {
  area.fill(0);
  const std::size_t length = std::min(setting.size(), N);
  std::memcpy(area.data(), setting.data(), length);
  return static_cast<std::uint8_t>(length);
}

}  // namespace

void setHelloDefaults(GameSession& session) {
  const HelloSettings hello = builtInHelloSettings();
  session.player_name_len = copySetting(session.player_name, hello.player_name);
  session.access_phrase_len = copySetting(session.access_phrase, hello.access_phrase);
  session.content_host.fill(0);
  std::memcpy(session.content_host.data(), kDefaultContentHost.data(), kDefaultContentHost.size());
  session.content_host_len = static_cast<std::uint8_t>(kDefaultContentHost.size());
  session.content_port = kDefaultContentPort;
  session.content_tls = false;
}

Status sendHello(GameSession& session) {
  // Every hello resets the name, the phrase and the content server, so a content server named by
  // an earlier welcome is replaced by the default.
  setHelloDefaults(session);
  HelloMessage hello{};
  hello.version = kProtocolVersion;
  hello.player_name_len = session.player_name_len;
  hello.player_name = session.player_name;
  hello.access_phrase_len = session.access_phrase_len;
  hello.access_phrase = session.access_phrase;
  std::uint8_t buffer[kHelloBufferBytes];
  const std::size_t length = encodeHello(buffer, hello);
  // The 512-byte buffer always holds the 134-byte frame, so encodeHello returns 134 here. Any
  // other length stops the program.
  if (length != kHelloFrameBytes) fatal();
  const TcpTransport& tcp = session.tcp_transport;
  if (!tcp.send(tcp.ctx, &session.tcp_connection.socket, std::span<const std::uint8_t>(buffer, length))) {
    tcp.close(tcp.ctx, &session.tcp_connection.socket);
    logHelloSendFailed(length);
    return ClientError::SendFailed;
  }
  // Bytes left over from an earlier connection must not be read as the start of this stream's
  // first frame.
  session.tcp_recv_len = 0;
  return Status::success();
}

namespace {

enum class ReceiveOutcome : std::uint8_t { data, nothing, closed };

// One non-blocking receive into the free end of the buffer; the buffer must not be full.
ReceiveOutcome receiveIntoBuffer(GameSession& session) {
  // The receive is limited to the free space, so it cannot overflow the buffer. With a full buffer
  // this span would be empty, which is why the buffer must not be full.
  const std::uint64_t free_bytes = kTcpRecvBufferBytes - session.tcp_recv_len;
  const TcpTransport& tcp = session.tcp_transport;
  const TcpReceiveResult result =
      tcp.receive(tcp.ctx, &session.tcp_connection.socket,
                  std::span<std::uint8_t>(session.tcp_recv_buf).subspan(session.tcp_recv_len, free_bytes));
  switch (result.kind) {
    case TcpReceiveResult::Kind::data:
      if (result.count == 0 || result.count > free_bytes) fatal();  // the transport's contract
      session.tcp_recv_len += result.count;
      return ReceiveOutcome::data;
    case TcpReceiveResult::Kind::nothing:
      return ReceiveOutcome::nothing;
    case TcpReceiveResult::Kind::closed:
      return ReceiveOutcome::closed;
  }
  // This is reached only for a kind value outside the three cases above.
  fatal();
}

bool recvBufferFull(const GameSession& session) { return session.tcp_recv_len >= kTcpRecvBufferBytes; }

}  // namespace

Status fillTcpBuffer(GameSession& session) {
  if (recvBufferFull(session)) {
    logTcpRecvBufferFull(session.tcp_recv_len);
    return ClientError::TcpRecvBufferFull;
  }
  // A receive that finds nothing is not an error; only a closed stream is.
  if (receiveIntoBuffer(session) == ReceiveOutcome::closed) {
    logTcpDisconnected(session.tcp_recv_len);
    return ClientError::TcpDisconnected;
  }
  return Status::success();
}

void consumeRecvBytes(GameSession& session, std::uint64_t n) {
  if (n > session.tcp_recv_len) fatal();
  const std::uint64_t remaining = session.tcp_recv_len - n;
  // The source and destination overlap, so memmove is required. For example, with 10 bytes held
  // and n = 3, bytes 3 to 9 move down to 0 to 6 and 7 bytes remain.
  std::memmove(session.tcp_recv_buf.data(), session.tcp_recv_buf.data() + n, remaining);
  session.tcp_recv_len = remaining;
}

Result<std::uint64_t> processTcpFrames(GameSession& session, const FrameInput& frame, bool& welcome_seen) {
  std::uint64_t offset = 0;
  // offset walks through the frames without changing the buffer. The payload spans point into the
  // buffer, so a handler must copy anything it keeps before consumeRecvBytes moves the bytes.
  while (offset < session.tcp_recv_len) {
    const std::span<const std::uint8_t> held(session.tcp_recv_buf.data() + offset,
                                             session.tcp_recv_len - offset);
    const std::optional<ParsedTcpFrame> parsed = parseTcpFrame(held);
    if (!parsed) break;  // incomplete: wait for more bytes
    offset += parsed->consumed;
    const TcpFrame& tcp_frame = parsed->frame;
    if (tcp_frame.type == kFrameTypeWelcome) {
      const BootstrapMessage message = decodeBootstrapMessage(tcp_frame.type, tcp_frame.payload);
      // A welcome payload shorter than layout B decodes as invalid, and the pump stops with an
      // error.
      if (message.kind != BootstrapMessage::Kind::welcome) {
        logUnexpectedBootstrapMessage(tcp_frame.type);
        return ClientError::UnexpectedBootstrapMessage;
      }
      TRY_STATUS(applyWelcome(session, message.welcome, frame, welcome_seen));
    } else {
      TRY_STATUS(handleSessionFrame(session, tcp_frame.type, tcp_frame.payload));
    }
  }
  // The count covers every frame handled before an incomplete one. The incomplete frame stays at
  // the front so a later receive can complete it.
  return offset;
}

Status handleSessionFrame(GameSession& session, std::uint8_t frame_type,
                          std::span<const std::uint8_t> payload) {
  if (frame_type == kFrameTypeAppearance) {
    const BootstrapMessage message = decodeBootstrapMessage(frame_type, payload);
    if (message.kind != BootstrapMessage::Kind::appearance) {
      logAppearanceFrameInvalid(frame_type);
      return ClientError::UnexpectedBootstrapMessage;
    }
    rememberEntityAppearance(session, message.appearance.entity_id, message.appearance.appearance);
    return applyEntityAppearance(session, message.appearance.entity_id, message.appearance.appearance);
  }
  // Every frame type other than 3 reaches this point. decodeHorizonFrame rejects everything but
  // type 5, so an unknown type stops the pump with HorizonFrameInvalid.
  std::array<HorizonLoad, kHorizonMaxLoads> loads{};
  std::array<ChunkId, kHorizonMaxUnloads> unloads{};
  const std::optional<HorizonFrame> horizon = decodeHorizonFrame(frame_type, payload, loads, unloads);
  if (!horizon) {
    logHorizonFrameInvalid(frame_type);
    return ClientError::HorizonFrameInvalid;
  }
  return applyHorizonFrame(session, *horizon);
}

Status pumpTcp(GameSession& session, const FrameInput& frame, bool& welcome_seen) {
  // Consuming before receiving gives the receive the room that the handled frames freed.
  const Result<std::uint64_t> consumed = processTcpFrames(session, frame, welcome_seen);
  if (!consumed.ok()) return consumed.error();
  consumeRecvBytes(session, consumed.value());
  TRY_STATUS(fillTcpBuffer(session));
  // A closed stream or a full buffer returns above, so the chunk step is skipped.
  return runChunkStep(session);
}

Status pollTcp(GameSession& session, const FrameInput& frame) {
  bool welcome_seen = false;  // only the bootstrap wait looks at it
  // Each pass handles the frames the previous receive completed and then receives again. The loop
  // ends early as soon as a receive finds nothing.
  for (std::uint32_t receive = 0; receive < kTcpReceivesPerFrame; ++receive) {
    const Result<std::uint64_t> consumed = processTcpFrames(session, frame, welcome_seen);
    if (!consumed.ok()) return consumed.error();
    consumeRecvBytes(session, consumed.value());
    // After every complete frame has been removed, a buffer that is still full holds only part of
    // one frame. That frame can never finish, so the stream cannot move forward.
    if (recvBufferFull(session)) {
      logTcpRecvBufferFull(session.tcp_recv_len);
      return ClientError::TcpRecvBufferFull;
    }
    const ReceiveOutcome outcome = receiveIntoBuffer(session);
    if (outcome == ReceiveOutcome::nothing) return Status::success();
    if (outcome == ReceiveOutcome::closed) {
      // With no chunk loaded yet, bootstrap has not finished, so a closed stream is returned as an
      // error.
      if (!anyChunkLoaded(session.chunk_slots)) {
        logTcpDisconnectedDuringBootstrap(session.tcp_recv_len);
        return ClientError::TcpDisconnected;
      }
      // The world is up: play goes on over UDP, and every later frame notes the closed stream.
      logTcpDisconnected(session.tcp_recv_len);
      return Status::success();
    }
  }
  return Status::success();  // bytes of the 64th receive wait for the next frame
}

namespace {

void logWithCount(std::string_view text, std::uint64_t value) {
  LogMessage<kLogMessageCapacity> m;
  m.text(text).u64(value);
  m.enqueue();
}

}  // namespace

void logHelloSendFailed(std::uint64_t bytes) { logWithCount("send failed hello bytes=", bytes); }
void logTcpRecvBufferFull(std::uint64_t used) { logWithCount("tcp recv buffer full used=", used); }
void logTcpDisconnected(std::uint64_t held) { logWithCount("tcp disconnected recv=", held); }
void logTcpDisconnectedDuringBootstrap(std::uint64_t held) {
  logWithCount("tcp disconnected during bootstrap recv=", held);
}
void logUnexpectedBootstrapMessage(std::uint8_t frame_type) {
  logWithCount("unexpected bootstrap message type=", frame_type);
}
