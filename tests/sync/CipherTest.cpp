// RsaClient and SessionCipher: the sealed hello against the test server key,
// the message layout, its checks, and a golden message made with zstd,
// openssl enc and md5sum (golden/make_golden.sh).
#include "LoopbackDataServer.h"
#include "sync/QuSyncSettings.h"
#include "sync/RsaClient.h"
#include "sync/SessionCipher.h"

#include "codec/Codec.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace quillo;

namespace {

const char kNoPendingJson[] =
    "{\"checksum\":\"Quillo\",\"records\":[],\"searchs\":[],\"tags\":[],\"deleted_tags\":[],\"deleted_records\":[]}";

// Decodes with HexDecode into a fresh buffer and ignores whatever HexDecode returns, so bad input
// surfaces only as wrong bytes.
ByteArray FromHex(const std::string& hex)
{
    ByteArray out;
    HexDecode(hex.c_str(), out);
    return out;
}

// Reads only the first whitespace-free token of the file; a missing file leaves the text empty, so
// the size check in the golden test fails instead of decrypting.
ByteArray GoldenMessage()
{
    std::ifstream in(QUILLO_GOLDEN_DIR "/no_pending_changes.hex");
    std::string hex;
    in >> hex;
    return FromHex(hex);
}

// Key bytes run first, first+1, … for 32 bytes, wrapping modulo 256; for example, first 7 gives
// 0x07 through 0x26. The suffix alone picks the IV, so two ciphers with the same first byte and
// different suffixes share a key but not an IV.
SessionCipher CipherWithKey(uint8_t first, const char* suffix = sync_settings::kIvSuffix)
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(first + i);
    SessionCipher cipher;
    cipher.SetKey(key, suffix);
    return cipher;
}

// The golden message was made with the default IV texts of the settings.
bool DefaultIvTexts()
{
    return std::strcmp(sync_settings::kIvText, "q7#Lm2vX@p") == 0
        && std::strcmp(sync_settings::kIvSuffix, "Sy9-nc.Qu!ll0~Ses") == 0;
}

} // namespace

// Encrypt has no randomness, so with this key and IV it must reproduce the tool-made bytes
// exactly.
TEST(SessionCipherGolden, ToolMadeMessageDecryptsAndOursMatchesItByteForByte)
{
    if (!DefaultIvTexts())
        GTEST_SKIP() << "the golden message belongs to the default IV texts";
    const SessionCipher cipher = CipherWithKey(0);
    const ByteArray golden = GoldenMessage();
    // 100 bytes = 16 digest + 4 length + 80 ciphertext, so the compressed frame is between 65 and
    // 80 bytes before padding.
    ASSERT_EQ(golden.size(), 100u);
    EXPECT_EQ(cipher.Decrypt(golden.data(), static_cast<int32_t>(golden.size())), kNoPendingJson);
    EXPECT_EQ(cipher.Encrypt(kNoPendingJson), golden);
}

// A null key still sets the IV: it is the MD5 of kIvText followed by the suffix and does not
// depend on the key.
TEST(SessionCipher, IvIsTheDigestOfTextAndSuffix)
{
    SessionCipher cipher;
    cipher.SetKey(nullptr, "abcdefghijklmnopq");
    const std::string text = std::string(sync_settings::kIvText) + "abcdefghijklmnopq";
    uint8_t digest[16];
    Md5(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), digest);
    EXPECT_EQ(0, std::memcmp(cipher.Iv(), digest, 16));
}

