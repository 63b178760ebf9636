// The TCP exchange against a real peer on 127.0.0.1: hello, partial and batched frames, the full
// receive buffer, and a peer that closes during the bootstrap wait and during play.
#include "session/tcp_exchange.h"

#include <gtest/gtest.h>

#include "session/client_config.h"

#include <memory>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/loopback_tcp.h"
#include "support/log_capture.h"
#include "support/test_arena.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an 8-byte appearance frame: type 3, a big-endian payload length of 5, the entity id in
// big-endian order, then the appearance byte. For example, appearanceFrame(77, 4) gives {3, 0, 5,
// 0, 0, 0, 77, 4}.
Bytes appearanceFrame(std::uint32_t entity, std::uint8_t appearance) {
  return Bytes{3, 0, 5, static_cast<std::uint8_t>(entity >> 24), static_cast<std::uint8_t>(entity >> 16),
               static_cast<std::uint8_t>(entity >> 8), static_cast<std::uint8_t>(entity), appearance};
}

// Builds a frame of the given type with an all-zero payload; the header carries payload_bytes as a
// 16-bit big-endian length. For example, frameOf(3, 4093) is 4096 bytes starting {3, 0x0F, 0xFD}.
// Only the low 16 bits of the length reach the header.
Bytes frameOf(std::uint8_t type, std::size_t payload_bytes) {
  Bytes b(3 + payload_bytes, 0);
  b[0] = type;
  b[1] = static_cast<std::uint8_t>(payload_bytes >> 8);
  b[2] = static_cast<std::uint8_t>(payload_bytes);
  return b;
}

// Each test gets a fresh session whose TCP socket is the client end of a connected loopback pair,
// with pair.peer playing the server.
struct PumpFixture : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));
  LoopbackPair pair;
  // frame is handed to every pump and poll call, and seen to every pumpTcp call; the tests that
  // read seen expect it to stay false.
  FrameInput frame{};
  bool seen = false;

  void SetUp() override {
    ASSERT_TRUE(pair.open());
    session->tcp_transport = loopbackTransport();
    session->tcp_connection.socket = static_cast<SocketHandle>(pair.client);
    // Clears the log ring so drainLogLines returns only what the test itself caused.
    clearLogRing();
  }

  // Bootstrap ticks until the buffer holds `held` bytes (loopback delivers almost at once).
  void pumpUntilHeld(std::uint64_t held) {
    // Runs at most 50 ticks, each of which must succeed, and stops early once the held length
    // matches. The assertion after the loop fails if the bytes never arrived or if more arrived
    // than expected.
    for (int i = 0; i < 50 && session->tcp_recv_len != held; ++i) ASSERT_TRUE(pumpTcp(*session, frame, seen).ok());
    ASSERT_EQ(session->tcp_recv_len, held);
  }
};

// The hello is 134 bytes: a header of type 1, the byte 4 at offset 3, the name length at offset 4
// with the name from offset 5, then the phrase length at offset 69 with the phrase from offset 70.
TEST_F(PumpFixture, HelloReachesThePeerAndThePhraseNeverReachesTheLog) {
  ASSERT_TRUE(sendHello(*session).ok());
  Bytes got(200, 0);
  std::size_t total = 0;
  // TCP may deliver the hello in pieces, so each receive appends at offset total until all 134
  // bytes are in or 50 attempts pass.
  for (int i = 0; i < 50 && total < 134; ++i) {
    const auto n = recv(pair.peer, reinterpret_cast<char*>(got.data() + total), static_cast<int>(got.size() - total), 0);
    if (n > 0) total += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(total, 134u);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[3], 4);
  EXPECT_EQ(got[4], builtInHelloSettings().player_name.size());
  EXPECT_EQ(std::string(got.begin() + 5, got.begin() + 5 + got[4]), builtInHelloSettings().player_name);
  EXPECT_EQ(got[69], builtInHelloSettings().access_phrase.size());
  EXPECT_EQ(std::string(got.begin() + 70, got.begin() + 70 + got[69]), builtInHelloSettings().access_phrase);
  // Sending the hello also leaves the content host and port set on the session.
  EXPECT_EQ(contentHost(*session), "localhost");
  EXPECT_EQ(session->content_port, 8080);
  // No log line written while sending may contain the access phrase.
  for (const std::string& line : drainLogLines()) EXPECT_EQ(line.find(builtInHelloSettings().access_phrase), std::string::npos);
}

TEST_F(PumpFixture, FrameSplitAcrossReceivesIsHandledOnceWhole) {
  const Bytes f = appearanceFrame(77, 4);
  pair.peerSend(std::span(f).first(4));
  // Four of the eight bytes are held and nothing is handled yet.
  pumpUntilHeld(4);
  EXPECT_EQ(session->known_appearance_count, 0);
  pair.peerSend(std::span(f).subspan(4));
  pumpUntilHeld(f.size());  // received in this tick, processed in the next
  // This tick handles the whole frame and empties the buffer.
  ASSERT_TRUE(pumpTcp(*session, frame, seen).ok());
  EXPECT_EQ(session->tcp_recv_len, 0u);
  EXPECT_EQ(session->known_appearance_count, 1);
  EXPECT_EQ(session->known_entity_ids[0], 77u);
  EXPECT_FALSE(seen);
}

