#include "platform/services.h"

#include "runtime/errors.h"

void closeConnections(const TcpTransport& tcp_transport, TcpConnection& tcp_connection,
                      const UdpTransport& udp_transport) {
  if (tcp_transport.close == nullptr || udp_transport.close == nullptr) fatal();
  if (tcp_connection.socket != kInvalidSocket) {
    tcp_transport.close(tcp_transport.ctx, &tcp_connection.socket);
    tcp_connection = initTcpConnection();
  }
  udp_transport.close(udp_transport.ctx);
}
