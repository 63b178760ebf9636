// Test helper: an HttpService that serves a signed content index (signed with a test key) and
// records which server each request went to.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

// A "GIDX" index with two entries (mesh 3 -> 0x11223344, material 2 -> 0x55667788), its Ed25519
// signature and the public key of the test key pair that made it.
inline const std::vector<std::uint8_t> kTestIndexBody = {
    0x47, 0x49, 0x44, 0x58, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x00, 0x44, 0x33, 0x22, 0x11, 0x01, 0x02, 0x00, 0x88, 0x77, 0x66, 0x55};
inline const std::vector<std::uint8_t> kTestIndexSignature = {
    0x3e, 0x53, 0x6d, 0x7f, 0x61, 0xad, 0xf0, 0x76, 0xac, 0x30, 0x64, 0x25, 0x31, 0xf4, 0x49, 0x55,
    0x91, 0xd0, 0x0a, 0x2a, 0x87, 0xbd, 0x5f, 0x2c, 0xaf, 0xcf, 0xd0, 0x0d, 0x76, 0xb5, 0x4c, 0x56,
    0x09, 0xf8, 0xe4, 0x40, 0x9e, 0x59, 0x1f, 0x72, 0x41, 0x59, 0xf8, 0xa5, 0x77, 0x62, 0x21, 0x8b,
    0xb3, 0x26, 0x62, 0x53, 0x2b, 0x4c, 0xcb, 0x32, 0x97, 0xcd, 0x25, 0x03, 0x4b, 0x43, 0x6a, 0x04};
inline constexpr std::uint8_t kTestIndexPublicKey[32] = {
    0x47, 0x2b, 0x71, 0x6d, 0xbc, 0x6a, 0x7b, 0x04, 0xa0, 0x35, 0x03, 0x2d, 0xd8, 0x75, 0x7e, 0xd2,
    0xc9, 0x38, 0xaf, 0x93, 0xac, 0x1c, 0xc3, 0x41, 0xf0, 0x04, 0x57, 0x6c, 0x55, 0xac, 0xa2, 0xeb};

struct ContentServerFake {
  std::vector<std::uint8_t> index = kTestIndexBody;
  std::vector<std::uint8_t> signature = kTestIndexSignature;
  bool up = true;
  std::vector<std::string> requests;  // "host:port:tls:path"

  static std::optional<std::uint32_t> get(void* ctx, std::string_view host, std::uint16_t port, bool tls,
                                          std::string_view path, std::span<const std::string_view>,
                                          std::span<const std::string_view>,
                                          std::span<std::uint8_t> destination) {
    auto* self = static_cast<ContentServerFake*>(ctx);
    self->requests.push_back(std::string(host) + ":" + std::to_string(port) + ":" + (tls ? "tls" : "plain") +
                             ":" + std::string(path));
    if (!self->up) return std::nullopt;
    const std::vector<std::uint8_t>* body = nullptr;
    if (path == "/content/index") body = &self->index;
    if (path == "/content/index.sig") body = &self->signature;
    if (body == nullptr || body->size() > destination.size()) return std::nullopt;
    std::memcpy(destination.data(), body->data(), body->size());
    return static_cast<std::uint32_t>(body->size());
  }

  HttpService service() { return HttpService{this, &ContentServerFake::get}; }
};
