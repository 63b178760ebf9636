// SHA-512 digests and Ed25519 verdicts against libsodium on many random inputs (native only:
// libsodium is a test reference, never part of the client).
#if defined(GAME_HAVE_LIBSODIUM)

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "content/ed25519.h"
#include "content/ed25519_test_signer.h"
#include "content/sha512.h"

namespace {

class CryptoReferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

  std::vector<std::uint8_t> randomBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng_());
    return bytes;
  }

  std::mt19937_64 rng_{0x5eed2026};
};

TEST_F(CryptoReferenceTest, Sha512MatchesLibsodium) {
  std::vector<std::size_t> sizes = {0, 1, 111, 112, 127, 128, 239, 240, 1024, kSha512MaxMessageSize};
  for (int i = 0; i < 150; ++i) sizes.push_back(rng_() % (kSha512MaxMessageSize + 1));
  for (std::size_t size : sizes) {
    const std::vector<std::uint8_t> message = randomBytes(size);
    std::uint8_t expected[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(expected, message.data(), message.size());
    const Sha512Digest digest = sha512(message);
    EXPECT_EQ(0, std::memcmp(digest.data(), expected, sizeof(expected))) << size;
  }
}

// Random keys and messages: libsodium signs, the client verifies; the test signer agrees with
// libsodium byte for byte; and tampered signatures, messages and keys get libsodium's verdict.
TEST_F(CryptoReferenceTest, Ed25519VerdictsMatchLibsodium) {
  int tampered_accepted = 0;
  for (int round = 0; round < 48; ++round) {
    std::uint8_t seed[32];
    std::memcpy(seed, randomBytes(32).data(), 32);
    std::uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, secret_key, seed);
    const std::size_t size = round == 0 ? 0 : round == 1 ? kEd25519MaxMessageSize : rng_() % (kEd25519MaxMessageSize + 1);
    std::vector<std::uint8_t> message = randomBytes(size);
    std::uint8_t signature[64];
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret_key);

    ASSERT_TRUE(verifyEd25519(message, signature, public_key)) << "round " << round;
    const test_signer::KeyPair pair = test_signer::keyPairFromSeed(seed);
    ASSERT_EQ(0, std::memcmp(pair.public_key, public_key, 32));
    ASSERT_EQ(0, std::memcmp(test_signer::sign(pair, message).data(), signature, 64));

    // One random byte changed in R, S, the message or the key.
    for (int part = 0; part < 4; ++part) {
      std::uint8_t sig[64];
      std::uint8_t key[32];
      std::memcpy(sig, signature, 64);
      std::memcpy(key, public_key, 32);
      std::vector<std::uint8_t> msg = message;
      const auto flip = static_cast<std::uint8_t>(1 + rng_() % 255);
      if (part == 0) sig[rng_() % 32] ^= flip;
      if (part == 1) sig[32 + rng_() % 32] ^= flip;
      if (part == 2 && !msg.empty()) msg[rng_() % msg.size()] ^= flip;
      if (part == 3) key[rng_() % 32] ^= flip;
      if (part == 2 && msg.empty()) msg.push_back(flip);
      const bool ours = verifyEd25519(msg, sig, key);
      const bool theirs = crypto_sign_verify_detached(sig, msg.data(), msg.size(), key) == 0;
      EXPECT_EQ(ours, theirs) << "round " << round << " part " << part;
      tampered_accepted += ours ? 1 : 0;
    }
  }
  EXPECT_EQ(tampered_accepted, 0);
}

}  // namespace

#endif  // GAME_HAVE_LIBSODIUM
