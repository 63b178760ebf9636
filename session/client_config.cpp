#include "session/client_config.h"

#include <cstring>

#include "build_settings.h"

namespace {

constexpr std::string_view kLoopbackHostName = "localhost";
constexpr std::string_view kBuiltInServerHost = GAME_SETTING_SERVER_HOST;
constexpr std::string_view kBuiltInPlayerName = GAME_SETTING_PLAYER_NAME;
constexpr std::string_view kBuiltInAccessPhrase = GAME_SETTING_ACCESS_PHRASE;

static_assert(!kBuiltInServerHost.empty() && kBuiltInServerHost.size() <= kConfigHostCapacity,
              "the built-in server host must be 1 to 253 bytes");
static_assert(kBuiltInPlayerName.size() <= kHelloTextCapacity, "player name is at most 64 bytes");
static_assert(kBuiltInAccessPhrase.size() <= kHelloTextCapacity, "access phrase is at most 64 bytes");

constexpr ConfigEntry kBuiltInTable[] = {
    {kConfigKeyServerUrl, kBuiltInServerHost},
};

Result<std::uint16_t> parsePort(std::string_view text, ClientError error) {
  const std::optional<std::uint32_t> value = parseDecimalU32(text);
  if (!value || *value == 0 || *value > kMaxPortNumber) return error;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::span<const ConfigEntry> builtInConfigTable() { return kBuiltInTable; }

HelloSettings builtInHelloSettings() { return {kBuiltInPlayerName, kBuiltInAccessPhrase}; }

std::string_view defaultConfigHost() { return kLoopbackHostName; }

std::string_view configHost(const ClientConfig& config) {
  if (config.host_len > kConfigHostCapacity) fatal();
  return std::string_view(config.host, config.host_len);
}

bool configKeyEquals(std::string_view a, std::string_view b) { return a == b; }

std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::uint16_t> parsePortNumber(std::string_view text) {
  return parsePort(text, ClientError::InvalidServerUrl);
}

Result<std::uint16_t> parseObdPort(std::string_view text) {
  return parsePort(text, ClientError::InvalidObdPort);
}

Status setConfigHost(ClientConfig& config, std::string_view host) {
  if (host.empty() || host.size() > kConfigHostCapacity) return ClientError::InvalidServerUrl;
  std::memset(config.host, 0, sizeof(config.host));
  std::memcpy(config.host, host.data(), host.size());
  config.host_len = static_cast<std::uint16_t>(host.size());
  return Status::success();
}

// "host" or "host:port"; only the first colon splits, so a second one lands in the port and fails.
Status parseServerUrl(ClientConfig& config, std::string_view value) {
  if (value.empty()) return ClientError::InvalidServerUrl;
  std::string_view host = value;
  std::uint16_t port = kDefaultServerPort;
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    // Sub-views built directly: substr checks its position and could throw, which drags the
    // exception machinery into the client for a split that is always in range.
    host = std::string_view(value.data(), colon);
    const Result<std::uint16_t> parsed =
        parsePortNumber(std::string_view(value.data() + colon + 1, value.size() - colon - 1));
    if (!parsed.ok()) return parsed.error();
    port = parsed.value();
  }
  TRY_STATUS(setConfigHost(config, host));
  config.port = port;
  return Status::success();
}

Result<ClientConfig> loadConfig(std::span<const ConfigEntry> entries) {
  ClientConfig config;
  if (!setConfigHost(config, defaultConfigHost()).ok()) fatal();
  config.port = kDefaultServerPort;
  config.obd_port = kDefaultObdPort;
  for (const ConfigEntry& entry : entries) {
    if (configKeyEquals(entry.key, kConfigKeyServerUrl)) {
      TRY_STATUS(parseServerUrl(config, entry.value));
    } else if (configKeyEquals(entry.key, kConfigKeyObdPort)) {
      const Result<std::uint16_t> obd_port = parseObdPort(entry.value);
      if (!obd_port.ok()) return obd_port.error();
      config.obd_port = obd_port.value();
    }
  }
  return config;
}
