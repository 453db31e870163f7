// UTF-16 (QString) entry points to the record codec and text engine.
//
// Each adapter converts its texts to UTF-8 (an empty text becomes ""; a
// U+0000 inside a text ends it for the engine), calls one engine routine and
// converts the result back, up to its first NUL byte. Stateless; callable
// from any thread.
#pragma once

#include <QString>

#include <cstdint>

namespace quillo {

// Fresh 22-character record id from a new GUID.
QString NewRecordId();
// Title derived from a note's Markdown text.
QString TitleFromNote(const QString& note);
// Field cipher (encrypt) or its plain text (decrypt); never throws.
QString CryptField(const QString& text, const QString& key, bool encrypt);
// Content codec; "" on failure; an empty key leaves the text unchanged.
QString CryptContent(const QString& text, const QString& key, bool encrypt,
                     bool compress);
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

}  // namespace quillo
