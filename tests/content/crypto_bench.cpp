// SHA-512, Ed25519 verification and field multiplication of the client against libsodium, in
// the same run. Build with the bench preset (Release).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "content/ed25519.h"
#include "content/field25519.h"
#include "content/sha512.h"
#include "content/sha512_compress.h"

namespace {

constexpr std::size_t kMebibyte = 1 << 20;

std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

const std::vector<std::uint8_t>& mebibyte() {
  static const std::vector<std::uint8_t> data = randomBytes(kMebibyte, 1);
  return data;
}

// The client's block function over 1 MiB (8192 blocks), the work of hashing 1 MiB.
void BM_Sha512Blocks1MiB_Client(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = mebibyte();
  for (auto _ : state) {
    std::uint64_t words[kSha512StateWords];
    sha512InitState(words);
    sha512Compress(words, data.data(), data.size() / kSha512BlockSize);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMebibyte);
}

void BM_Sha512_1MiB_Libsodium(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = mebibyte();
  std::uint8_t digest[crypto_hash_sha512_BYTES];
  for (auto _ : state) {
    crypto_hash_sha512(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMebibyte);
}

// sha512() takes at most 10223 bytes, so 1 MiB is hashed as 105 messages of up to 10000 bytes,
// by both implementations (this includes the client's padding copy per message).
constexpr std::size_t kSliceSize = 10000;
static_assert(kSliceSize <= kSha512MaxMessageSize);

void BM_Sha512_1MiBAs10kBMessages_Client(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = mebibyte();
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kSliceSize) {
      const std::size_t size = std::min(kSliceSize, data.size() - at);
      Sha512Digest digest = sha512(std::span<const std::uint8_t>(data.data() + at, size));
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMebibyte);
}

void BM_Sha512_1MiBAs10kBMessages_Libsodium(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = mebibyte();
  std::uint8_t digest[crypto_hash_sha512_BYTES];
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kSliceSize) {
      const std::size_t size = std::min(kSliceSize, data.size() - at);
      crypto_hash_sha512(digest, data.data() + at, size);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMebibyte);
}

struct SignedMessage {
  std::vector<std::uint8_t> message;
  std::uint8_t signature[64];
  std::uint8_t public_key[32];
};

const SignedMessage& signed960() {
  static const SignedMessage fixture = [] {
    SignedMessage m;
    m.message = randomBytes(kEd25519MaxMessageSize, 2);
    std::uint8_t seed[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(m.public_key, secret, seed);
    crypto_sign_detached(m.signature, nullptr, m.message.data(), m.message.size(), secret);
    return m;
  }();
  return fixture;
}

void BM_Ed25519Verify960_Client(benchmark::State& state) {
  const SignedMessage& m = signed960();
  for (auto _ : state) {
    const bool ok = verifyEd25519(m.message, m.signature, m.public_key);
    if (!ok) state.SkipWithError("signature did not verify");
    benchmark::DoNotOptimize(ok);
  }
}

void BM_Ed25519Verify960_Libsodium(benchmark::State& state) {
  const SignedMessage& m = signed960();
  for (auto _ : state) {
    const int rc = crypto_sign_verify_detached(m.signature, m.message.data(), m.message.size(), m.public_key);
    if (rc != 0) state.SkipWithError("signature did not verify");
    benchmark::DoNotOptimize(rc);
  }
}

// One field multiplication in a dependent chain (latency, as the point formulas mostly use it).
void BM_FieldMul_Client(benchmark::State& state) {
  FieldElement a = {{0x0123456789abcdefull, 0xfedcba9876543210ull, 0x0f1e2d3c4b5a6978ull, 0x1234567890abcdefull}};
  const FieldElement b = {{0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull, 0x0444444444444444ull}};
  for (auto _ : state) {
    a = fieldMul(a, b);
    benchmark::DoNotOptimize(a);
  }
}

void BM_FieldSquare_Client(benchmark::State& state) {
  FieldElement a = {{0x0123456789abcdefull, 0xfedcba9876543210ull, 0x0f1e2d3c4b5a6978ull, 0x1234567890abcdefull}};
  for (auto _ : state) {
    a = fieldSquare(a);
    benchmark::DoNotOptimize(a);
  }
}

// libsodium has no public field multiplication. X25519 (crypto_scalarmult_curve25519) is a
// Montgomery ladder of 255 steps of 5 multiplications, 4 squarings and one multiplication by
// 121666, then one inversion of 254 squarings and 11 multiplications: 2815 multiplications and
// squarings in all, which dominate its time. The counter "per_field_op_ns" divides by that.
constexpr double kX25519FieldOps = 255.0 * 10.0 + 254.0 + 11.0;

// Elapsed time / (iterations * field operations), in nanoseconds.
benchmark::Counter perFieldOpNs(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * kX25519FieldOps * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_X25519_Libsodium(benchmark::State& state) {
  std::uint8_t scalar[32];
  std::uint8_t point[32];
  std::uint8_t out[32];
  std::memcpy(scalar, randomBytes(32, 3).data(), 32);
  crypto_scalarmult_curve25519_base(point, scalar);
  for (auto _ : state) {
    if (crypto_scalarmult_curve25519(out, scalar, point) != 0) state.SkipWithError("scalarmult failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["per_field_op_ns"] = perFieldOpNs(state);
}

// The same ladder count with the client's own field operations, for a like-for-like ratio.
void BM_X25519LadderOps_Client(benchmark::State& state) {
  FieldElement a = {{0x0123456789abcdefull, 0xfedcba9876543210ull, 0x0f1e2d3c4b5a6978ull, 0x1234567890abcdefull}};
  const FieldElement b = {{0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull, 0x0444444444444444ull}};
  for (auto _ : state) {
    for (int step = 0; step < 255; ++step) {
      for (int i = 0; i < 6; ++i) a = fieldMul(a, b);
      for (int i = 0; i < 4; ++i) a = fieldSquare(a);
    }
    for (int i = 0; i < 254; ++i) a = fieldSquare(a);
    for (int i = 0; i < 11; ++i) a = fieldMul(a, b);
    benchmark::DoNotOptimize(a);
  }
  state.counters["per_field_op_ns"] = perFieldOpNs(state);
}

}  // namespace

BENCHMARK(BM_Sha512Blocks1MiB_Client);
BENCHMARK(BM_Sha512_1MiB_Libsodium);
BENCHMARK(BM_Sha512_1MiBAs10kBMessages_Client);
BENCHMARK(BM_Sha512_1MiBAs10kBMessages_Libsodium);
BENCHMARK(BM_Ed25519Verify960_Client);
BENCHMARK(BM_Ed25519Verify960_Libsodium);
BENCHMARK(BM_FieldMul_Client);
BENCHMARK(BM_FieldSquare_Client);
BENCHMARK(BM_X25519_Libsodium);
BENCHMARK(BM_X25519LadderOps_Client);

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
