// The UDP pump over a real non-blocking socket, fed by a peer socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/loopback_win.h"
#include "platform/sockets.h"
#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/snapshot_fixture.h"
#include "session/udp_pump.h"
#include "support/test_arena.h"

namespace {

using loopback::loopbackIpv4;

constexpr DWORD kLoopbackSettleMs = 50;  // both datagrams are in the socket's queue by then

// A datagram the receive throws away, by its length.
struct ThrownAwayDatagram {
  const char* name;
  std::size_t bytes;
};

void PrintTo(const ThrownAwayDatagram& datagram, std::ostream* out) { *out << datagram.name; }

// Each case gets a fixture, and so a socket, of its own: a snapshot that one case leaves in the
// queue cannot stand in for the next case's.
class UdpPumpSocketTest : public ::testing::TestWithParam<ThrownAwayDatagram> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startNetworking(udp_socket_, winsock_started_).ok());
    TcpTransport unused_tcp;
    installSocketServices(unused_tcp, session_->udp_transport, &udp_socket_, &winsock_started_);
    // The client's socket gets its port from its first send, as it does in play.
    const std::uint8_t hello[] = {0x47};
    ASSERT_TRUE(udpSend(&udp_socket_, hello, loopbackIpv4(), htons(loopback::localPort(peer_))));
    ASSERT_TRUE(loopback::waitReadable(peer_, loopback::kWaitMs));
    char got[8];
    client_length_ = sizeof(client_);
    ASSERT_EQ(recvfrom(peer_, got, sizeof(got), 0, reinterpret_cast<sockaddr*>(&client_), &client_length_), 1);
    session_->server_ipv4 = loopbackIpv4();
    session_->udp_port = loopback::localPort(peer_);
    session_->session_token = kSnapshotTestToken;
    session_->local_entity_id = 1000;
    session_->player.position = Vector3{32.0f, 1.65f, 32.0f};  // chunk (0, 0, 0)
  }
  void TearDown() override {
    closesocket(peer_);
    stopNetworking(udp_socket_, winsock_started_);
  }

  void sendFromPeer(const Bytes& datagram) {
    ASSERT_EQ(sendto(peer_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&client_), client_length_),
              static_cast<int>(datagram.size()));
  }

  loopback::WinsockScope winsock_;
  TestArena arena_;
  std::unique_ptr<GameSession> session_ = std::make_unique<GameSession>(initGameSession(arena_, ""));
  SocketHandle udp_socket_ = kInvalidSocket;
  bool winsock_started_ = false;
  SOCKET peer_ = loopback::bindLoopback(SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in client_{};
  int client_length_ = 0;
};

// Windows fails the receive of a datagram longer than the buffer (and consumes it), and an empty
// datagram reads as zero bytes; neither means the queue is empty, so the snapshot queued behind
// either must still be applied in the same frame.
TEST_P(UdpPumpSocketTest, SnapshotBehindADatagramThatIsThrownAwayIsAppliedInTheSameFrame) {
  Bytes snapshot = snapshotHeader(1, 1, 1);
  putFullRecord(snapshot, 0, 7, 4, {});
  sendFromPeer(Bytes(GetParam().bytes, 0x47));
  sendFromPeer(snapshot);
  ASSERT_TRUE(loopback::waitReadable(static_cast<SOCKET>(udp_socket_), loopback::kWaitMs));
  Sleep(kLoopbackSettleMs);
  FrameInput frame{};
  frame.dt = 0.016f;
  ASSERT_TRUE(pollUdp(*session_, frame).ok());
  EXPECT_EQ(session_->entity_table.slots[0].state, EntitySlotState::active);
  EXPECT_EQ(session_->entity_table.slots[0].entity_id, 7u);
}

INSTANTIATE_TEST_SUITE_P(ThrownAway, UdpPumpSocketTest,
                         ::testing::Values(ThrownAwayDatagram{"oversized", kUdpReceiveBufferBytes + 1},
                                           ThrownAwayDatagram{"empty", 0}),
                         [](const ::testing::TestParamInfo<ThrownAwayDatagram>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