// The layout checked here is the MD5 of the text in bytes 0–15, the little-endian frame length in
// bytes 16–19, and then the frame zero-padded to a multiple of 16 and encrypted.
TEST(SessionCipher, MessageLayoutAndPadding)
{
    const SessionCipher cipher = CipherWithKey(7);
    // Texts of growing length give frames of every length modulo 16.
    bool sawExact = false;
    bool sawPadded = false;
    std::string text;
    for (int n = 1; n < 80; ++n) {
        text.push_back(static_cast<char>('a' + (n * 7) % 26));
        const ByteArray message = cipher.Encrypt(text);
        // 36 is the 20-byte header plus at least one 16-byte block.
        ASSERT_GE(message.size(), 36u);
        const uint32_t l = test::GetLe32(message.data() + 16);
        // Rounds the frame length up to whole blocks: l = 17 gives p = 32 and a 52-byte message,
        // while l = 32 stays 32.
        const uint32_t p = (l + 15) / 16 * 16;
        EXPECT_EQ(message.size(), 20 + p) << "text length " << n;
        sawExact = sawExact || l % 16 == 0;
        sawPadded = sawPadded || l % 16 != 0;
        uint8_t digest[16];
        // n + 1 bytes take in the zero that ends the C string.
        Md5(reinterpret_cast<const uint8_t*>(text.c_str()), n + 1, digest);
        EXPECT_EQ(0, std::memcmp(message.data(), digest, 16)) << "digest covers the terminating zero";
        EXPECT_EQ(cipher.Decrypt(message.data(), static_cast<int32_t>(message.size())), text);
    }
    EXPECT_TRUE(sawExact);
    EXPECT_TRUE(sawPadded);
    // No per-message randomness: the same text gives the same message.
    EXPECT_EQ(cipher.Encrypt("same"), cipher.Encrypt("same"));
    // Empty and null texts both give an empty message rather than a frame of nothing.
    EXPECT_TRUE(cipher.Encrypt("").empty());
    EXPECT_TRUE(cipher.Encrypt(static_cast<const char*>(nullptr)).empty());
}

TEST(SessionCipher, DecryptRefusesEveryDamagedMessage)
{
    const SessionCipher cipher = CipherWithKey(1);
    const ByteArray good = cipher.Encrypt("a text that the server sent");
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        ByteArray message;
    };
    std::vector<Case> cases;
    // 19 bytes is one short of the digest plus the length word.
    cases.push_back({"19 bytes", ByteArray(good.begin(), good.begin() + 19)});
    // 37 bytes leaves 17 bytes after the header, which is not a whole number of blocks.
    cases.push_back({"ciphertext of 17 bytes", ByteArray(good.begin(), good.begin() + 37)});
    ByteArray longLength = good;
    // One byte more than the ciphertext actually holds.
    const uint32_t tooLong = static_cast<uint32_t>(good.size() - 20 + 1);
    std::memcpy(longLength.data() + 16, &tooLong, 4);
    cases.push_back({"length word beyond the ciphertext", longLength});
    ByteArray digest = good;
    digest[3] ^= 1;
    cases.push_back({"digest byte changed", digest});
    ByteArray body = good;
    // Byte 25 lies in the first cipher block, so CBC decryption garbles that block and the digest
    // no longer matches.
    body[25] ^= 0x80;
    cases.push_back({"ciphertext byte changed", body});
    cases.push_back({"other key", CipherWithKey(2).Encrypt("a text that the server sent")});
    cases.push_back({"other IV", CipherWithKey(1, "xxxxxxxxxxxxxxxxx").Encrypt("a text that the server sent")});
    for (const Case& c : cases)
        EXPECT_EQ(cipher.Decrypt(c.message.data(), static_cast<int32_t>(c.message.size())), "") << c.name;
    // A null message with a positive length is refused.
    EXPECT_EQ(cipher.Decrypt(nullptr, 40), "");
}

TEST(SessionCipher, DecryptedTextEndsAtTheFirstZeroByte)
{
    // Messages built by hand around content with an inner zero byte and
    // content without any zero byte.
    const SessionCipher cipher = CipherWithKey(3);
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(3 + i);
    // Builds a message by hand; unlike Encrypt, the digest covers exactly the content bytes and no
    // terminating zero.
    auto build = [&](const ByteArray& content) {
        ByteArray message(16);
        Md5(content.data(), static_cast<int32_t>(content.size()), message.data());
        ByteArray frame = ZstdCompress(content.data(), static_cast<int32_t>(content.size()));
        test::PutLe32(message, static_cast<uint32_t>(frame.size()));
        frame.resize(static_cast<std::size_t>(PadTo16(static_cast<int32_t>(frame.size()))), 0);
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, key, 256);
        uint8_t iv[16];
        // The IV is copied because mbedtls_aes_crypt_cbc overwrites its IV argument as it runs.
        std::memcpy(iv, cipher.Iv(), 16);
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, frame.size(), iv, frame.data(), frame.data());
        mbedtls_aes_free(&aes);
        message.insert(message.end(), frame.begin(), frame.end());
        return message;
    };
    // The length argument keeps the inner zero; the text is 12 bytes long.
    const std::string inner("before\0after", 12);
    const ByteArray withZero = build(ByteArray(inner.begin(), inner.end()));
    // The digest and frame cover all 12 bytes, yet the returned text stops at the zero.
    EXPECT_EQ(cipher.Decrypt(withZero.data(), static_cast<int32_t>(withZero.size())), "before");
    const std::string plain = "no zero at all";
    const ByteArray noZero = build(ByteArray(plain.begin(), plain.end()));
    EXPECT_EQ(cipher.Decrypt(noZero.data(), static_cast<int32_t>(noZero.size())), plain);
}