// Sends 29 bytes in one go: three 8-byte frames and the first 5 bytes of a fourth. A single
// pollTcp receives and handles the three frames, then moves the 5 partial bytes to the start of
// the buffer.
TEST_F(PumpFixture, SeveralFramesInOneReceiveAndAHalfFrameKept) {
  Bytes stream;
  for (std::uint32_t id : {1u, 2u, 3u}) {
    const Bytes f = appearanceFrame(id, static_cast<std::uint8_t>(id + 10));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const Bytes fourth = appearanceFrame(4, 14);
  stream.insert(stream.end(), fourth.begin(), fourth.begin() + 5);
  pair.peerSend(stream);
  ASSERT_TRUE(pollTcp(*session, frame).ok());
  ASSERT_EQ(session->known_appearance_count, 3);
  EXPECT_EQ(session->known_entity_ids[2], 3u);
  // The third frame carried id 3, so its appearance is 3 + 10 = 13.
  EXPECT_EQ(session->known_appearances[2], 13);
  ASSERT_EQ(session->tcp_recv_len, 5u);
  EXPECT_EQ(Bytes(session->tcp_recv_buf.begin(), session->tcp_recv_buf.begin() + 5),
            Bytes(fourth.begin(), fourth.begin() + 5));
}

// 3 header bytes plus 4093 payload bytes make 4096, the amount the full-buffer log line below
// reports as used, and this frame is still handled.
TEST_F(PumpFixture, LargestPayloadFitsAndOneMoreFillsTheBuffer) {
  Bytes fits = frameOf(3, 4093);  // an appearance frame padded to the largest payload
  // Offset 6 is the lowest byte of the big-endian entity id at offsets 3 to 6.
  fits[6] = 9;                    // entity 9
  pair.peerSend(fits);
  for (int i = 0; i < 20 && session->known_appearance_count == 0; ++i) ASSERT_TRUE(pollTcp(*session, frame).ok());
  ASSERT_EQ(session->known_appearance_count, 1);  // received whole and handled
  EXPECT_EQ(session->known_entity_ids[0], 9u);
  EXPECT_EQ(session->tcp_recv_len, 0u);

  // This frame is 4097 bytes, so the buffer fills at 4096 without a whole frame and the poll fails
  // with TcpRecvBufferFull.
  const Bytes too_big = frameOf(5, 4094);
  pair.peerSend(too_big);
  Status status;
  for (int i = 0; i < 20 && status.ok(); ++i) status = pollTcp(*session, frame);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::TcpRecvBufferFull);
  EXPECT_TRUE(logContains(drainLogLines(), "tcp recv buffer full used=4096"));
}

// Each case fails its check. The welcome has payload 178, while the welcome test below sends 183.
// The appearance has payload 4 instead of 5. Then comes type 4. The last is a type 5 frame with a
// 4-byte payload whose first byte is 33, where EndlessStream's empty horizon frame has 0.
TEST_F(PumpFixture, BadFramesEndTheClientWithTheirLine) {
  Bytes short_welcome = frameOf(2, 178);
  Bytes short_appearance = frameOf(3, 4);
  Bytes type_four = frameOf(4, 0);
  Bytes long_horizon = frameOf(5, 4);
  long_horizon[3] = 33;
  struct Case {
    Bytes bytes;
    ClientError error;
    const char* line;
  } cases[] = {
      {short_welcome, ClientError::UnexpectedBootstrapMessage, "unexpected bootstrap message type=2"},
      {short_appearance, ClientError::UnexpectedBootstrapMessage, "appearance frame invalid type=3"},
      {type_four, ClientError::HorizonFrameInvalid, "horizon frame invalid type=4"},
      {long_horizon, ClientError::HorizonFrameInvalid, "horizon frame invalid type=5"},
  };
  for (const Case& c : cases) {
    clearLogRing();
    // Empties the buffer so bytes left by the previous case do not precede this case's frame.
    session->tcp_recv_len = 0;
    pair.peerSend(c.bytes);
    Status status;
    for (int i = 0; i < 20 && status.ok(); ++i) status = pollTcp(*session, frame);
    ASSERT_FALSE(status.ok()) << c.line;
    EXPECT_EQ(status.error(), c.error);
    const auto lines = drainLogLines();
    // Each failure writes exactly one log line, and it must be the case's text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
  }
}

