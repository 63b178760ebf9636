// The content-signing key pair of the demo world (a development key and nothing else), read from
// the world server's key file, for tests that sign an index the client must accept.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "content/content_key.h"
#include "content/ed25519_test_signer.h"

namespace development_key {

// The key pair from the key file's first line that is neither empty nor a comment; none when the
// client was built with another content key.
inline std::optional<test_signer::KeyPair> keyPair() {
  std::ifstream file(GAME_SOURCE_DIR "/tools/world_server/DEVELOPMENT_ONLY_content_signing_key.txt");
  std::string line;
  while (std::getline(file, line) && (line.empty() || line[0] == '#')) {
  }
  std::uint8_t seed[32] = {};
  for (std::size_t i = 0; i < 32 && 2 * i + 1 < line.size(); ++i) {
    seed[i] = static_cast<std::uint8_t>(std::stoul(line.substr(2 * i, 2), nullptr, 16));
  }
  const test_signer::KeyPair pair = test_signer::keyPairFromSeed(seed);
  if (std::memcmp(pair.public_key, content_index_public_key, 32) != 0) return std::nullopt;
  return pair;
}

inline std::vector<std::uint8_t> signatureOf(const test_signer::KeyPair& pair,
                                             const std::vector<std::uint8_t>& body) {
  const std::array<std::uint8_t, 64> signature = test_signer::sign(pair, body);
  return std::vector<std::uint8_t>(signature.begin(), signature.end());
}

}  // namespace development_key
