// When no random bytes can be drawn, the operations that need them give
// their empty result instead of a key or mask made of zeros.
//
// This program replaces the generator's seeding with one that always fails
// (its definition takes precedence over the shared mbed TLS library's).
#include "codec/Codec.h"
#include "codec/CodecAdapters.h"

#include <mbedtls/ctr_drbg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_seedCalls{0};
}

extern "C" int mbedtls_ctr_drbg_seed(mbedtls_ctr_drbg_context*, int (*)(void*, unsigned char*, size_t),
                                     void*, const unsigned char*, size_t) {
  ++g_seedCalls;
  return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
}

using namespace quillo;

TEST(NoRandom, RandomBytesReportsFailureAndLeavesTheBuffer) {
  uint8_t buffer[32];
  std::memset(buffer, 0x5A, sizeof buffer);
  const int before = g_seedCalls;
  EXPECT_FALSE(RandomBytes(buffer, 32));
  EXPECT_GT(g_seedCalls, before) << "the failing seed was not used";
  for (uint8_t b : buffer) EXPECT_EQ(b, 0x5A);
}

TEST(NoRandom, KeysAndMasksAreEmpty) {
  EXPECT_EQ(MakePasswordMaskUtf8("secret"), "");
  EXPECT_EQ(WrapRandomKey(), "");
  EXPECT_EQ(NewSessionKeyUtf8(), "");
  EXPECT_EQ(NewSessionKey(), QString());
  EXPECT_EQ(MakePasswordMask(QStringLiteral("secret")), QString());
  // What needs no randomness still works.
  EXPECT_EQ(CheckPasswordMaskUtf8("secret", ""), 1);
  EXPECT_FALSE(CryptContentUtf8("text", "key", true, true).empty());
}
