// Test helper: a real TCP connection over 127.0.0.1 (a listening peer and a connected client
// socket), and a TcpTransport whose slots make non-blocking sends and receives on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
inline void closeNative(NativeSocket s) { closesocket(s); }
inline void startSockets() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}
inline void setNonBlocking(NativeSocket s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
inline bool lastErrorWouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
inline void closeNative(NativeSocket s) { ::close(s); }
inline void startSockets() {}
inline void setNonBlocking(NativeSocket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }
inline bool lastErrorWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

#include "platform/services.h"

// A connected pair on loopback: `peer` plays the game server, `client` is handed to the pump.
struct LoopbackPair {
  NativeSocket peer = kNoSocket;
  NativeSocket client = kNoSocket;

  bool open() {
    startSockets();
    NativeSocket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closeNative(listener);
      return false;
    }
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const bool connected =
        client != kNoSocket && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (connected) peer = accept(listener, nullptr, nullptr);
    closeNative(listener);
    if (!connected || peer == kNoSocket) return false;
    setNonBlocking(client);
    return true;
  }

  // Writes bytes from the peer side (blocking), then gives loopback a moment to deliver them.
  void peerSend(std::span<const std::uint8_t> bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = send(peer, reinterpret_cast<const char*>(bytes.data() + sent),
                          static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void closePeer() {
    if (peer != kNoSocket) closeNative(peer);
    peer = kNoSocket;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  ~LoopbackPair() {
    if (peer != kNoSocket) closeNative(peer);
    if (client != kNoSocket) closeNative(client);
  }
};

inline bool loopbackSend(void*, SocketHandle* socket, std::span<const std::uint8_t> data) {
  const auto n = send(static_cast<NativeSocket>(*socket), reinterpret_cast<const char*>(data.data()),
                      static_cast<int>(data.size()), 0);
  return n >= 0 && static_cast<std::size_t>(n) == data.size();
}

inline TcpReceiveResult loopbackReceive(void*, SocketHandle* socket, std::span<std::uint8_t> buffer) {
  const auto n = recv(static_cast<NativeSocket>(*socket), reinterpret_cast<char*>(buffer.data()),
                      static_cast<int>(buffer.size()), 0);
  if (n > 0) return TcpReceiveResult{TcpReceiveResult::Kind::data, static_cast<std::uint32_t>(n)};
  if (n == 0) return TcpReceiveResult{TcpReceiveResult::Kind::closed, 0};
  if (lastErrorWouldBlock()) return TcpReceiveResult{TcpReceiveResult::Kind::nothing, 0};
  return TcpReceiveResult{TcpReceiveResult::Kind::closed, 0};  // a reset ends the stream
}

// The pair owns the socket; the transport's close only forgets it.
inline void loopbackForget(void*, SocketHandle* socket) { *socket = kInvalidSocket; }

inline TcpTransport loopbackTransport() {
  return TcpTransport{nullptr, &loopbackSend, &loopbackReceive, &loopbackForget};
}
