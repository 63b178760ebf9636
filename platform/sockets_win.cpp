#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

#include "platform/sockets.h"

static_assert(sizeof(SOCKET) == sizeof(SocketHandle), "socket handles are 64-bit");
static_assert(INVALID_SOCKET == kInvalidSocket, "the closed handle is all ones");

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

SOCKET toSocket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

bool setNonBlocking(SOCKET socket) {
  u_long non_blocking = 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

void closeHandle(SocketHandle& handle) {
  if (handle == kInvalidSocket) return;
  closesocket(toSocket(handle));
  handle = kInvalidSocket;
}

sockaddr_in ipv4SocketAddress(std::uint32_t address_ipv4, std::uint16_t port_be) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port_be;
  std::memcpy(&address.sin_addr, &address_ipv4, sizeof(address_ipv4));
  return address;
}

int receiveLength(std::size_t length) {
  return static_cast<int>(length > kMaxReceiveBytes ? kMaxReceiveBytes : length);
}

}  // namespace

Result<SocketHandle> openUdpSocket() {
  const SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (udp == INVALID_SOCKET) return ClientError::UdpCreateFailed;
  if (!setNonBlocking(udp)) {
    closesocket(udp);
    return ClientError::UdpCreateFailed;
  }
  return static_cast<SocketHandle>(udp);
}

Status startNetworking(SocketHandle& udp_socket, bool& winsock_started) {
  WSADATA data;
  if (WSAStartup(kWinsockVersion, &data) != 0) return reportError(ClientError::WinsockStartupFailed);
  winsock_started = true;
  const Result<SocketHandle> udp = openUdpSocket();
  if (!udp.ok()) return reportError(udp.error());
  udp_socket = udp.value();
  return Status::success();
}

void stopNetworking(SocketHandle& udp_socket, bool& winsock_started) {
  closeHandle(udp_socket);
  if (winsock_started) {
    WSACleanup();
    winsock_started = false;
  }
}

std::optional<std::uint32_t> lookupIpv4(std::string_view host) {
  if (host.empty() || host.size() >= kHostLookupBufferBytes) return std::nullopt;
  char name[kHostLookupBufferBytes];
  std::memcpy(name, host.data(), host.size());
  name[host.size()] = '\0';

  addrinfo hints{};
  hints.ai_flags = 0;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return std::nullopt;

  std::optional<std::uint32_t> result;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
        entry->ai_addrlen < sizeof(sockaddr_in)) {
      continue;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    std::uint32_t value = 0;
    std::memcpy(&value, &address->sin_addr, sizeof(value));
    result = value;
    break;
  }
  freeaddrinfo(list);
  return result;
}

std::optional<std::uint32_t> resolveServerHost(std::string_view host) {
  const std::optional<std::uint32_t> direct = resolveWithoutLookup(host);
  if (direct) return direct;
  return lookupIpv4(host);
}

Status connectTcp(TcpConnection& connection, std::uint32_t address_ipv4, std::uint16_t port) {
  const SOCKET tcp = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (tcp == INVALID_SOCKET) return ClientError::SocketCreateFailed;
  const sockaddr_in address = ipv4SocketAddress(address_ipv4, htons(port));
  if (connect(tcp, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(tcp);
    return ClientError::ConnectFailed;
  }
  const int no_delay = 1;
  setsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
  if (!setNonBlocking(tcp)) {
    closesocket(tcp);
    return ClientError::ConnectFailed;
  }
  connection.socket = static_cast<SocketHandle>(tcp);
  connection.address = address_ipv4;
  connection.port = htons(port);
  return Status::success();
}

bool sendAll(SocketHandle socket, std::span<const std::uint8_t> data) {
  std::size_t sent = 0;
  std::uint32_t would_blocks = 0;
  while (sent < data.size()) {
    const std::size_t remaining = data.size() - sent;
    const int result = send(toSocket(socket), reinterpret_cast<const char*>(data.data() + sent),
                            receiveLength(remaining), 0);
    if (result == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
      ++would_blocks;
      if (would_blocks >= kSendWouldBlockLimit) return false;
      Sleep(0);
      continue;
    }
    if (result == 0) return false;
    sent += static_cast<std::size_t>(result);
    would_blocks = 0;
  }
  return true;
}

bool tcpSend(void*, SocketHandle* socket, std::span<const std::uint8_t> data) {
  return sendAll(*socket, data);
}

TcpReceiveResult tcpReceive(void*, SocketHandle* socket, std::span<std::uint8_t> buffer) {
  const int result =
      recv(toSocket(*socket), reinterpret_cast<char*>(buffer.data()), receiveLength(buffer.size()), 0);
  if (result > 0) return {TcpReceiveResult::Kind::data, static_cast<std::uint32_t>(result)};
  if (result == 0) return {TcpReceiveResult::Kind::closed, 0};
  if (WSAGetLastError() == WSAECONNRESET) return {TcpReceiveResult::Kind::closed, 0};
  return {TcpReceiveResult::Kind::nothing, 0};
}

void tcpClose(void*, SocketHandle* socket) { closeHandle(*socket); }

bool udpSend(void* ctx, std::span<const std::uint8_t> data, std::uint32_t destination_ipv4,
             std::uint16_t destination_port_be) {
  const SocketHandle udp = *static_cast<SocketHandle*>(ctx);
  const sockaddr_in address = ipv4SocketAddress(destination_ipv4, destination_port_be);
  const int result = sendto(toSocket(udp), reinterpret_cast<const char*>(data.data()),
                            receiveLength(data.size()), 0, reinterpret_cast<const sockaddr*>(&address),
                            sizeof(address));
  return result != SOCKET_ERROR;
}

std::optional<UdpReceiveResult> udpReceive(void* ctx, std::span<std::uint8_t> buffer) {
  const SocketHandle udp = *static_cast<SocketHandle*>(ctx);
  sockaddr_in sender{};
  int sender_length = sizeof(sender);
  const int result = recvfrom(toSocket(udp), reinterpret_cast<char*>(buffer.data()),
                              receiveLength(buffer.size()), 0, reinterpret_cast<sockaddr*>(&sender),
                              &sender_length);
  // Windows consumes a datagram that does not fit and fails the call: say so, so that the caller
  // goes on to the datagrams queued behind it.
  if (result == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return UdpReceiveResult{0, 0, 0, true};
  // An empty datagram was consumed too; it is no sign that the queue is empty.
  if (result == 0) return UdpReceiveResult{0, 0, 0, true};
  if (result < 0) return std::nullopt;
  if (sender.sin_family != AF_INET) return std::nullopt;
  UdpReceiveResult received;
  received.count = static_cast<std::uint32_t>(result);
  std::memcpy(&received.sender_ipv4, &sender.sin_addr, sizeof(received.sender_ipv4));
  received.sender_port = sender.sin_port;
  return received;
}

void udpClose(void* ctx) { closeHandle(*static_cast<SocketHandle*>(ctx)); }

void installSocketServices(TcpTransport& tcp_transport, UdpTransport& udp_transport,
                           SocketHandle* udp_socket, bool* winsock_started) {
  tcp_transport.ctx = winsock_started;
  tcp_transport.send = tcpSend;
  tcp_transport.receive = tcpReceive;
  tcp_transport.close = tcpClose;
  udp_transport.ctx = udp_socket;
  udp_transport.send = udpSend;
  udp_transport.receive = udpReceive;
  udp_transport.close = udpClose;
}
