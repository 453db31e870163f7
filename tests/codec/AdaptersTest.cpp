// The QString adapters: conversion, the U+0000 cut and the pass-through of
// each engine routine.
#include "codec/CodecAdapters.h"

#include "codec/Codec.h"
#include "codec/Markdown.h"
#include "codec/TextConvert.h"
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

TEST(Adapters, FieldCipherOfOneKeyIsCryptFieldUnderIt) {
  const uint8_t k = FieldKeyByte("key");
  const uint8_t bytes[] = {uint8_t('o' ^ k), uint8_t('k' ^ k), k, uint8_t('x' ^ k)};
  const QString texts[] = {
      QString(),
      QStringLiteral("a title"),
      QStringLiteral("Grüße, 日本 \U0001F600"),
      QString(1000, QLatin1Char('x')),  // kept as it stands
      QStringLiteral("ABCDEF0123"),     // taken for a cipher text
      QStringLiteral("abc") + QChar(0) + QStringLiteral("def"),
      QString::fromStdString(HexEncode(bytes, 4)),
      QString(QChar(0xD800)),           // a lone surrogate
  };
  for (const QString& key : {kKey, QStringLiteral("key"), QString()}) {
    const FieldCipher cipher(key);
    for (const QString& text : texts) {
      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(text.left(20).toStdString());
        EXPECT_EQ(cipher.Crypt(text, encrypt), CryptField(text, key, encrypt));
      }
    }
  }
}

TEST(Adapters, ContentOpenerOfStoredBytesIsCryptContentOfTheirText) {
  for (const bool compress : {true, false}) {
    const QString forms[] = {
        QString(),
        CryptContent(QStringLiteral("a note\nwith lines, Grüße \U0001F600"), kKey, true, compress),
        CryptContent(QString(5000, QLatin1Char('z')), kKey, true, compress),
        CryptContent(QStringLiteral("under another key"), QStringLiteral("other"), true, compress),
        QStringLiteral("not a stored form"),
        QStringLiteral("Grüße"),
    };
    for (const QString& key : {kKey, QString()}) {
      const ContentOpener opener(key);
      for (const QString& form : forms) {
        SCOPED_TRACE(form.left(20).toStdString());
        const QByteArray bytes = form.toUtf8();
        EXPECT_EQ(opener.Open(bytes.constData(), size_t(bytes.size()), compress),
                  CryptContent(form, key, false, compress));
      }
    }
  }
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
// one-pass decoder reads, as the content codec hands it back, stored plain
// and compressed (decoded in the result's own buffer).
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
        const QString expected = TextFromUtf8(bytes.data(), qsizetype(bytes.size()));
        for (bool compress : {false, true}) {
          const QString form = QString::fromStdString(
              CryptContentUtf8(bytes.c_str(), kKey.toUtf8().constData(), true, compress));
          const QString decoded = CryptContent(form, kKey, false, compress);
          EXPECT_EQ(decoded, expected) << (compress ? "compressed" : "plain");
          EXPECT_EQ(decoded.size(), expected.size());
        }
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

// The UTF-16 rendering gives what the engine's HTML decodes to by the
// library's rules, whatever the text: entities that name surrogates (HTML
// that is not well-formed UTF-8), a leading U+FEFF, a NUL, a lone surrogate
// (its UTF-8 form by Qt's rules) and texts long enough for the collector to
// grow.
TEST(Adapters, MarkdownAsTheEngineRendersIt) {
  const QString longText = QStringLiteral("笔记 *ü* 😀 `x` ").repeated(5000);
  const QString texts[] = {
      QStringLiteral("plain words"),
      QStringLiteral("# 笔记\n\n- Über 😀\n- &#x1F600; &amp; &#xE9;"),
      QStringLiteral("&#xD800; and &#xDFFF;"),
      QString(QChar(0xFEFF)) + QStringLiteral("starts with a mark"),
      QStringLiteral("cut") + QChar(0) + QStringLiteral(" here"),
      QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high"),
      QStringLiteral("lone ") + QChar(0xDC00) + QStringLiteral(" low"),
      QStringLiteral("pair ") + QChar(0xD83D) + QChar(0xDE00),
      QStringLiteral("> quoted\n\n<b>raw</b>\n\n") + longText,
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    const QString expected = TextFromUtf8(MarkdownToHtmlUtf8(text.toUtf8().constData()).c_str());
    EXPECT_EQ(MarkdownToHtml(text), expected);
  }
}

// A text's UTF-8, sized ahead, is Qt's up to the first U+0000, whatever the
// mix of one- to four-byte characters around the 8- and 16-unit blocks the
// conversion reads; a lone surrogate, which UTF-8 has no form for, is left
// to the caller.
TEST(Adapters, Utf8OfTextsAsQtGivesIt) {
  const QString pieces[] = {QStringLiteral("a"), QStringLiteral("ü"), QStringLiteral("笔"),
                            QStringLiteral("😀"), QString(QChar(0xFEFF)), QString(QChar(0xFFFF))};
  for (const QString& piece : pieces) {
    for (int before : {0, 1, 7, 8, 15, 16, 17, 33}) {
      const QString text = QStringLiteral("x").repeated(before) + piece + QStringLiteral("yz").repeated(20) + piece;
      QByteArray bytes;
      ASSERT_TRUE(text_convert::EncodeUtf8(text, &bytes)) << before;
      EXPECT_EQ(bytes, text.toUtf8()) << before;
      // Up to the first U+0000.
      ASSERT_TRUE(text_convert::EncodeUtf8(text + QChar(0) + text, &bytes));
      EXPECT_EQ(bytes, text.toUtf8()) << before;
    }
  }
  QByteArray bytes;
  for (const QString& lone : {QString(QChar(0xD800)), QString(QChar(0xDFFF)),
                              QStringLiteral("abcdefghijklmnop") + QChar(0xDBFF) + QStringLiteral("q")}) {
    EXPECT_FALSE(text_convert::EncodeUtf8(lone, &bytes));
  }
  // Behind a U+0000 a lone surrogate is not part of the text.
  EXPECT_TRUE(text_convert::EncodeUtf8(QStringLiteral("ok") + QChar(0) + QChar(0xD800), &bytes));
  EXPECT_EQ(bytes, QByteArray("ok"));
}

// UTF-8 handed over in pieces cut anywhere, inside a sequence too, comes out
// as the library decodes the whole; bytes that are not well-formed, or that
// end inside a sequence, fail it.
TEST(Adapters, CollectorTakesPiecesCutAnywhere) {
  const std::string whole = "a\xC3\xA4\xE7\xAC\x94\xF0\x9F\x98\x80" + std::string(20, 'x') + "\xEF\xBB\xBF\xC2\x80z";
  const QString expected = QString::fromUtf8(whole.data(), qsizetype(whole.size()));
  for (size_t i = 0; i <= whole.size(); ++i) {
    for (size_t j = i; j <= whole.size(); ++j) {
      text_convert::Utf16Collector collector(1);
      collector.Append(whole.data(), i);
      collector.Append(whole.data() + i, j - i);
      collector.Append(whole.data() + j, whole.size() - j);
      QString text;
      ASSERT_TRUE(collector.Finish(&text)) << i << " " << j;
      EXPECT_EQ(text, expected) << i << " " << j;
    }
  }
  const std::string faults[] = {"\x80", "a\xC3", "\xC3(", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xC0\x80"};
  for (const std::string& bytes : faults) {
    text_convert::Utf16Collector collector(4);
    collector.Append(bytes.data(), bytes.size());
    QString text;
    EXPECT_FALSE(collector.Finish(&text)) << bytes;
  }
}
