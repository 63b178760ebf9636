// Ed25519 verification: field and scalar arithmetic against values computed independently,
// the RFC 8032 test vectors, and the rejections the verifier must make.
#include "content/ed25519.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/ed25519_test_signer.h"

namespace {

// The field prime is p = 2^255 - 19, so p - 1 = 2^255 - 20: the low limb is 2^64 - 20, ending in
// 0xec, and the top limb is 2^63 - 1. It is the largest reduced value, and the result the edge
// tests expect whenever an operation wraps below zero.
constexpr FieldElement kPMinusOne = {{0xffffffffffffffecull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                                      0x7fffffffffffffffull}};

// Each value is four 64-bit limbs with limbs[0] least significant, since hexOf prints limbs[3]
// first. In kFieldCases each row's a is the previous row's b, so most values are tested as both
// left and right operand. Row one, for example, has b = p - 2, so the sum is a - 2 (low limb
// ...4a26 becomes ...4a24) and the difference is a + 2 (...4a28). The row with a = 2^128 and b = p
// - 1 gives sum 2^128 - 1 and difference 2^128 + 1.
struct FieldCase {
  FieldElement a, b, product, sum, difference;
};
// Reduced operands (0, 1, p - 1, p - 2, limb boundaries and random values) with a * b, a + b and
// a - b modulo p.
constexpr FieldCase kFieldCases[] = {
    {{0x0f21ddb66cad4a26ull, 0x90c192cfd3ac94afull, 0xf28c105d1fb17c23ull, 0x50b8599c39263059ull}, {0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xe1bc449326a56b8eull, 0xde7cda6058a6d6a1ull, 0x1ae7df45c09d07b8ull, 0x5e8f4cc78db39f4cull}, {0x0f21ddb66cad4a24ull, 0x90c192cfd3ac94afull, 0xf28c105d1fb17c23ull, 0x50b8599c39263059ull}, {0x0f21ddb66cad4a28ull, 0x90c192cfd3ac94afull, 0xf28c105d1fb17c23ull, 0x50b8599c39263059ull}},
    {{0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x4000000000000000ull}, {0xffffffffffffffdaull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xfffffffffffffffeull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x3fffffffffffffffull}, {0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x3fffffffffffffffull}},
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x4000000000000000ull}, {0x881ed162ae2eb154ull, 0xc6f877186d76b07eull, 0x7731af10506bf2efull, 0x763353c395e761d1ull}, {0x0d24c52976bb9536ull, 0xe2386b680fe78cb2ull, 0xec57ff1afc0183e5ull, 0x62e79bc210162145ull}, {0x881ed162ae2eb167ull, 0xc6f877186d76b07eull, 0x7731af10506bf2efull, 0x363353c395e761d1ull}, {0x77e12e9d51d14e99ull, 0x390788e792894f81ull, 0x88ce50efaf940d10ull, 0x49ccac3c6a189e2eull}},
    {{0x881ed162ae2eb154ull, 0xc6f877186d76b07eull, 0x7731af10506bf2efull, 0x763353c395e761d1ull}, {0x0000000000000013ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x1a498a52ed772a7full, 0xc470d6d01fcf1964ull, 0xd8affe35f80307cbull, 0x45cf3784202c428bull}, {0x881ed162ae2eb167ull, 0xc6f877186d76b07eull, 0x7731af10506bf2efull, 0x763353c395e761d1ull}, {0x881ed162ae2eb141ull, 0xc6f877186d76b07eull, 0x7731af10506bf2efull, 0x763353c395e761d1ull}},
    {{0x0000000000000013ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xf2a74de452e6b438ull, 0x6513270e269e0d37ull, 0x0c5c7fd0a6a3a450ull, 0x691f8412128b2f33ull}, {0x026ac7f2271f6145ull, 0x806be60cddbafb27ull, 0xeadd7c7c5e2531f7ull, 0x4d56cd57605480c9ull}, {0xf2a74de452e6b44bull, 0x6513270e269e0d37ull, 0x0c5c7fd0a6a3a450ull, 0x691f8412128b2f33ull}, {0x0d58b21bad194bc8ull, 0x9aecd8f1d961f2c8ull, 0xf3a3802f595c5bafull, 0x16e07beded74d0ccull}},
    {{0xf2a74de452e6b438ull, 0x6513270e269e0d37ull, 0x0c5c7fd0a6a3a450ull, 0x691f8412128b2f33ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xf2a74de452e6b438ull, 0x6513270e269e0d37ull, 0x0c5c7fd0a6a3a450ull, 0x691f8412128b2f33ull}, {0xf2a74de452e6b438ull, 0x6513270e269e0d37ull, 0x0c5c7fd0a6a3a450ull, 0x691f8412128b2f33ull}},
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xffffffffffffffecull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}},
    {{0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x1818e811892f902bull, 0x9531985d5d9dc9f8ull, 0xe8e25d940ed90475ull, 0x1b7b3ae681e74ef5ull}, {0x1818e811892f902bull, 0x9531985d5d9dc9f8ull, 0xe8e25d940ed90475ull, 0x1b7b3ae681e74ef5ull}, {0x1818e811892f902cull, 0x9531985d5d9dc9f8ull, 0xe8e25d940ed90475ull, 0x1b7b3ae681e74ef5ull}, {0xe7e717ee76d06fc3ull, 0x6ace67a2a2623607ull, 0x171da26bf126fb8aull, 0x6484c5197e18b10aull}},
    {{0x1818e811892f902bull, 0x9531985d5d9dc9f8ull, 0xe8e25d940ed90475ull, 0x1b7b3ae681e74ef5ull}, {0xb64ce4228c38fb29ull, 0x907a70c31012f037ull, 0x9e7769b10f4205b4ull, 0x3f8a829234b9b5dfull}, {0x1e3868a7b28220aeull, 0x9f78c069e68cfaa4ull, 0xea871bf8c0b65425ull, 0x720c67b65a5a3538ull}, {0xce65cc3415688b54ull, 0x25ac09206db0ba2full, 0x8759c7451e1b0a2aull, 0x5b05bd78b6a104d5ull}, {0x61cc03eefcf694efull, 0x04b7279a4d8ad9c0ull, 0x4a6af3e2ff96fec1ull, 0x5bf0b8544d2d9916ull}},
    {{0xb64ce4228c38fb29ull, 0x907a70c31012f037ull, 0x9e7769b10f4205b4ull, 0x3f8a829234b9b5dfull}, {0x3898d190f9ebdaccull, 0x8e81973e0becd7b0ull, 0x2217beaddbc496cbull, 0x35a659214a23d596ull}, {0x95a55f07e28638aaull, 0x1dda8708f907ba14ull, 0x0f7954a93c684dacull, 0x5e9f6184dce7f3abull}, {0xeee5b5b38624d5f5ull, 0x1efc08011bffc7e7ull, 0xc08f285eeb069c80ull, 0x7530dbb37edd8b75ull}, {0x7db41291924d205dull, 0x01f8d98504261887ull, 0x7c5fab03337d6ee9ull, 0x09e42970ea95e049ull}},
    {{0x3898d190f9ebdaccull, 0x8e81973e0becd7b0ull, 0x2217beaddbc496cbull, 0x35a659214a23d596ull}, {0x953f48f1a09f76b5ull, 0x0fd630f1f29d0da9ull, 0x95e60af593bd04cfull, 0x0658f14e658cda14ull}, {0x8dc38e57012d962full, 0x3382b33a1d9146a3ull, 0x3d3fba035303ccacull, 0x1dd96095f5f127daull}, {0xcdd81a829a8b5181ull, 0x9e57c82ffe89e559ull, 0xb7fdc9a36f819b9aull, 0x3bff4a6fafb0afaaull}, {0xa359889f594c6417ull, 0x7eab664c194fca06ull, 0x8c31b3b8480791fcull, 0x2f4d67d2e496fb81ull}},
    {{0x953f48f1a09f76b5ull, 0x0fd630f1f29d0da9ull, 0x95e60af593bd04cfull, 0x0658f14e658cda14ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000000000ull}, {0x4025a073ee0eb6baull, 0xf133d1a312e85f0eull, 0x953f48f1a09f76b5ull, 0x0fd630f1f29d0da9ull}, {0x953f48f1a09f76b5ull, 0x0fd630f1f29d0da9ull, 0x95e60af593bd04d0ull, 0x0658f14e658cda14ull}, {0x953f48f1a09f76b5ull, 0x0fd630f1f29d0da9ull, 0x95e60af593bd04ceull, 0x0658f14e658cda14ull}},
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000000000ull}, {0xffffffffffffffecull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xffffffffffffffedull, 0xffffffffffffffffull, 0xfffffffffffffffeull, 0x7fffffffffffffffull}, {0xffffffffffffffffull, 0xffffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000000000ull}},
    {{0xffffffffffffffecull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0x1a61dbe22e44158bull, 0x923a736994e3bf91ull, 0x301850c5a38fd547ull, 0x0c789ae95f557203ull}, {0xe59e241dd1bbea62ull, 0x6dc58c966b1c406eull, 0xcfe7af3a5c702ab8ull, 0x73876516a0aa8dfcull}, {0x1a61dbe22e44158aull, 0x923a736994e3bf91ull, 0x301850c5a38fd547ull, 0x0c789ae95f557203ull}, {0xe59e241dd1bbea61ull, 0x6dc58c966b1c406eull, 0xcfe7af3a5c702ab8ull, 0x73876516a0aa8dfcull}},
    {{0x1a61dbe22e44158bull, 0x923a736994e3bf91ull, 0x301850c5a38fd547ull, 0x0c789ae95f557203ull}, {0x0000000000000002ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x34c3b7c45c882b16ull, 0x2474e6d329c77f22ull, 0x6030a18b471faa8full, 0x18f135d2beaae406ull}, {0x1a61dbe22e44158dull, 0x923a736994e3bf91ull, 0x301850c5a38fd547ull, 0x0c789ae95f557203ull}, {0x1a61dbe22e441589ull, 0x923a736994e3bf91ull, 0x301850c5a38fd547ull, 0x0c789ae95f557203ull}},
    {{0x0000000000000002ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x8a6a63ec24ede6a4ull, 0x922766581e27a1c0ull, 0x8f6d05584ef8aa38ull, 0x574bdd4ad0eda82full}, {0x14d4c7d849dbcd5bull, 0x244eccb03c4f4381ull, 0x1eda0ab09df15471ull, 0x2e97ba95a1db505full}, {0x8a6a63ec24ede6a6ull, 0x922766581e27a1c0ull, 0x8f6d05584ef8aa38ull, 0x574bdd4ad0eda82full}, {0x75959c13db12194bull, 0x6dd899a7e1d85e3full, 0x7092faa7b10755c7ull, 0x28b422b52f1257d0ull}},
    {{0x8a6a63ec24ede6a4ull, 0x922766581e27a1c0ull, 0x8f6d05584ef8aa38ull, 0x574bdd4ad0eda82full}, {0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xeb2b3827b6243292ull, 0xdbb1334fc3b0bc7eull, 0xe125f54f620eab8eull, 0x5168456a5e24afa0ull}, {0x8a6a63ec24ede6a2ull, 0x922766581e27a1c0ull, 0x8f6d05584ef8aa38ull, 0x574bdd4ad0eda82full}, {0x8a6a63ec24ede6a6ull, 0x922766581e27a1c0ull, 0x8f6d05584ef8aa38ull, 0x574bdd4ad0eda82full}},
    {{0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xffffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xffffffffffffffefull, 0xfffffffffffffffdull, 0xffffffffffffffffull, 0x7fffffffffffffffull}, {0xfffffffffffffffdull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xffffffffffffffecull, 0xfffffffffffffffeull, 0xffffffffffffffffull, 0x7fffffffffffffffull}},
    {{0xffffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000005ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000001ull}, {0x000000000000000eull, 0x0000000000000005ull, 0x0000000000000000ull, 0x7fffffffffffffffull}, {0x0000000000000004ull, 0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000001ull}, {0xffffffffffffffe7ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x7fffffffffffffffull}},
    {{0x0000000000000005ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000001ull}, {0xfffffffffffffff6ull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x3fffffffffffffffull}, {0xfffffffffffffff4ull, 0xffffffffffffffffull, 0x7fffffffffffffffull, 0x3fffffffffffffffull}, {0xfffffffffffffffbull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x4000000000000000ull}, {0xfffffffffffffffcull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x4000000000000000ull}},
    {{0xfffffffffffffff6ull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x3fffffffffffffffull}, {0x1600a35a099950d8ull, 0x6b0d549b6f03675aull, 0x3d9c172411e20b8full, 0x4688b7671738f7d9ull}, {0xf4ffae52fb335781ull, 0x4a7955b2487e4c52ull, 0x6131f46df70efa38ull, 0x5cbba44c74638413ull}, {0x1600a35a099950e1ull, 0x6b0d549b6f03675aull, 0x3d9c172411e20b8full, 0x0688b7671738f7d9ull}, {0xe9ff5ca5f666af0bull, 0x94f2ab6490fc98a5ull, 0xc263e8dbee1df470ull, 0x79774898e8c70826ull}},
};

