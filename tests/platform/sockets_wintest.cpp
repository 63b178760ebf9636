#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/loopback_win.h"
#include "platform/sockets.h"

namespace {

using loopback::loopbackIpv4;

// Polls a non-blocking receive until it reports something other than nothing, or times out.
TcpReceiveResult receiveWithin(SocketHandle& socket, std::span<std::uint8_t> buffer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(loopback::kWaitMs);
  TcpReceiveResult result = tcpReceive(nullptr, &socket, buffer);
  while (result.kind == TcpReceiveResult::Kind::nothing && std::chrono::steady_clock::now() < deadline) {
    Sleep(5);
    result = tcpReceive(nullptr, &socket, buffer);
  }
  return result;
}

std::optional<UdpReceiveResult> udpReceiveWithin(SocketHandle& udp, std::span<std::uint8_t> buffer) {
  for (int i = 0; i < loopback::kWaitMs / 5; ++i) {
    const std::optional<UdpReceiveResult> result = udpReceive(&udp, buffer);
    if (result) return result;
    Sleep(5);
  }
  return std::nullopt;
}

class SocketsTest : public ::testing::Test {
 protected:
  loopback::WinsockScope winsock_;
};

TEST_F(SocketsTest, StartAndStopNetworkingTwice) {
  SocketHandle udp = kInvalidSocket;
  bool started = false;
  ASSERT_TRUE(startNetworking(udp, started).ok());
  EXPECT_TRUE(started);
  ASSERT_NE(udp, kInvalidSocket);
  u_long pending = 0;
  EXPECT_EQ(ioctlsocket(static_cast<SOCKET>(udp), FIONREAD, &pending), 0);

  stopNetworking(udp, started);
  stopNetworking(udp, started);
  EXPECT_EQ(udp, kInvalidSocket);
  EXPECT_FALSE(started);
  // The fixture's own start is still counted: a second cleanup would have ended Winsock.
  const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(probe, INVALID_SOCKET);
  closesocket(probe);
}

TEST_F(SocketsTest, ResolveLoopbackShortcutsAndRejectOverlongLookups) {
  EXPECT_EQ(resolveServerHost("localhost"), loopbackIpv4());
  EXPECT_EQ(resolveServerHost("127.0.0.1"), loopbackIpv4());
  EXPECT_EQ(resolveServerHost("127.000.000.001"), loopbackIpv4());
  EXPECT_FALSE(lookupIpv4("").has_value());
  EXPECT_FALSE(lookupIpv4(std::string(256, 'a')).has_value());
}

TEST_F(SocketsTest, ConnectSendReceiveAndPeerClose) {
  loopback::TcpListener listener;
  TcpConnection connection = initTcpConnection();
  ASSERT_TRUE(connectTcp(connection, loopbackIpv4(), listener.port).ok());
  const SOCKET peer = listener.acceptOne();
  ASSERT_NE(peer, INVALID_SOCKET);

  EXPECT_EQ(connection.address, loopbackIpv4());
  EXPECT_EQ(connection.port, htons(listener.port));
  int no_delay = 0;
  int length = sizeof(no_delay);
  getsockopt(static_cast<SOCKET>(connection.socket), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<char*>(&no_delay), &length);
  EXPECT_NE(no_delay, 0);

  std::uint8_t buffer[64];
  EXPECT_EQ(tcpReceive(nullptr, &connection.socket, buffer).kind, TcpReceiveResult::Kind::nothing);

  const std::uint8_t hello[] = {1, 0, 3, 'a', 'b', 'c'};
  ASSERT_TRUE(tcpSend(nullptr, &connection.socket, hello));
  ASSERT_TRUE(tcpSend(nullptr, &connection.socket, {}));
  char received[16];
  ASSERT_TRUE(loopback::waitReadable(peer, loopback::kWaitMs));
  EXPECT_EQ(recv(peer, received, sizeof(received), 0), 6);

  send(peer, "xyz", 3, 0);
  const TcpReceiveResult data = receiveWithin(connection.socket, buffer);
  EXPECT_EQ(data.kind, TcpReceiveResult::Kind::data);
  EXPECT_EQ(data.count, 3u);

  closesocket(peer);
  EXPECT_EQ(receiveWithin(connection.socket, buffer).kind, TcpReceiveResult::Kind::closed);
  tcpClose(nullptr, &connection.socket);
  EXPECT_EQ(connection.socket, kInvalidSocket);
  tcpClose(nullptr, &connection.socket);
}

TEST_F(SocketsTest, PeerResetReadsAsClosed) {
  loopback::TcpListener listener;
  TcpConnection connection = initTcpConnection();
  ASSERT_TRUE(connectTcp(connection, loopbackIpv4(), listener.port).ok());
  const SOCKET peer = listener.acceptOne();
  ASSERT_NE(peer, INVALID_SOCKET);
  const linger abort_on_close{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
             sizeof(abort_on_close));
  closesocket(peer);
  std::uint8_t buffer[16];
  EXPECT_EQ(receiveWithin(connection.socket, buffer).kind, TcpReceiveResult::Kind::closed);
  tcpClose(nullptr, &connection.socket);
}

// Only an orderly close or a reset reads as closed; any other receive error is "nothing".
TEST_F(SocketsTest, OtherReceiveErrorsAreNothing) {
  std::uint8_t buffer[16];
  SocketHandle unconnected = static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_NE(unconnected, kInvalidSocket);
  EXPECT_EQ(tcpReceive(nullptr, &unconnected, buffer).kind, TcpReceiveResult::Kind::nothing);
  tcpClose(nullptr, &unconnected);
  EXPECT_EQ(tcpReceive(nullptr, &unconnected, buffer).kind, TcpReceiveResult::Kind::nothing);
  SocketHandle closed_udp = kInvalidSocket;
  EXPECT_FALSE(udpReceive(&closed_udp, buffer).has_value());
}

TEST_F(SocketsTest, RefusedConnectLeavesTheRecordClosed) {
  TcpConnection connection = initTcpConnection();
  const Status status = connectTcp(connection, loopbackIpv4(), loopback::closedTcpPort());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ConnectFailed);
  EXPECT_EQ(connection.socket, kInvalidSocket);
  EXPECT_EQ(connection.address, 0u);
  EXPECT_EQ(connection.port, 0u);
}