TEST(RsaClient, SealOpensWithTheServerKeyToTheSameBytes)
{
    test::TestServerKey key;
    RsaClient rsa(key.PublicKeyHex().c_str());
    ASSERT_TRUE(rsa.KeySet());
    uint8_t hello[400];
    for (int i = 0; i < 400; ++i)
        hello[i] = static_cast<uint8_t>(i * 31);
    uint8_t sealed[512];
    uint8_t again[512];
    ASSERT_TRUE(rsa.PublicEncrypt(hello, 400, sealed));
    ASSERT_TRUE(rsa.PublicEncrypt(hello, 400, again));
    // Two seals of the same input differ, so only opening with the server key can check them.
    EXPECT_NE(0, std::memcmp(sealed, again, 512)) << "random padding differs per seal";
    ByteArray opened;
    ASSERT_TRUE(key.Open(sealed, 512, opened));
    EXPECT_EQ(opened, ByteArray(hello, hello + 400));

    // kMaxInput bytes still seal, and one byte more is refused.
    uint8_t max[RsaClient::kMaxInput] = {};
    EXPECT_TRUE(rsa.PublicEncrypt(max, RsaClient::kMaxInput, sealed));
    EXPECT_FALSE(rsa.PublicEncrypt(max, RsaClient::kMaxInput + 1, sealed));
}

TEST(RsaClient, RefusalsLeaveTheOutputUntouched)
{
    test::TestServerKey key;
    RsaClient rsa(key.PublicKeyHex().c_str());
    uint8_t in[8] = {1, 2, 3};
    uint8_t out[512];
    // 0xAB in every byte shows any write that a refused call made.
    std::memset(out, 0xAB, sizeof(out));
    // Zero length, a null input and a null output are each refused.
    EXPECT_FALSE(rsa.PublicEncrypt(in, 0, out));
    EXPECT_FALSE(rsa.PublicEncrypt(nullptr, 8, out));
    EXPECT_FALSE(rsa.PublicEncrypt(in, 8, nullptr));
    for (uint8_t b : out)
        ASSERT_EQ(b, 0xAB);

    // A second key is ignored.
    ByteArray other(1024, 0);
    HexDecode(sync_settings::kServerPublicKeyHex, other);
    // A second SetPublicKey returns 0, and the seal below still opens with the first key.
    EXPECT_EQ(rsa.SetPublicKey(other.data() + 1024), 0);
    uint8_t sealed[512];
    ASSERT_TRUE(rsa.PublicEncrypt(in, 8, sealed));
    ByteArray opened;
    EXPECT_TRUE(key.Open(sealed, 512, opened));

    // No usable key: nothing seals.
    RsaClient shortKey("0A0B");
    EXPECT_FALSE(shortKey.KeySet());
    EXPECT_FALSE(shortKey.PublicEncrypt(in, 8, sealed));
    EXPECT_THROW(RsaClient("ZZ"), std::invalid_argument);
}

TEST(RsaClient, BuiltInKeyIsTheDeploymentKey)
{
    RsaClient rsa;
    EXPECT_TRUE(rsa.KeySet());
    // The built-in key text is 1030 hex characters long.
    EXPECT_EQ(std::strlen(sync_settings::kServerPublicKeyHex), 1030u);
}
