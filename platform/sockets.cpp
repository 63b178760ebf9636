#include "platform/sockets.h"

#include <cstring>

namespace {

constexpr std::uint32_t kMaxOctet = 255;
constexpr std::uint32_t kDotsInQuad = 3;

}  // namespace

std::uint32_t ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

bool bytesEqual(std::string_view a, std::string_view b) { return a == b; }

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
  std::uint8_t octets[4] = {};
  std::uint32_t octet = 0;
  std::uint32_t dots = 0;
  bool has_digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      octet = octet * 10 + static_cast<std::uint32_t>(c - '0');
      if (octet > kMaxOctet) return std::nullopt;
      has_digit = true;
    } else if (c == '.') {
      if (!has_digit || dots == kDotsInQuad) return std::nullopt;
      octets[dots] = static_cast<std::uint8_t>(octet);
      ++dots;
      octet = 0;
      has_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (dots != kDotsInQuad || !has_digit) return std::nullopt;
  octets[kDotsInQuad] = static_cast<std::uint8_t>(octet);
  return ipv4FromOctets(octets[0], octets[1], octets[2], octets[3]);
}

std::optional<std::uint32_t> resolveWithoutLookup(std::string_view host) {
  if (bytesEqual(host, kLoopbackHostName) || bytesEqual(host, kLoopbackDottedQuad)) {
    return ipv4FromOctets(kLoopbackOctets[0], kLoopbackOctets[1], kLoopbackOctets[2],
                          kLoopbackOctets[3]);
  }
  return parseIpv4(host);
}
