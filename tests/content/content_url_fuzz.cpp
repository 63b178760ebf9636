// Any byte string as a content URL: the parse reads only inside the URL, writes only the host
// bytes it reports, and those are the URL's bytes after the skipped scheme.
#include <cstdint>
#include <cstring>

#include "content/content_url.h"
#include "runtime/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char host[kContentHostCapacity + 1];
  std::memset(host, 0x5A, sizeof(host));
  const ParsedContentUrl parsed =
      parseContentUrl(std::span<const std::uint8_t>(data, size), std::span<char, kContentHostCapacity>(host, kContentHostCapacity));
  if (parsed.host_len > kContentHostCapacity || parsed.host_len > size) fatal();
  if (host[kContentHostCapacity] != 0x5A) fatal();
  if (parsed.port == 0) fatal();
  if (parsed.host_len > 0) {
    const std::size_t start = parsed.tls ? 8 : (size >= 7 && std::memcmp(data, "http", 4) == 0 ? 7 : 0);
    if (std::memcmp(host, data + start, parsed.host_len) != 0) fatal();
    for (std::size_t i = 0; i < parsed.host_len; ++i) {
      if (host[i] == ':' || host[i] == '/') fatal();
    }
  }
  return 0;
}