TEST_F(SocketsTest, SendAllGivesUpWhenThePeerStopsReading) {
  loopback::TcpListener listener;
  TcpConnection connection = initTcpConnection();
  ASSERT_TRUE(connectTcp(connection, loopbackIpv4(), listener.port).ok());
  const SOCKET peer = listener.acceptOne();
  ASSERT_NE(peer, INVALID_SOCKET);
  const std::vector<std::uint8_t> flood(64u << 20, 0x5A);
  EXPECT_FALSE(sendAll(connection.socket, flood));
  closesocket(peer);
  tcpClose(nullptr, &connection.socket);
}

TEST_F(SocketsTest, SendAllCompletesALargeSendWhileThePeerReads) {
  loopback::TcpListener listener;
  TcpConnection connection = initTcpConnection();
  ASSERT_TRUE(connectTcp(connection, loopbackIpv4(), listener.port).ok());
  const SOCKET peer = listener.acceptOne();
  ASSERT_NE(peer, INVALID_SOCKET);
  std::size_t drained = 0;
  std::thread reader([&] {
    char chunk[65536];
    while (loopback::waitReadable(peer, 1000)) {
      const int got = recv(peer, chunk, sizeof(chunk), 0);
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
  });
  const std::vector<std::uint8_t> payload(1u << 20, 0xA5);
  EXPECT_TRUE(sendAll(connection.socket, payload));
  shutdown(static_cast<SOCKET>(connection.socket), SD_SEND);
  reader.join();
  EXPECT_EQ(drained, payload.size());
  closesocket(peer);
  tcpClose(nullptr, &connection.socket);
}

TEST_F(SocketsTest, UdpDatagramsBothWaysAndOversizedOnesAreDropped) {
  Result<SocketHandle> opened = openUdpSocket();
  ASSERT_TRUE(opened.ok());
  SocketHandle udp = opened.value();
  const SOCKET peer = loopback::bindLoopback(SOCK_DGRAM, IPPROTO_UDP);
  const std::uint16_t peer_port = loopback::localPort(peer);

  std::uint8_t buffer[8];
  EXPECT_FALSE(udpReceive(&udp, buffer).has_value());

  const std::uint8_t datagram[] = {0x47, 0x4D, 9};
  ASSERT_TRUE(udpSend(&udp, datagram, loopbackIpv4(), htons(peer_port)));
  ASSERT_TRUE(loopback::waitReadable(peer, loopback::kWaitMs));
  sockaddr_in from{};
  int from_length = sizeof(from);
  char got[16];
  EXPECT_EQ(recvfrom(peer, got, sizeof(got), 0, reinterpret_cast<sockaddr*>(&from), &from_length), 3);

  const char too_long[9] = {};
  sendto(peer, too_long, sizeof(too_long), 0, reinterpret_cast<const sockaddr*>(&from), from_length);
  const char reply[] = {1, 2, 3, 4, 5};
  sendto(peer, reply, sizeof(reply), 0, reinterpret_cast<const sockaddr*>(&from), from_length);

  // The 9-byte datagram does not fit: it is consumed and reported as discarded, and the next
  // receive takes the datagram behind it.
  std::optional<UdpReceiveResult> received = udpReceiveWithin(udp, buffer);
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(received->discarded);
  EXPECT_EQ(received->count, 0u);
  received = udpReceiveWithin(udp, buffer);
  ASSERT_TRUE(received.has_value());
  EXPECT_FALSE(received->discarded);
  EXPECT_EQ(received->count, 5u);
  EXPECT_EQ(received->sender_ipv4, loopbackIpv4());
  EXPECT_EQ(received->sender_port, htons(peer_port));

  udpClose(&udp);
  EXPECT_EQ(udp, kInvalidSocket);
  udpClose(&udp);
  closesocket(peer);
}

TEST_F(SocketsTest, InstallerFillsBothTransports) {
  TcpTransport tcp;
  UdpTransport udp;
  SocketHandle udp_socket = kInvalidSocket;
  bool winsock_started = false;
  installSocketServices(tcp, udp, &udp_socket, &winsock_started);
  EXPECT_EQ(tcp.ctx, &winsock_started);
  EXPECT_EQ(tcp.send, &tcpSend);
  EXPECT_EQ(tcp.receive, &tcpReceive);
  EXPECT_EQ(tcp.close, &tcpClose);
  EXPECT_EQ(udp.ctx, &udp_socket);
  EXPECT_EQ(udp.send, &udpSend);
  EXPECT_EQ(udp.receive, &udpReceive);
  EXPECT_EQ(udp.close, &udpClose);
}

}  // namespace
