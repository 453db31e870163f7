// UTF-16 (QString) entry points to the record codec and text engine.
//
// Each adapter converts its texts to UTF-8 (an empty text becomes ""; a
// U+0000 inside a text ends it for the engine), calls one engine routine and
// converts the result back, up to its first NUL byte, every character kept
// (a U+FEFF at the start included). Stateless; callable from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace quillo {

// Fresh 22-character record id from a new GUID.
QString NewRecordId();
// Title derived from a note's Markdown text.
QString TitleFromNote(const QString& note);
// Field cipher (encrypt) or its plain text (decrypt); never throws.
QString CryptField(const QString& text, const QString& key, bool encrypt);
// CryptField of many texts under one key, which it derives its cipher from
// once.
class FieldCipher {
 public:
  explicit FieldCipher(const QString& key);
  ~FieldCipher();
  FieldCipher(const FieldCipher&) = delete;
  FieldCipher& operator=(const FieldCipher&) = delete;
  QString Crypt(const QString& text, bool encrypt) const;

 private:
  uint8_t m_keyByte;
};
// Content codec; "" on failure; an empty key leaves the text unchanged.
QString CryptContent(const QString& text, const QString& key, bool encrypt,
                     bool compress);
// CryptContent's opening (decrypt) under one key of stored forms given as
// the UTF-8 bytes a database hands out, without a text of each form first.
class ContentOpener {
 public:
  explicit ContentOpener(const QString& key);
  ~ContentOpener();
  ContentOpener(const ContentOpener&) = delete;
  ContentOpener& operator=(const ContentOpener&) = delete;
  // CryptContent(the form as text, key, false, compress).
  QString Open(const char* stored, size_t length, bool compress) const;

 private:
  QString m_key;
  QByteArray m_keyBytes;
};
// "titleex" value of a title under the session key.
QString TitleSearchKey(const QString& title, const QString& key);
// "urlex" value of a web address under the session key.
QString UrlSearchKey(const QString& url, const QString& key);
// Record digest over three texts (22 characters).
QString RecordMd5(const QString& a, const QString& b, const QString& c);
// Lock-password verifier (22 characters; "" for an empty password).
QString MakePasswordMask(const QString& password);
// 1 when the mask is empty or the password matches it, else 0.
int32_t CheckPasswordMask(const QString& password, const QString& mask);
// Value for the config key "qusession" (43 characters), or "".
QString NewSessionKey();
// Session key text of a stored "qusession" value (43 characters), or "".
QString UnwrapSessionKey(const QString& stored);
// HTML fragment of a Markdown text.
QString MarkdownToHtml(const QString& markdown);

// Why a text cannot be stored in a field's form and read back as it is.
// Every writer of a record field asks here first and refuses the write
// rather than store a text that would come back changed.
enum class TextFault : int32_t {
  None = 0,
  Nul,           // U+0000: the engine sees a text only up to it
  InvalidUtf16,  // a lone surrogate, which UTF-8 has no form for
  ReadAsCipher,  // the field cipher keeps it as it stands, and its reader
                 // takes it for a cipher text
};
// A text stored under the content codec (note text, login, password).
TextFault ContentTextFault(const QString& text);
// A text stored under the field cipher (title, web address, hint, tag list,
// tag title).
TextFault FieldTextFault(const QString& text);
// The fault in words, for the debug log.
const char* TextFaultReason(TextFault fault);
// Whether the field cipher of the text is a cipher form in which a search
// for the cipher form of a part of the text finds that part (the store's
// tag search); false for the empty text and for one the cipher keeps as it
// stands.
bool FieldCipherHides(const QString& text);

}  // namespace quillo
