// The content server's address as taken from a welcome's content URL: host, port and TLS choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t kContentHostCapacity = 64;
inline constexpr std::uint16_t kContentHttpDefaultPort = 80;
inline constexpr std::uint16_t kContentHttpsDefaultPort = 443;

struct ParsedContentUrl {
  std::size_t host_len = 0;  // bytes written to the host destination, 0 to kContentHostCapacity
  std::uint16_t port = kContentHttpDefaultPort;
  bool tls = false;
};

// Never fails: "http..." skips 7 bytes of scheme (8 with TLS and port 443 when byte 4 is 's'),
// the host runs to the first ':' or '/', keeps at most 64 bytes, and digits after ':' give the port
// unless they are 0 or above 65535. Only the host's bytes of the destination are written.
ParsedContentUrl parseContentUrl(std::span<const std::uint8_t> url, std::span<char, kContentHostCapacity> host);
ParsedContentUrl parseContentUrl(std::string_view url, std::span<char, kContentHostCapacity> host);
ParsedContentUrl parseContentUrl(std::span<const std::uint8_t> url, std::span<std::uint8_t, kContentHostCapacity> host);
ParsedContentUrl parseContentUrl(std::string_view url, std::span<std::uint8_t, kContentHostCapacity> host);
