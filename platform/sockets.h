// Winsock back end: start-up and shutdown of networking, the UDP socket, host resolution, the TCP
// connect and the operations installed into TcpTransport and UdpTransport. All sockets are IPv4.
// IPv4 addresses are 32-bit values whose bytes in memory are the octets in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/services.h"
#include "runtime/errors.h"

inline constexpr std::size_t kHostLookupBufferBytes = 256;  // host name plus its terminator
inline constexpr std::uint32_t kSendWouldBlockLimit = 128;  // would-blocks in a row that fail a send
inline constexpr std::size_t kMaxReceiveBytes = 0x7FFFFFFF;  // recv counts are signed 32-bit
inline constexpr std::string_view kLoopbackHostName = "localhost";
inline constexpr std::string_view kLoopbackDottedQuad = "127.0.0.1";
inline constexpr std::uint8_t kLoopbackOctets[4] = {127, 0, 0, 1};

// --- Portable helpers (sockets.cpp) ---

// A strict dotted quad: four decimal octets 0..255 (leading zeros allowed), nothing else.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
// Same length and the same bytes (case-sensitive).
bool bytesEqual(std::string_view a, std::string_view b);
// The IPv4 value whose memory bytes are the four octets given.
std::uint32_t ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// The resolution rules that need no name lookup: the loopback name, "127.0.0.1", a dotted quad.
std::optional<std::uint32_t> resolveWithoutLookup(std::string_view host);

// --- Windows back ends (sockets_win.cpp) ---

// Starts Winsock 2.2 and opens the non-blocking UDP socket into udp_socket. Logs its failure.
Status startNetworking(SocketHandle& udp_socket, bool& winsock_started);
// Closes udp_socket if open and ends Winsock if it was started. Safe to call twice.
void stopNetworking(SocketHandle& udp_socket, bool& winsock_started);
Result<SocketHandle> openUdpSocket();

// The shortcuts, then getaddrinfo. Logs nothing.
std::optional<std::uint32_t> resolveServerHost(std::string_view host);
std::optional<std::uint32_t> lookupIpv4(std::string_view host);

// Blocking connect, then TCP_NODELAY and non-blocking mode. port is a plain number.
// On failure the connection record is left as it was. Logs nothing.
Status connectTcp(TcpConnection& connection, std::uint32_t address_ipv4, std::uint16_t port);

// Sends every byte, yielding on would-block up to kSendWouldBlockLimit times in a row.
bool sendAll(SocketHandle socket, std::span<const std::uint8_t> data);

bool tcpSend(void* ctx, SocketHandle* socket, std::span<const std::uint8_t> data);
TcpReceiveResult tcpReceive(void* ctx, SocketHandle* socket, std::span<std::uint8_t> buffer);
void tcpClose(void* ctx, SocketHandle* socket);

// ctx is the location of the UDP socket handle.
bool udpSend(void* ctx, std::span<const std::uint8_t> data, std::uint32_t destination_ipv4,
             std::uint16_t destination_port_be);
// Nothing when no datagram waits or on an error; a datagram longer than the buffer, or an empty
// one, is reported as discarded.
std::optional<UdpReceiveResult> udpReceive(void* ctx, std::span<std::uint8_t> buffer);
void udpClose(void* ctx);

// Fills both transports. The UDP context is udp_socket; the TCP context (never read) is
// winsock_started.
void installSocketServices(TcpTransport& tcp_transport, UdpTransport& udp_transport,
                           SocketHandle* udp_socket, bool* winsock_started);
