// UTF-16 adapters over the UTF-8 engine.
#include "CodecAdapters.h"

#include "Codec.h"
#include "Markdown.h"
#include "TextConvert.h"
#include "platform/core/Utf8Text.h"

#include <QByteArray>
#include <QUuid>

#include <cstring>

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

QString CryptContent(const QString& text, const QString& key, bool encrypt,
                     bool compress) {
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
  return FromUtf8(MarkdownToHtmlUtf8(Utf8(markdown).constData()));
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
