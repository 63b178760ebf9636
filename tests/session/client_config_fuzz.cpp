// Feeds arbitrary configuration values to the parser: whatever it accepts must leave a host of
// 1 to 253 bytes and non-zero ports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sockets.h"
#include "session/client_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string_view url = text.substr(0, split);
  const std::string_view obd = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  const ConfigEntry table[] = {{kConfigKeyServerUrl, url}, {kConfigKeyObdPort, obd}};
  const Result<ClientConfig> config = loadConfig(table);
  if (config.ok()) {
    const ClientConfig& c = config.value();
    if (c.host_len == 0 || c.host_len > kConfigHostCapacity || c.port == 0 || c.obd_port == 0) {
      __builtin_trap();
    }
    (void)resolveWithoutLookup(configHost(c));
  }
  (void)parseIpv4(url);
  return 0;
}
