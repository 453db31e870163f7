#include "platform/core/SecretMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace quillo {
namespace {

TEST(SecretMemoryTest, OwnedCopiesShareNothingAndWipingNeverTouchesAnotherHoldersText)
{
    const QString typed = QStringLiteral("hunter2").repeated(2); // the window's text, say
    QString kept = OwnedCopy(typed);
    EXPECT_EQ(kept, typed);
    EXPECT_NE(kept.constData(), typed.constData());
    WipeText(kept);
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(typed, QStringLiteral("hunter2hunter2"));

    // A string that shares its buffer is let go, not zeroed under the other
    // holder (and not copied to zero the copy).
    QString shared = typed;
    WipeText(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(typed, QStringLiteral("hunter2hunter2"));

    QByteArray bytes("pass phrase");
    QByteArray alias = bytes;
    WipeText(alias);
    EXPECT_EQ(bytes, QByteArray("pass phrase"));
    QString literal = QStringLiteral("read-only text");
    WipeText(literal); // must not write to read-only memory
    EXPECT_TRUE(literal.isEmpty());
}

TEST(SecretMemoryTest, StandardBuffersAreZeroedUpToTheirCapacity)
{
    std::string text(200, 's');
    text.resize(5); // the rest of the old text is still in the buffer
    WipeText(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(std::all_of(text.data(), text.data() + text.capacity(), [](char c) { return c == 0; }));

    std::array<unsigned char, 32> key;
    key.fill(0xAB);
    std::string json = "{\"url_password\":\"secret\"}";
    {
        const WipeOnExit<std::array<unsigned char, 32>, std::string> wiped(key, json);
    }
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(json.empty());

    struct Cipher {
        bool cleared = false;
        void Clear() { cleared = true; }
    } cipher;
    try {
        const WipeOnExit<Cipher> wiped(cipher);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(cipher.cleared);
}

} // namespace
} // namespace quillo
