// Fuzzes the welcome and appearance decoders with payloads of any length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/tcp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  const BootstrapMessage welcome = decodeBootstrapMessage(2, payload);
  if (welcome.kind == BootstrapMessage::Kind::welcome) {
    // Bytes of the URL area past the announced length stay zero.
    for (std::size_t i = welcome.welcome.content_url_len; i < kContentUrlBytes; ++i) {
      if (welcome.welcome.content_url[i] != 0) __builtin_trap();
    }
  }
  const BootstrapMessage appearance = decodeBootstrapMessage(3, payload);
  if ((appearance.kind == BootstrapMessage::Kind::appearance) != (size >= kAppearancePayloadBytes)) {
    __builtin_trap();
  }
  return 0;
}
