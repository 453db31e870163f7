// UTF-16 adapters over the UTF-8 engine.
#include "CodecAdapters.h"

#include "Codec.h"
#include "CodecInternal.h"
#include "Markdown.h"
#include "TextConvert.h"
#include "platform/core/Utf8Text.h"

#include <QByteArray>
#include <QUuid>

#include <mbedtls/platform_util.h>

#include <cstring>
#include <new>

namespace quillo {

namespace {

// The engine sees a text up to its first NUL; constData() of an empty
// QByteArray is "" and never null.
QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// The result up to its first NUL, decoded in one pass straight into the
// text; bytes that are not well-formed UTF-8, and a leading U+FEFF, which is
// kept as the text's character, go by the library's rules.
QString FromUtf8(const Utf8String& text) {
  const size_t length = std::strlen(text.c_str());
  QString decoded;
  if (text_convert::DecodeUtf8(text.data(), length, &decoded)) return decoded;
  return TextFromUtf8(text.c_str());
}

// The content codec's opening of a stored form straight into the text: the
// form's characters decoded to the sealed bytes, opened in place, and the
// frame decompressed into the far end of the result's own buffer, from
// where the UTF-8 is converted to UTF-16 towards its start. False when the
// form is not one this road takes (the engine's road then gives the result,
// failures included); *out is the result otherwise.
template <typename Unit>
bool OpenContent(const Unit* form, size_t formLength, const char* key, bool compress, QString* out) {
  ByteArray sealed = codec_internal::Base64UrlDecodeUnits(form, formLength);
  if (sealed.empty()) return false;
  const int32_t plainLength = codec_internal::OpenContentInPlace(sealed, key);
  if (plainLength <= 0) return false;
  if (!compress) {
    // Up to the first NUL, as the engine reads the plain bytes.
    const void* nul = std::memchr(sealed.data(), 0, size_t(plainLength));
    const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - sealed.data()) : size_t(plainLength);
    QString text;
    if (!text_convert::DecodeUtf8(reinterpret_cast<const char*>(sealed.data()), n, &text)) return false;
    *out = std::move(text);
    return true;
  }
  const size_t stated = codec_internal::ZstdStatedSize(sealed.data(), plainLength);
  if (stated == 0) return false;
  // `stated` bytes at byte offset stated + 32 of a buffer of stated + 16
  // units: the units written run at least stated + 16 bytes ahead of the
  // bytes read, as DecodeUtf8Units asks.
  QString text;
  try {
    text = QString(qsizetype(stated) + 16, Qt::Uninitialized);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* units = reinterpret_cast<char16_t*>(text.data());
  auto* bytes = reinterpret_cast<uint8_t*>(units) + stated + 32;
  if (!codec_internal::ZstdDecompressTo(sealed.data(), plainLength, bytes, stated)) return false;
  const void* nul = std::memchr(bytes, 0, stated);
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - bytes) : stated;
  const std::ptrdiff_t decoded = text_convert::DecodeUtf8Units(bytes, n, units);
  if (decoded < 0) return false;
  text.truncate(decoded);
  // Give back the room of the bytes (a shrink in place) when it is much,
  // as for a text of many characters of three bytes.
  if (text.capacity() - decoded > decoded / 2 + 4096) text.squeeze();
  *out = std::move(text);
  return true;
}

// The engine's view of a text as UTF-8, converted in one pass sized exactly
// ahead, up to the first NUL.
QByteArray Utf8Exact(const QString& text) {
  QByteArray bytes;
  if (text_convert::EncodeUtf8(text, &bytes)) return bytes;
  bytes = Utf8(text);
  bytes.truncate(qsizetype(std::strlen(bytes.constData())));
  return bytes;
}

void CollectHtml(const char* html, unsigned size, void* userdata) {
  static_cast<text_convert::Utf16Collector*>(userdata)->Append(html, size);
}

}  // namespace

QString NewRecordId() {
  const QString hex = QUuid::createUuid().toString(QUuid::Id128).toUpper();
  return FromUtf8(RecordIdFromHex(Utf8(hex).constData()));
}

QString TitleFromNote(const QString& note) {
  return FromUtf8(TitleFromNoteUtf8(Utf8(note).constData()));
}

QString CryptField(const QString& text, const QString& key, bool encrypt) {
  return FromUtf8(CryptFieldUtf8(Utf8(text).constData(), Utf8(key).constData(), encrypt));
}

FieldCipher::FieldCipher(const QString& key)
    : m_keyByte(FieldKeyByte(Utf8(key).constData())) {}

