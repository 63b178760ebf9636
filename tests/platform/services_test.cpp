#include "platform/services.h"

#include <gtest/gtest.h>

namespace {

// Counts closes the way the real back ends behave: close once, then mark the handle closed.
struct CloseLog {
  int tcp_closes = 0;
  int udp_closes = 0;
  SocketHandle udp_socket = 42;
};

CloseLog g_log;

void countingTcpClose(void*, SocketHandle* socket) {
  if (*socket != kInvalidSocket) ++g_log.tcp_closes;
  *socket = kInvalidSocket;
}

void countingUdpClose(void* ctx) {
  auto* socket = static_cast<SocketHandle*>(ctx);
  if (*socket != kInvalidSocket) ++g_log.udp_closes;
  *socket = kInvalidSocket;
}

TEST(ServicesTest, CloseConnectionsTwiceClosesEachSocketOnceAndClearsTheRecord) {
  g_log = CloseLog{};
  TcpTransport tcp{.ctx = nullptr, .send = nullptr, .receive = nullptr, .close = countingTcpClose};
  UdpTransport udp{.ctx = &g_log.udp_socket, .send = nullptr, .receive = nullptr,
                   .close = countingUdpClose};
  TcpConnection connection{.socket = 7, .address = 0x0100007F, .port = 0x2a6b};

  closeConnections(tcp, connection, udp);
  closeConnections(tcp, connection, udp);

  EXPECT_EQ(g_log.tcp_closes, 1);
  EXPECT_EQ(g_log.udp_closes, 1);
  EXPECT_EQ(connection.socket, kInvalidSocket);
  EXPECT_EQ(connection.address, 0u);
  EXPECT_EQ(connection.port, 0u);
  EXPECT_EQ(g_log.udp_socket, kInvalidSocket);
}

TEST(ServicesTest, ClosedTcpConnectionIsSkippedButUdpStillClosed) {
  g_log = CloseLog{};
  TcpTransport tcp{.ctx = nullptr, .send = nullptr, .receive = nullptr, .close = countingTcpClose};
  UdpTransport udp{.ctx = &g_log.udp_socket, .send = nullptr, .receive = nullptr,
                   .close = countingUdpClose};
  TcpConnection connection = initTcpConnection();
  connection.address = 0x0100007F;  // a send failure closes only the socket

  closeConnections(tcp, connection, udp);

  EXPECT_EQ(g_log.tcp_closes, 0);
  EXPECT_EQ(g_log.udp_closes, 1);
  EXPECT_EQ(connection.address, 0x0100007Fu);
}

}  // namespace