// Pairs an eight-limb value with its remainder mod p. Because 2^255 is congruent to 19, 2^256 - 1
// reduces to 2 * 19 - 1 = 37 (0x25). 2^512 is congruent to 4 * 19^2 = 1444, so 2^512 - 1 gives
// 1443 (0x5a3). The row whose low half is p - 1 and whose limb 4 holds 19 gives 19 * 38 - 1 = 721
// (0x2d1).
struct WideCase {
  FieldWide value;
  FieldElement reduced;
};
// 512-bit values (0, p, p + 1, 2^256 - 1, 2^512 - 1, 2^255, random) and their remainders mod p.
constexpr WideCase kWideCases[] = {
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffedull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffeeull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000025ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull}, {0x00000000000005a3ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000013ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffecull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x7fffffffffffffffull, 0x0000000000000013ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x00000000000002d1ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0x7d2caf82eeeacbe2ull, 0x0a097c976bf46c69ull, 0xab1031d0f646e1f4ull, 0xc3baea9e13deef86ull, 0x92b1d3f28ede0d7aull, 0xe01f5057ca02135eull, 0x5051c1ccd17f9acaull, 0xb1fee08f57124242ull}, {0x4392258423e0d000ull, 0x4eaf699f68434c73ull, 0x9732f6380f37dc11ull, 0x2f903fe50094c55eull}},
    {{0xa5aa3c814f426dcbull, 0xfe3b890b93f448b3ull, 0xd269a9a5ae658f33ull, 0x48db40af72158370ull, 0x62c33a4fb774eb52ull, 0xab2cd31ee3151288ull, 0x05c6af0758d5563dull, 0x7631a992f0ce5835ull}, {0x4ea4e4568a9d5e90ull, 0x66e2dfa1491508f2ull, 0xade7a4bcde105c5bull, 0x543a6c7f30b69b4full}},
};