FieldCipher::~FieldCipher() { mbedtls_platform_zeroize(&m_keyByte, sizeof(m_keyByte)); }

QString FieldCipher::Crypt(const QString& text, bool encrypt) const {
  return FromUtf8(CryptFieldUtf8(Utf8(text).constData(), m_keyByte, encrypt));
}

ContentOpener::ContentOpener(const QString& key) : m_key(key), m_keyBytes(Utf8(key)) {}

ContentOpener::~ContentOpener() {
  mbedtls_platform_zeroize(m_keyBytes.data(), size_t(m_keyBytes.size()));
}

QString ContentOpener::Open(const char* stored, size_t length, bool compress) const {
  QString opened;
  if (length > 0 && *m_keyBytes.constData() && OpenContent(stored, length, m_keyBytes.constData(), compress, &opened))
    return opened;
  return CryptContent(TextFromUtf8(stored, qsizetype(length)), m_key, false, compress);
}

QString CryptContent(const QString& text, const QString& key, bool encrypt,
                     bool compress) {
  if (!encrypt && !key.isEmpty() && !text.isEmpty()) {
    const QByteArray keyBytes = Utf8(key);
    QString opened;
    if (*keyBytes.constData()
        && OpenContent(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()),
                       keyBytes.constData(), compress, &opened))
      return opened;
  }
  return FromUtf8(CryptContentUtf8(Utf8(text).constData(), Utf8(key).constData(),
                                   encrypt, compress));
}

QString TitleSearchKey(const QString& title, const QString& key) {
  return FromUtf8(TitleSearchKeyUtf8(Utf8(title).constData(), Utf8(key).constData()));
}

QString UrlSearchKey(const QString& url, const QString& key) {
  return FromUtf8(UrlSearchKeyUtf8(Utf8(url).constData(), Utf8(key).constData()));
}

QString RecordMd5(const QString& a, const QString& b, const QString& c) {
  return FromUtf8(RecordMd5Utf8(Utf8(a).constData(), Utf8(b).constData(),
                                Utf8(c).constData()));
}

QString MakePasswordMask(const QString& password) {
  return FromUtf8(MakePasswordMaskUtf8(Utf8(password).constData()));
}

int32_t CheckPasswordMask(const QString& password, const QString& mask) {
  return CheckPasswordMaskUtf8(Utf8(password).constData(), Utf8(mask).constData());
}

QString NewSessionKey() { return FromUtf8(NewSessionKeyUtf8()); }

QString UnwrapSessionKey(const QString& stored) {
  return FromUtf8(UnwrapSessionKeyUtf8(Utf8(stored).constData()));
}

QString MarkdownToHtml(const QString& markdown) {
  const QByteArray bytes = Utf8Exact(markdown);
  if (bytes.isEmpty()) return QString();
  // HTML runs longer than its Markdown, by a tenth for prose and by up to
  // a half for a text of many short marked-up lines; the collector grows
  // past that when it must, and gives back much room left over.
  const qsizetype length = bytes.size();
  text_convert::Utf16Collector html(length + length / 2 + 64);
  QString result;
  if (MarkdownToHtmlPieces(bytes.constData(), size_t(length), &CollectHtml, &html) &&
      html.Finish(&result))
    return result;
  // What the collector does not take (bytes that are not well-formed UTF-8)
  // goes by the library's rules.
  return FromUtf8(MarkdownToHtmlUtf8(bytes.constData()));
}

TextFault ContentTextFault(const QString& text) {
  if (text.contains(QChar(0))) return TextFault::Nul;
  if (!text.isValidUtf16()) return TextFault::InvalidUtf16;
  return TextFault::None;
}

TextFault FieldTextFault(const QString& text) {
  if (const TextFault fault = ContentTextFault(text); fault != TextFault::None) return fault;
  if (!FieldCipherKeepsUtf8(Utf8(text).constData())) return TextFault::ReadAsCipher;
  return TextFault::None;
}

const char* TextFaultReason(TextFault fault) {
  switch (fault) {
    case TextFault::None:
      break;
    case TextFault::Nul:
      return "a record field holds a NUL character";
    case TextFault::InvalidUtf16:
      return "a record field holds a lone surrogate (no valid UTF-16)";
    case TextFault::ReadAsCipher:
      return "a record field of 1000 to 2047 upper-case hex digits would be read back as a cipher text";
  }
  return "";
}

bool FieldCipherHides(const QString& text) {
  return FieldCipherHidesUtf8(Utf8(text).constData());
}

}  // namespace quillo
