/*
 * Splits a content URL into host, port and TLS flag, and never fails. parseInto does all the work
 * over bytes and is instantiated for both char and byte host buffers. The four public overloads
 * only adapt the input and destination types to it.
 */
#include "content/content_url.h"

#include <cstring>

namespace {

constexpr std::size_t kPlainSchemeSize = 7;  // "http://"
constexpr std::size_t kTlsSchemeSize = 8;    // "https://"
constexpr std::uint32_t kMaxPort = 65535;

bool startsWithHttp(std::span<const std::uint8_t> url) {
  // The caller has already checked for at least 7 bytes, so these four reads stay in bounds.
  return url[0] == 'h' && url[1] == 't' && url[2] == 't' && url[3] == 'p';
}

// Decimal digits from url[start] on: the port they give, or 0 for none, only zeros, or a value
// above 65535 (which cannot be a port, so the scheme's default stays).
std::uint16_t readPortDigits(std::span<const std::uint8_t> url, std::size_t start) {
  std::uint32_t value = 0;
  for (std::size_t i = start; i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i) {
    value = value * 10 + (url[i] - '0');
    // Stopping once the value passes 65535 also keeps it from overflowing on long runs of digits;
    // ":99999", for example, returns 0.
    if (value > kMaxPort) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

template <class HostByte>
ParsedContentUrl parseInto(std::span<const std::uint8_t> url, std::span<HostByte, kContentHostCapacity> host) {
  ParsedContentUrl parsed;
  std::size_t host_start = 0;
  if (url.size() >= kPlainSchemeSize && startsWithHttp(url)) {
    host_start = kPlainSchemeSize;
    if (url.size() >= kTlsSchemeSize && url[4] == 's') {
      host_start = kTlsSchemeSize;
      parsed.tls = true;
      parsed.port = kContentHttpsDefaultPort;
    }
  }
  std::size_t host_end = host_start;
  while (host_end < url.size() && url[host_end] != ':' && url[host_end] != '/') ++host_end;

  const std::size_t host_len = host_end - host_start;
  // A longer host is cut to 64 bytes, and nothing in the result shows the cut.
  parsed.host_len = host_len < kContentHostCapacity ? host_len : kContentHostCapacity;
  if (parsed.host_len > 0) std::memcpy(host.data(), url.data() + host_start, parsed.host_len);

  // A ':' that is the last byte leaves the default port in place.
  if (host_end < url.size() && url[host_end] == ':' && host_end + 1 < url.size()) {
    const std::uint16_t port = readPortDigits(url, host_end + 1);
    if (port != 0) parsed.port = port;
  }
  return parsed;
}

std::span<const std::uint8_t> asBytes(std::string_view url) {
  return {reinterpret_cast<const std::uint8_t*>(url.data()), url.size()};
}

}  // namespace

ParsedContentUrl parseContentUrl(std::span<const std::uint8_t> url, std::span<char, kContentHostCapacity> host) {
  return parseInto(url, host);
}
ParsedContentUrl parseContentUrl(std::string_view url, std::span<char, kContentHostCapacity> host) {
  return parseInto(asBytes(url), host);
}
ParsedContentUrl parseContentUrl(std::span<const std::uint8_t> url,
                                 std::span<std::uint8_t, kContentHostCapacity> host) {
  return parseInto(url, host);
}
ParsedContentUrl parseContentUrl(std::string_view url, std::span<std::uint8_t, kContentHostCapacity> host) {
  return parseInto(asBytes(url), host);
}