// Every HTTP request made through this service fails. A welcome with a 183-byte payload therefore
// gets to the content index check and ends the wait with WorldNotReady.
TEST_F(PumpFixture, WelcomeWhoseIndexFailsEndsTheWait) {
  session->http_service = HttpService{nullptr, [](void*, std::string_view, std::uint16_t, bool, std::string_view,
                                                  std::span<const std::string_view>, std::span<const std::string_view>,
                                                  std::span<std::uint8_t>) -> std::optional<std::uint32_t> {
                                        return std::nullopt;
                                      }};
  pair.peerSend(frameOf(2, 183));
  Status status;
  for (int i = 0; i < 20 && status.ok(); ++i) status = pumpTcp(*session, frame, seen);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::WorldNotReady);
  EXPECT_FALSE(seen);
  EXPECT_TRUE(logContains(drainLogLines(), "content.index verification failed"));
}

// The peer closes while 4 bytes of an appearance frame are held, and the disconnect log line
// reports them as recv=4.
TEST_F(PumpFixture, PeerClosingDuringTheBootstrapWaitEndsStartUp) {
  const Bytes half = {3, 0, 5, 0};
  pair.peerSend(half);
  pumpUntilHeld(4);
  pair.closePeer();
  Status status;
  for (int i = 0; i < 20 && status.ok(); ++i) status = pumpTcp(*session, frame, seen);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::TcpDisconnected);
  EXPECT_TRUE(logContains(drainLogLines(), "tcp disconnected recv=4"));
}

// With no chunk loaded, pollTcp treats the peer's close as fatal.
TEST_F(PumpFixture, PeerClosingDuringPlayWithoutChunksEndsTheClient) {
  pair.closePeer();
  const Status status = pollTcp(*session, frame);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::TcpDisconnected);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"tcp disconnected during bootstrap recv=0"});
}

// One loaded chunk slot keeps pollTcp returning ok after the close, and each of the three calls
// logs the disconnect once. The frame sent before the close is handled first, so no bytes are held
// and every line reads recv=0.
TEST_F(PumpFixture, PeerClosingDuringPlayWithAChunkIsLoggedEveryFrame) {
  session->chunk_slots.count = 1;
  session->chunk_slots.slots[0].loaded = true;
  pair.peerSend(appearanceFrame(5, 1));
  pair.closePeer();
  for (int f = 0; f < 3; ++f) ASSERT_TRUE(pollTcp(*session, frame).ok());
  EXPECT_EQ(session->known_appearance_count, 1);  // frames before the close still count
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>(3, "tcp disconnected recv=0")));
}

// A stream that hands one empty horizon frame to every receive, and counts the receives.
struct EndlessStream {
  int receives = 0;
  // Ignores the socket and writes the same 7-byte frame into the start of whatever buffer it gets,
  // so the stream never runs dry.
  static TcpReceiveResult receive(void* ctx, SocketHandle*, std::span<std::uint8_t> buffer) {
    static_cast<EndlessStream*>(ctx)->receives += 1;
    const std::uint8_t f[] = {5, 0, 4, 0, 0, 0, 0};
    std::copy(std::begin(f), std::end(f), buffer.begin());
    return TcpReceiveResult{TcpReceiveResult::Kind::data, sizeof(f)};
  }
};

// pollTcp stops after 64 receives in one call even though data keeps coming.
TEST(PumpLimitTest, AtMost64ReceivesPerFrame) {
  TestArena arena;
  auto session = std::make_unique<GameSession>(initGameSession(arena, ""));
  EndlessStream stream;
  // The fields go in this order: context, send, receive, close. Only receive is used here.
  session->tcp_transport = TcpTransport{&stream, nullptr, &EndlessStream::receive, nullptr};
  ASSERT_TRUE(pollTcp(*session, FrameInput{}).ok());
  EXPECT_EQ(stream.receives, 64);
  EXPECT_EQ(session->tcp_recv_len, 7u);  // the 64th receive waits for the next frame
}

// A send stub that reports every send as failed.
bool refuseSend(void*, SocketHandle*, std::span<const std::uint8_t>) { return false; }
// A close stub that marks the handle invalid, so the test can see that a close happened.
void markClosed(void*, SocketHandle* socket) { *socket = kInvalidSocket; }

TEST(HelloFailureTest, FailedSendClosesAndReports) {
  TestArena arena;
  auto session = std::make_unique<GameSession>(initGameSession(arena, ""));
  session->tcp_transport = TcpTransport{nullptr, &refuseSend, nullptr, &markClosed};
  // Any handle other than kInvalidSocket will do; only the stubs see it.
  session->tcp_connection.socket = 3;
  clearLogRing();
  // A failed hello send closes the socket through the transport and logs the hello's 134 bytes.
  EXPECT_EQ(sendHello(*session).error(), ClientError::SendFailed);
  EXPECT_EQ(session->tcp_connection.socket, kInvalidSocket);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"send failed hello bytes=134"});
}

}  // namespace
