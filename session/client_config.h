// The built-in client configuration: a key/value table read once at start-up into a ClientConfig,
// and the two hello settings (player name and access phrase), which are build settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/errors.h"

inline constexpr std::size_t kConfigHostCapacity = 253;  // longest DNS host name
inline constexpr std::uint16_t kDefaultServerPort = 27500;
inline constexpr std::uint16_t kDefaultObdPort = 1962;
inline constexpr std::uint32_t kMaxPortNumber = 65535;
inline constexpr std::size_t kHelloTextCapacity = 64;  // player name and access phrase, each

inline constexpr std::string_view kConfigKeyServerUrl = "server_url";
inline constexpr std::string_view kConfigKeyObdPort = "obd_port";

struct ConfigEntry {
  std::string_view key;
  std::string_view value;
};

struct ClientConfig {
  std::uint16_t host_len = 0;  // bytes used in host, 1..253 once loaded
  std::uint16_t port = kDefaultServerPort;
  std::uint16_t obd_port = kDefaultObdPort;  // validated and stored; nothing reads it
  char host[kConfigHostCapacity] = {};        // zero-padded after host_len bytes
};

// The two texts the hello carries. The access phrase is a secret: never log or show it.
struct HelloSettings {
  std::string_view player_name;
  std::string_view access_phrase;
};

// The table compiled into the client: one "server_url" entry naming the default game server.
std::span<const ConfigEntry> builtInConfigTable();
HelloSettings builtInHelloSettings();

Result<ClientConfig> loadConfig(std::span<const ConfigEntry> entries);

// The loopback host name reserved for the local machine.
std::string_view defaultConfigHost();
// The first host_len bytes of host.
std::string_view configHost(const ClientConfig& config);

Status parseServerUrl(ClientConfig& config, std::string_view value);
Status setConfigHost(ClientConfig& config, std::string_view host);
Result<std::uint16_t> parsePortNumber(std::string_view text);
Result<std::uint16_t> parseObdPort(std::string_view text);
std::optional<std::uint32_t> parseDecimalU32(std::string_view text);
bool configKeyEquals(std::string_view a, std::string_view b);
