// The QString adapters: conversion, the U+0000 cut and the pass-through of
// each engine routine.
#include "codec/CodecAdapters.h"

#include "codec/Codec.h"
#include "platform/core/Utf8Text.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <string>

using namespace quillo;

namespace {
const QString kKey = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFG");
}

TEST(Adapters, NulInsideAnArgumentEndsIt) {
  const QString withNul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
  EXPECT_EQ(CryptField(withNul, kKey, true), CryptField(QStringLiteral("abc"), kKey, true));
  EXPECT_EQ(TitleFromNote(withNul), QStringLiteral("abc"));
  EXPECT_EQ(RecordMd5(withNul, QString(), QString()),
            RecordMd5(QStringLiteral("abc"), QString(), QString()));
  // The key is cut as well.
  EXPECT_EQ(CryptField(QStringLiteral("x"), QStringLiteral("k") + QChar(0) + QStringLiteral("z"), true),
            CryptField(QStringLiteral("x"), QStringLiteral("k"), true));
}

TEST(Adapters, NulInsideAResultEndsIt) {
  // A field cipher text whose decoded bytes hold a NUL.
  const uint8_t k = FieldKeyByte("key");
  const uint8_t bytes[] = {uint8_t('o' ^ k), uint8_t('k' ^ k), k, uint8_t('x' ^ k)};
  const QString cipher = QString::fromStdString(HexEncode(bytes, 4));
  EXPECT_EQ(CryptField(cipher, QStringLiteral("key"), false), QStringLiteral("ok"));
}

TEST(Adapters, EmptyArgumentsReachTheEngineAsEmptyTexts) {
  EXPECT_EQ(RecordMd5(QStringLiteral("device"), QString(), QString()),
            QString::fromStdString(RecordMd5Utf8("device", "", "")));
  EXPECT_EQ(RecordMd5(QStringLiteral("device"), QString(), QString()),
            RecordMd5(QStringLiteral("device"), QLatin1String(""), QLatin1String("")));
  EXPECT_EQ(TitleFromNote(QString()), QString());
  EXPECT_EQ(CryptContent(QString(), kKey, true, true), QString());
  EXPECT_EQ(CheckPasswordMask(QString(), QString()), 1);
}

TEST(Adapters, Utf16RoundTrips) {
  const QString note = QStringLiteral("# 笔记 Über\n正文 😀");
  EXPECT_EQ(TitleFromNote(note), QStringLiteral("笔记 Über"));
  for (bool compress : {true, false}) {
    const QString form = CryptContent(note, kKey, true, compress);
    EXPECT_EQ(CryptContent(form, kKey, false, compress), note);
  }
  const QString field = CryptField(note, kKey, true);
  EXPECT_EQ(CryptField(field, kKey, false), note);
  EXPECT_EQ(TitleSearchKey(QStringLiteral("Hello World"), kKey),
            QString::fromStdString(TitleSearchKeyUtf8("Hello World", kKey.toUtf8().constData())));
  EXPECT_EQ(UrlSearchKey(QStringLiteral("https://Host/x"), kKey),
            QString::fromStdString(UrlSearchKeyUtf8("https://Host/x", kKey.toUtf8().constData())));
}

// A result reaches the caller as the library would decode it, whatever its
// bytes, a leading U+FEFF kept as the text's own character: each sample alone and at every place around the 16-byte blocks the
// one-pass decoder reads, as the content codec hands it back.
TEST(Adapters, ResultsDecodeAsTheLibraryDecodesThem) {
  const struct {
    const char* name;
    std::string bytes;
  } samples[] = {
      {"two bytes", "\xC3\xA4"},
      {"three bytes", "\xE7\xAC\x94"},
      {"four bytes", "\xF0\x9F\x98\x80"},
      {"edges of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF"},
      {"byte-order mark", "\xEF\xBB\xBF"},
      {"stray continuation", "\x80"},
      {"overlong", "\xC0\x80\xC1\xBF\xE0\x80\x80\xF0\x80\x80\x80"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80"},
      {"cut sequences", "\xC3 \xE7\xAC \xF0\x9F\x98"},
      {"bytes no UTF-8 uses", "\xFE\xFF"},
  };
  for (const auto& sample : samples) {
    for (size_t before : {size_t(0), size_t(1), size_t(14), size_t(15), size_t(16), size_t(17), size_t(31)}) {
      for (size_t after : {size_t(0), size_t(1), size_t(20)}) {
        SCOPED_TRACE(std::string(sample.name) + ", " + std::to_string(before) + " before, " +
                     std::to_string(after) + " after");
        const std::string bytes = std::string(before, 'a') + sample.bytes + std::string(after, 'z');
        const QString form = QString::fromStdString(CryptContentUtf8(bytes.c_str(), kKey.toUtf8().constData(),
                                                                     true, false));
        const QString expected = TextFromUtf8(bytes.data(), qsizetype(bytes.size()));
        const QString decoded = CryptContent(form, kKey, false, false);
        EXPECT_EQ(decoded, expected);
        EXPECT_EQ(decoded.size(), expected.size());
      }
    }
  }
}

TEST(Adapters, RecordIds) {
  static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
  QSet<QString> ids;
  for (int i = 0; i < 100; ++i) {
    const QString id = NewRecordId();
    EXPECT_TRUE(alphabet.match(id).hasMatch()) << id.toStdString();
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100);
}

TEST(Adapters, MasksAndSessionKeys) {
  const QString mask = MakePasswordMask(QStringLiteral("pässwört"));
  ASSERT_EQ(mask.size(), 22);
  EXPECT_EQ(CheckPasswordMask(QStringLiteral("pässwört"), mask), 1);
  EXPECT_EQ(CheckPasswordMask(QStringLiteral("passwort"), mask), 0);
  EXPECT_EQ(MakePasswordMask(QString()), QString());
  const QString stored = NewSessionKey();
  ASSERT_EQ(stored.size(), 43);
  EXPECT_EQ(UnwrapSessionKey(stored).size(), 43);
  EXPECT_EQ(UnwrapSessionKey(stored.left(42)), QString());
}

TEST(Adapters, Markdown) {
  EXPECT_EQ(MarkdownToHtml(QStringLiteral("# Über")), QStringLiteral("<h1>Über</h1>\n"));
  EXPECT_EQ(MarkdownToHtml(QString()), QString());
}