// The limbs are little-endian as for the field values, so the row for L shows its 2^252 term as
// limbs[3] = 0x1000000000000000. The rows just below, at and just above L, check both sides of the
// boundary where reduceModL must subtract exactly once.
struct ModLCase {
  U512 value;
  U256 reduced;
};
// 512-bit values (0, L - 1, L, L + 1, 2L, 2^256 - 1, 2^512 - 1, random) and their remainders mod L.
constexpr ModLCase kModLCases[] = {
    {{0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0x5812631a5cf5d3ecull, 0x14def9dea2f79cd6ull, 0x0000000000000000ull, 0x1000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x5812631a5cf5d3ecull, 0x14def9dea2f79cd6ull, 0x0000000000000000ull, 0x1000000000000000ull}},
    {{0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0x0000000000000000ull, 0x1000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0x5812631a5cf5d3eeull, 0x14def9dea2f79cd6ull, 0x0000000000000000ull, 0x1000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xb024c634b9eba7daull, 0x29bdf3bd45ef39acull, 0x0000000000000000ull, 0x2000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {{0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull}, {0xd6ec31748d98951cull, 0xc6ef5bf4737dcf70ull, 0xfffffffffffffffeull, 0x0fffffffffffffffull}},
    {{0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull}, {0xa40611e3449c0f00ull, 0xd00e1ba768859347ull, 0xceec73d217f5be65ull, 0x0399411b7c309a3dull}},
    {{0x9c6539382b0537e6ull, 0x7e62aa0a1df9fd78ull, 0x37dc76fb0f17a300ull, 0x49952399c4aaeac1ull, 0xbd0561e6211c70cfull, 0x65dc9f503f63af83ull, 0xeab477d26415479cull, 0x7f1b103cdf1582b0ull}, {0x485108cbfe27831eull, 0xa6ad61d4ba6b57aaull, 0x2b81ada3bee3fda5ull, 0x082e8e9c308e12d4ull}},
    {{0x616499c9e25a7605ull, 0x3b1287fff52ddf5dull, 0x153e7c2a26a2c0bdull, 0x26bb7dbd2d1c9af0ull, 0xa8948c893b618676ull, 0x0316909e3bbbe9eaull, 0xd4c28c2e7c26847full, 0x2eae05cf96d0cc5full}, {0x6848c1157fa5e3a8ull, 0x593aa415bd5c3f31ull, 0xddaf2747c73012a0ull, 0x060850b8df9a0a5bull}},
};

// Three test vectors, each a 32-byte seed, the public key derived from it, a message and its
// 64-byte signature. The first message is empty and so has no array of its own.
constexpr std::uint8_t kSeed1[32] = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60,
};
constexpr std::uint8_t kPublic1[32] = {
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a,
};
constexpr std::uint8_t kSignature1[64] = {
    0xe5, 0x56, 0x43, 0x00, 0xc3, 0x60, 0xac, 0x72, 0x90, 0x86, 0xe2, 0xcc, 0x80, 0x6e, 0x82, 0x8a,
    0x84, 0x87, 0x7f, 0x1e, 0xb8, 0xe5, 0xd9, 0x74, 0xd8, 0x73, 0xe0, 0x65, 0x22, 0x49, 0x01, 0x55,
    0x5f, 0xb8, 0x82, 0x15, 0x90, 0xa3, 0x3b, 0xac, 0xc6, 0x1e, 0x39, 0x70, 0x1c, 0xf9, 0xb4, 0x6b,
    0xd2, 0x5b, 0xf5, 0xf0, 0x59, 0x5b, 0xbe, 0x24, 0x65, 0x51, 0x41, 0x43, 0x8e, 0x7a, 0x10, 0x0b,
};
constexpr std::uint8_t kSeed2[32] = {
    0x4c, 0xcd, 0x08, 0x9b, 0x28, 0xff, 0x96, 0xda, 0x9d, 0xb6, 0xc3, 0x46, 0xec, 0x11, 0x4e, 0x0f,
    0x5b, 0x8a, 0x31, 0x9f, 0x35, 0xab, 0xa6, 0x24, 0xda, 0x8c, 0xf6, 0xed, 0x4f, 0xb8, 0xa6, 0xfb,
};
constexpr std::uint8_t kPublic2[32] = {
    0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a, 0xa7, 0x4d, 0x1b, 0x7e, 0xbc,
    0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4, 0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c,
};
// The second vector signs a single byte and the third signs two, so the bit-flip test also has
// message bits to change.
constexpr std::uint8_t kMessage2[1] = {
    0x72,
};
constexpr std::uint8_t kSignature2[64] = {
    0x92, 0xa0, 0x09, 0xa9, 0xf0, 0xd4, 0xca, 0xb8, 0x72, 0x0e, 0x82, 0x0b, 0x5f, 0x64, 0x25, 0x40,
    0xa2, 0xb2, 0x7b, 0x54, 0x16, 0x50, 0x3f, 0x8f, 0xb3, 0x76, 0x22, 0x23, 0xeb, 0xdb, 0x69, 0xda,
    0x08, 0x5a, 0xc1, 0xe4, 0x3e, 0x15, 0x99, 0x6e, 0x45, 0x8f, 0x36, 0x13, 0xd0, 0xf1, 0x1d, 0x8c,
    0x38, 0x7b, 0x2e, 0xae, 0xb4, 0x30, 0x2a, 0xee, 0xb0, 0x0d, 0x29, 0x16, 0x12, 0xbb, 0x0c, 0x00,
};
constexpr std::uint8_t kSeed3[32] = {
    0xc5, 0xaa, 0x8d, 0xf4, 0x3f, 0x9f, 0x83, 0x7b, 0xed, 0xb7, 0x44, 0x2f, 0x31, 0xdc, 0xb7, 0xb1,
    0x66, 0xd3, 0x85, 0x35, 0x07, 0x6f, 0x09, 0x4b, 0x85, 0xce, 0x3a, 0x2e, 0x0b, 0x44, 0x58, 0xf7,
};
constexpr std::uint8_t kPublic3[32] = {
    0xfc, 0x51, 0xcd, 0x8e, 0x62, 0x18, 0xa1, 0xa3, 0x8d, 0xa4, 0x7e, 0xd0, 0x02, 0x30, 0xf0, 0x58,
    0x08, 0x16, 0xed, 0x13, 0xba, 0x33, 0x03, 0xac, 0x5d, 0xeb, 0x91, 0x15, 0x48, 0x90, 0x80, 0x25,
};
constexpr std::uint8_t kMessage3[2] = {
    0xaf, 0x82,
};
constexpr std::uint8_t kSignature3[64] = {
    0x62, 0x91, 0xd6, 0x57, 0xde, 0xec, 0x24, 0x02, 0x48, 0x27, 0xe6, 0x9c, 0x3a, 0xbe, 0x01, 0xa3,
    0x0c, 0xe5, 0x48, 0xa2, 0x84, 0x74, 0x3a, 0x44, 0x5e, 0x36, 0x80, 0xd7, 0xdb, 0x5a, 0xc3, 0xac,
    0x18, 0xff, 0x9b, 0x53, 0x8d, 0x16, 0xf2, 0x90, 0xae, 0x67, 0xf7, 0x60, 0x98, 0x4d, 0xc6, 0x59,
    0x4a, 0x7c, 0x15, 0xe9, 0x71, 0x6e, 0xd2, 0x8d, 0xc0, 0x27, 0xbe, 0xce, 0xea, 0x1e, 0xc4, 0x0a,
};


// Holds references to the namespace-scope arrays above, which must outlive every RfcVector. The
// sizes are fixed by the types, so a mistyped table fails to compile. The message is a span so
// that {} can stand for the empty message of the first vector.
struct RfcVector {
  const std::uint8_t (&seed)[32];
  const std::uint8_t (&public_key)[32];
  std::span<const std::uint8_t> message;
  const std::uint8_t (&signature)[64];
};
const RfcVector kRfcVectors[] = {
    {kSeed1, kPublic1, {}, kSignature1},
    {kSeed2, kPublic2, kMessage2, kSignature2},
    {kSeed3, kPublic3, kMessage3, kSignature3},
};

// Prints the limbs most significant first as 64 hex digits. The 80-byte buffer leaves room for the
// terminator. Comparing these strings compares all four limbs in one EXPECT_EQ and shows both
// numbers readably when one differs.
std::string hexOf(const FieldElement& a) {
  char text[80];
  std::snprintf(text, sizeof(text), "%016llx%016llx%016llx%016llx", static_cast<unsigned long long>(a.limbs[3]),
                static_cast<unsigned long long>(a.limbs[2]), static_cast<unsigned long long>(a.limbs[1]),
                static_cast<unsigned long long>(a.limbs[0]));
  return text;
}

// A field element whose whole value lies in the low limb, for the curve constants 4, 5, 121665 and
// 121666.
FieldElement small(std::uint64_t v) { return FieldElement{{v, 0, 0, 0}}; }

TEST(FieldTest, OperationsMatchIndependentValues) {
  for (const FieldCase& c : kFieldCases) {
    // Names both operands in any failure inside the loop, since one row runs five checks.
    SCOPED_TRACE(hexOf(c.a) + " " + hexOf(c.b));
    EXPECT_EQ(hexOf(fieldMul(c.a, c.b)), hexOf(c.product));
    EXPECT_EQ(hexOf(fieldAdd(c.a, c.b)), hexOf(c.sum));
    EXPECT_EQ(hexOf(fieldSub(c.a, c.b)), hexOf(c.difference));
    // Squaring has its own code path, so it is checked against multiplying a value by itself on
    // every row.
    EXPECT_EQ(hexOf(fieldSquare(c.a)), hexOf(fieldMul(c.a, c.a)));
    // Zero has no inverse; EdgesOfTheField checks separately that inverting it returns zero.
    if (!fieldIsZero(c.a)) {
      EXPECT_EQ(hexOf(fieldMul(c.a, fieldInvert(c.a))), hexOf(fieldOne()));
    }
  }
}

TEST(FieldTest, WideReductionMatchesIndependentValues) {
  for (const WideCase& c : kWideCases) EXPECT_EQ(hexOf(fieldReduceWide(c.value)), hexOf(c.reduced));
}

TEST(FieldTest, EdgesOfTheField) {
  // Adding one to p - 1 must wrap to exactly zero, not leave p unreduced, or fieldIsZero would
  // miss it.
  EXPECT_TRUE(fieldIsZero(fieldAdd(kPMinusOne, fieldOne())));
  EXPECT_EQ(hexOf(fieldSub(fieldZero(), fieldOne())), hexOf(kPMinusOne));
  EXPECT_EQ(hexOf(fieldNegate(fieldOne())), hexOf(kPMinusOne));
  EXPECT_TRUE(fieldIsZero(fieldNegate(fieldZero())));
  EXPECT_TRUE(fieldIsZero(fieldInvert(fieldZero())));
  // (p - 1)^2 = (-1)^2 = 1. This squares the largest reduced value, where any missed reduction of
  // the wide product would show.
  EXPECT_EQ(hexOf(fieldSquare(kPMinusOne)), hexOf(fieldOne()));
}

TEST(CurveTest, BasePointLiesOnTheCurveWithYFourFifths) {
  // The curve constant d = -121665 / 121666, built from the field operations themselves rather
  // than written as limbs.
  const FieldElement d = fieldNegate(fieldMul(small(121665), fieldInvert(small(121666))));
  const EdwardsPoint b = basePoint();
  const FieldElement x2 = fieldSquare(b.X);
  const FieldElement y2 = fieldSquare(b.Y);
  // The twisted Edwards equation -x^2 + y^2 = 1 + d x^2 y^2, checked on X and Y directly. Together
  // with T = X * Y below, it holds only if basePoint() returns Z = 1, that is, affine coordinates.
  EXPECT_EQ(hexOf(fieldSub(y2, x2)), hexOf(fieldAdd(fieldOne(), fieldMul(d, fieldMul(x2, y2)))));
  // 5y = 4 shows that y = 4/5 without computing an inverse. The next line checks that the even x
  // root was chosen.
  EXPECT_EQ(hexOf(fieldMul(b.Y, small(5))), hexOf(small(4)));
  EXPECT_EQ(b.X.limbs[0] & 1, 0u);
  EXPECT_EQ(hexOf(b.T), hexOf(fieldMul(b.X, b.Y)));
}

TEST(CurveTest, GroupOrderTimesBaseIsNeutral) {
  // The group order L in four little-endian limbs. [L]B must be the neutral point, because L is
  // the order of B.
  const U256 order = {{0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0, 0x1000000000000000ull}};
  const std::array<std::uint8_t, 32> encoded = encodePoint(scalarMulBase(order));
  const std::array<std::uint8_t, 32> neutral = encodePoint(neutralPoint());
  EXPECT_EQ(encoded, neutral);
  // The neutral point (0, 1) encodes as y = 1 with the sign bit clear, so only byte 0 is nonzero.
  EXPECT_EQ(neutral[0], 1);
}

TEST(ScalarTest, ReduceModLMatchesIndependentValues) {
  for (const ModLCase& c : kModLCases) {
    const U256 r = reduceModL(c.value);
    // Compares limb by limb and streams the index, so a failure shows which limb of the remainder
    // is wrong.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.limbs[i], c.reduced.limbs[i]) << i;
  }
}

TEST(PointTest, DecodeEdges) {
  std::uint8_t bytes[32]{};
  // y = 1 with the sign bit set: x = 0, whose negation is 0, so the neutral point comes back.
  bytes[0] = 1;
  // Bit 255 is the sign bit of x, so together with byte 0 this asks for y = 1 with an odd x.
  bytes[31] = 0x80;
  const std::optional<EdwardsPoint> neutral = decodePoint(bytes);
  ASSERT_TRUE(neutral.has_value());
  EXPECT_TRUE(fieldIsZero(neutral->X));
  // y = p and y = 2^255 - 1 are not canonical.
  const std::array<std::uint8_t, 32> p_bytes = storeU256Le(U256{{0xffffffffffffffedull, ~0ull, ~0ull,
                                                                  0x7fffffffffffffffull}});
  std::memcpy(bytes, p_bytes.data(), 32);
  // y = p reduces to 0 but is not a canonical encoding, so decoding must refuse it rather than
  // reduce it.
  EXPECT_FALSE(decodePoint(bytes).has_value());
  // All ones means y = 2^255 - 1 (at least p) with the sign bit set as well.
  std::memset(bytes, 0xff, 32);
  EXPECT_FALSE(decodePoint(bytes).has_value());
  // y = 2 gives (y^2 - 1) / (d y^2 + 1) without a square root.
  std::memset(bytes, 0, 32);
  bytes[0] = 2;
  // For y = 2 the ratio (y^2 - 1) / (d y^2 + 1) has no square root, so no x exists and decoding
  // fails.
  EXPECT_FALSE(decodePoint(bytes).has_value());
}

TEST(PointTest, EncodeOfDecodeGivesTheKeyBack) {
  for (const RfcVector& v : kRfcVectors) {
    // Decoding a valid key and encoding it again must give the same 32 bytes, sign bit included.
    const std::optional<EdwardsPoint> a = decodePoint(v.public_key);
    ASSERT_TRUE(a.has_value());
    const std::array<std::uint8_t, 32> encoded = encodePoint(*a);
    EXPECT_EQ(0, std::memcmp(encoded.data(), v.public_key, 32));
  }
}

TEST(Ed25519Test, RfcVectorsVerify) {
  for (const RfcVector& v : kRfcVectors) EXPECT_TRUE(verifyEd25519(v.message, v.signature, v.public_key));
}

TEST(Ed25519Test, TestSignerReproducesRfcVectors) {
  for (const RfcVector& v : kRfcVectors) {
    // Ed25519 signing is deterministic, so the test signer must reproduce each vector's public key
    // and signature byte for byte, not merely produce some signature that verifies.
    const test_signer::KeyPair pair = test_signer::keyPairFromSeed(v.seed);
    EXPECT_EQ(0, std::memcmp(pair.public_key, v.public_key, 32));
    const std::array<std::uint8_t, 64> signature = test_signer::sign(pair, v.message);
    EXPECT_EQ(0, std::memcmp(signature.data(), v.signature, 64));
  }
}

// Every 7th bit of R, S, the message and the key, and bit 255 of R (the x sign of R).
TEST(Ed25519Test, AnyFlippedBitFails) {
  for (const RfcVector& v : kRfcVectors) {
    std::uint8_t signature[64];
    std::uint8_t key[32];
    std::vector<std::uint8_t> message(v.message.begin(), v.message.end());
    // Steps of 7 over 512 bits flip 74 positions, from bit 0 to bit 511, the top bit of S. The
    // memcpy at the top of each pass restores the previous flip, so each verification sees exactly
    // one changed bit.
    for (int bit = 0; bit < 512; bit += 7) {
      std::memcpy(signature, v.signature, 64);
      signature[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verifyEd25519(message, signature, v.public_key)) << "signature bit " << bit;
    }
    std::memcpy(signature, v.signature, 64);
    // Bit 255 falls between the multiples of 7 (252 and 259), so the x sign bit of R gets its own
    // check.
    signature[31] ^= 0x80;
    EXPECT_FALSE(verifyEd25519(message, signature, v.public_key)) << "R bit 255";
    // Steps of 7 over 256 bits flip 37 key bits, from bit 0 to bit 252.
    for (int bit = 0; bit < 256; bit += 7) {
      std::memcpy(key, v.public_key, 32);
      key[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verifyEd25519(message, v.signature, key)) << "key bit " << bit;
    }
    // The first vector's message is empty, so this loop only runs for the others. The two-byte
    // message gets flips at bits 0, 3, 6, 9, 12 and 15.
    for (std::size_t bit = 0; bit < message.size() * 8; bit += 3) {
      message[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verifyEd25519(message, v.signature, v.public_key)) << "message bit " << bit;
      // Flipping the bit back restores the message, so the next flip again changes a single bit of
      // the signed message.
      message[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  }
}

TEST(Ed25519Test, MessageLengthLimit) {
  const test_signer::KeyPair pair = test_signer::keyPairFromSeed(kSeed3);
  // Sizes on both sides of the limit and well past it. The test signer signs any length, so a
  // rejection of the longer messages comes from the verifier's own size limit, even though each
  // signature is genuine.
  for (std::size_t size : {std::size_t{959}, kEd25519MaxMessageSize, kEd25519MaxMessageSize + 1, std::size_t{1023}}) {
    std::vector<std::uint8_t> message(size);
    // A fixed byte pattern that varies from byte to byte. The uint8_t cast keeps only the low
    // eight bits of i * 29 + 1.
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 29 + 1);
    const std::array<std::uint8_t, 64> sig = test_signer::sign(pair, message);
    std::uint8_t signature[64];
    std::memcpy(signature, sig.data(), 64);
    // The same signature must verify at or below kEd25519MaxMessageSize and fail above it.
    EXPECT_EQ(verifyEd25519(message, signature, pair.public_key), size <= kEd25519MaxMessageSize) << size;
  }
}

TEST(Ed25519Test, ScalarAtOrAboveTheGroupOrderFails) {
  const U256 order = {{0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0, 0x1000000000000000ull}};
  const std::array<std::uint8_t, 32> order_bytes = storeU256Le(order);
  std::uint8_t signature[64];
  std::memcpy(signature, kSignature1, 64);
  // S = L replaces the genuine S of the first vector; it is out of range and must be refused.
  std::memcpy(signature + 32, order_bytes.data(), 32);
  EXPECT_FALSE(verifyEd25519({}, signature, kPublic1));

  // S + L satisfies the same equation as S; only the range check rejects it.
  const U256 s = loadU256Le(*reinterpret_cast<const std::uint8_t(*)[32]>(kSignature1 + 32));
  // S + L computed with a 128-bit carry between limbs. S is below L, which is below 2^253, so the
  // sum fits in 256 bits, as the ASSERT on the final carry confirms.
  U256 sum{};
  unsigned __int128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned __int128 t = static_cast<unsigned __int128>(s.limbs[i]) + order.limbs[i] + carry;
    sum.limbs[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  ASSERT_EQ(carry, 0u);
  const std::array<std::uint8_t, 32> sum_bytes = storeU256Le(sum);
  std::memcpy(signature + 32, sum_bytes.data(), 32);
  // S + L is congruent to S mod L, so [S + L]B equals [S]B and the curve equation still holds.
  // Only the check that S is below L can reject this.
  EXPECT_FALSE(verifyEd25519({}, signature, kPublic1));
}

// With the neutral point as the key, [k]A is neutral for every k, so a signature is valid exactly
// when R encodes [S]B. That isolates the range check: S = L - 1 is left to the equation (R the
// encoding of -B passes), while S = L with R the neutral encoding satisfies the equation and
// fails only because S is not below L.
TEST(Ed25519Test, RangeCheckStopsExactlyAtTheGroupOrder) {
  // The encoding of the neutral point (0, 1): byte 0 is 1 and all other bytes are zero.
  std::uint8_t neutral_key[32]{};
  neutral_key[0] = 1;
  const U256 order = {{0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0, 0x1000000000000000ull}};
  // L ends in ...d3ed, so subtracting one from the low limb cannot borrow.
  const U256 order_minus_one = {{order.limbs[0] - 1, order.limbs[1], order.limbs[2], order.limbs[3]}};
  struct Case {
    std::uint8_t r[32];
    U256 s;
    bool valid;
  };
  // Zero-initialized, so each r is all zero except for the bytes set below, and the neutral
  // encoding needs only r[0] = 1.
  Case cases[3] = {};
  // 0x66 | 0x80 = 0xe6: the top byte repeats the filler with bit 255, the x sign bit, set, which
  // selects the odd x for y = 4/5.
  std::memset(cases[0].r, 0x66, 32);  // -B: y = 4/5 as for B, x odd
  cases[0].r[0] = 0x58;
  cases[0].r[31] = 0xe6;
  // [L - 1]B = [-1]B = -B, which equals R, so this S satisfies the equation and lies in range.
  cases[0].s = order_minus_one;
  cases[0].valid = true;
  cases[1].r[0] = 1;  // the neutral point, which [L]B is
  cases[1].s = order;
  cases[1].valid = false;
  cases[2].r[0] = 1;  // the neutral point, which [0]B is
  // [0]B is neutral, which R encodes, so S = 0 is accepted. This shows the lower end of the range
  // is open to zero.
  cases[2].s = U256{};
  cases[2].valid = true;
  // With a neutral key the hash term [k]A is always neutral, so any message gives the same
  // verdicts.
  const std::uint8_t message[3] = {1, 2, 3};
  for (const Case& c : cases) {
    std::uint8_t signature[64];
    std::memcpy(signature, c.r, 32);
    const std::array<std::uint8_t, 32> s_bytes = storeU256Le(c.s);
    std::memcpy(signature + 32, s_bytes.data(), 32);
    // Streams S's low limb in hex to tell apart the three cases, which differ only in S and R.
    EXPECT_EQ(verifyEd25519(message, signature, neutral_key), c.valid) << std::hex << c.s.limbs[0];
  }
}

TEST(Ed25519Test, KeyThatDoesNotDecodeFails) {
  std::uint8_t key[32]{};
  // The signature and empty message come from the first vector, so any rejection here must come
  // from the key failing to decode.
  key[0] = 2;  // y = 2 has no x
  EXPECT_FALSE(verifyEd25519({}, kSignature1, key));
  std::memset(key, 0xff, 32);
  // Byte 31 set to 0x7f clears the sign bit, leaving y = 2^255 - 1. That is at least p, so the key
  // is refused as non-canonical rather than for its sign.
  key[31] = 0x7f;  // y = 2^255 - 1 >= p
  EXPECT_FALSE(verifyEd25519({}, kSignature1, key));
}

}  // namespace
