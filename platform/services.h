// The four service records through which the portable code reaches files, HTTP and sockets.
// Each is a context handed back to every slot and a fixed set of operations; start-up installs the
// Windows back ends once and they never change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

using SocketHandle = std::uint64_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};

struct TcpConnection {
  SocketHandle socket = kInvalidSocket;
  std::uint32_t address = 0;  // IPv4, octets in memory order (network byte order)
  std::uint16_t port = 0;     // network byte order
};

inline TcpConnection initTcpConnection() { return TcpConnection{}; }

struct TcpReceiveResult {
  enum class Kind : std::uint8_t { closed, nothing, data };
  Kind kind = Kind::nothing;
  std::uint32_t count = 0;  // bytes received when kind is data
};

struct UdpReceiveResult {
  std::uint32_t count = 0;
  std::uint32_t sender_ipv4 = 0;  // network byte order
  std::uint16_t sender_port = 0;  // network byte order
  // A datagram longer than the buffer, or an empty one, arrived and was thrown away: count is 0
  // and the sender is unknown. The socket may hold more datagrams behind it.
  bool discarded = false;
};

struct FileService {
  void* ctx = nullptr;
  std::optional<std::uint32_t> (*read_file)(void* ctx, std::string_view path,
                                            std::span<std::uint8_t> destination) = nullptr;
  bool (*write_file)(void* ctx, std::string_view path, std::span<const std::uint8_t> data) = nullptr;
  void (*make_dirs)(void* ctx, std::string_view path) = nullptr;
};

struct HttpService {
  void* ctx = nullptr;
  std::optional<std::uint32_t> (*get)(void* ctx, std::string_view host, std::uint16_t port, bool tls,
                                      std::string_view path,
                                      std::span<const std::string_view> header_names,
                                      std::span<const std::string_view> header_values,
                                      std::span<std::uint8_t> destination) = nullptr;
};

struct TcpTransport {
  void* ctx = nullptr;
  bool (*send)(void* ctx, SocketHandle* socket, std::span<const std::uint8_t> data) = nullptr;
  TcpReceiveResult (*receive)(void* ctx, SocketHandle* socket, std::span<std::uint8_t> buffer) = nullptr;
  void (*close)(void* ctx, SocketHandle* socket) = nullptr;
};

struct UdpTransport {
  void* ctx = nullptr;
  bool (*send)(void* ctx, std::span<const std::uint8_t> data, std::uint32_t destination_ipv4,
               std::uint16_t destination_port_be) = nullptr;
  std::optional<UdpReceiveResult> (*receive)(void* ctx, std::span<std::uint8_t> buffer) = nullptr;
  void (*close)(void* ctx) = nullptr;
};

// Closes the TCP connection through its transport (when open) and then the UDP socket through its
// transport; leaves the connection record closed. Safe to call again: closed sockets are skipped.
void closeConnections(const TcpTransport& tcp_transport, TcpConnection& tcp_connection,
                      const UdpTransport& udp_transport);
