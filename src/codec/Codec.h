// The record codec and text engine: stored field forms, the password
// envelope, random bytes, compression and the byte-level text helpers.
//
// Plain C++ on UTF-8 byte strings and byte arrays; no Qt here. Every
// function is free, keeps no state between calls and may be called from
// any thread at the same time. Failures are reported as an empty result,
// 0 or false; the only exception raised is std::invalid_argument from
// HexDecode ("odd length", "not a hex digit") and from what passes it on
// (HexToBase64Url, RecordIdFromHex).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo {

// Binary data (keys, digests, ciphertext).
using ByteArray = std::vector<uint8_t>;
// UTF-8 text (may hold any byte); c_str() is always NUL-terminated.
using Utf8String = std::string;

// "ABC...xyz0123456789-_" (RFC 4648 section 5).
extern const char Base64UrlAlphabet[65];

// ---- Byte and text primitives ---------------------------------------------

// Base64url without padding: n bytes give ceil(4n/3) characters.
Utf8String Base64UrlEncode(const uint8_t* bytes, int32_t length);
// Never fails; stops at the first character outside the alphabet
// (a null text gives an empty array).
ByteArray Base64UrlDecode(const char* text);
// Upper-case hex, two digits per byte.
Utf8String HexEncode(const uint8_t* bytes, int32_t length);
// Appends the decoded bytes to `out`. False only for a null text; throws
// std::invalid_argument("odd length") or ("not a hex digit") on a bad
// text (only 0-9 and A-F are digits), appending nothing then.
bool HexDecode(const char* text, ByteArray& out);
// HexDecode then Base64UrlEncode; a null text gives "". Passes on the
// invalid_argument of HexDecode.
Utf8String HexToBase64Url(const char* hex);
// MD5 (RFC 1321) of the bytes into out[0..15].
void Md5(const uint8_t* bytes, int32_t length, uint8_t out[16]);
// Base64url of the MD5 digest (22 characters).
Utf8String Md5Base64Url(const uint8_t* bytes, int32_t length);

// Longest prefix of whole UTF-8 sequences within `budget` bytes; never
// reads past the end of the text (a null text gives "").
Utf8String Utf8Prefix(const char* text, int32_t budget);
// Removes the byte 0x20 at both ends (tabs and others stay).
void TrimSpaces(Utf8String& text);
// Replaces every occurrence of `pattern` (non-empty) left to right; the
// search goes on behind each inserted replacement.
void ReplaceAll(Utf8String& text, const Utf8String& pattern,
                const Utf8String& replacement);
// TrimSpaces, then cut to at most n bytes, preferably before the last "/"
// at a position of n or less.
void TrimAndClip(Utf8String& text, int32_t limit);
// Host of a web address: trimmed and clipped to 255 bytes, everything up to
// the first ":" and the two bytes behind it dropped, cut at the first "/".
// A ":" with fewer than two bytes behind it drops what there is.
Utf8String UrlHost(const char* text);

// ---- Password envelope, random bytes and compression ------------------------

// Seals (encrypt) or opens an envelope of the given type under `password`
// (null or "" = identity copy). Sealing needs an output of PadTo16(length)+4
// bytes; opening one of the largest multiple of 16 not above `length`.
// On success *outLength is the sealed or plain length.
bool PasswordEnvelope(const uint8_t* in, int32_t length, uint8_t* out,
                      int32_t* outLength, const char* password, bool encrypt,
                      int32_t type);
// Plain length stated by an envelope; 0 for none (a trailer of 0 or less is
// returned as is).
int32_t EnvelopePlainLength(const uint8_t* data, int32_t length);
// Smallest multiple of 16 not below n (0 stays 0).
int32_t PadTo16(int32_t n);
// ARC4 in place; keyLength 0 uses the envelope RC4 key. False for a null
// buffer or a length below 1.
bool Rc4(uint8_t* buffer, int32_t length, const uint8_t* key,
         int32_t keyLength);
// n fresh bytes from a CTR_DRBG seeded from the platform entropy. False
// (buffer untouched) when seeding or drawing fails.
bool RandomBytes(uint8_t* buffer, int32_t n);

// Largest content ZstdDecompress accepts (64 MiB).
constexpr int64_t kZstdMaxContentSize = int64_t(64) * 1024 * 1024;
// One zstd frame at level 1 (stating its content size), or empty.
ByteArray ZstdCompress(const uint8_t* data, int32_t length);
// Content of frames that state their sizes, or empty (also for a stated
// total above kZstdMaxContentSize).
ByteArray ZstdDecompress(const uint8_t* data, int32_t length);
// Base64url of the type-1 envelope of the bytes (length >= 1), or empty.
Utf8String EncryptToBase64Url(const uint8_t* data, int32_t length,
                              const char* password);

// ---- Record field codec -----------------------------------------------------

// Byte 6 of MD5(key + field salt).
uint8_t FieldKeyByte(const char* key);
// 22-character record id from 32 upper-case hex digits; "" for another
// length (invalid_argument for 32 characters that are not hex).
Utf8String RecordIdFromHex(const char* hex);
// Searchable field cipher. Encrypt: 1..999 bytes -> 2n hex digits.
// Decrypt: even-length upper-case hex of 2..2046 digits -> plain bytes
// (up to the first NUL). Every other text comes back unchanged; never throws.
Utf8String CryptFieldUtf8(const char* text, const char* key, bool encrypt);
// The same with the key's FieldKeyByte, for many fields under one key.
Utf8String CryptFieldUtf8(const char* text, uint8_t keyByte, bool encrypt);
// Whether decrypting the field cipher of the text gives the text back: false
// for a text that encrypting keeps as it stands (1000 bytes or more) and
// that decrypting takes for a cipher text (upper-case hex of even length up
// to 2046 digits).
bool FieldCipherKeepsUtf8(const char* text);
// Whether the field cipher of the text is its cipher form (1 to 999 bytes),
// within which a search for the cipher form of a part of it finds that part.
bool FieldCipherHidesUtf8(const char* text);
// Content codec (optional zstd, type-1 envelope, base64url). An empty key
// leaves the text unchanged; failures give "".
Utf8String CryptContentUtf8(const char* text, const char* key, bool encrypt,
                            bool compress);
// Record digest over three texts (22 characters).
Utf8String RecordMd5Utf8(const char* a, const char* b, const char* c);
// Lock-password verifier (22 characters); "" for an empty password or when
// no random bytes can be drawn.
Utf8String MakePasswordMaskUtf8(const char* password);
// 1 when the mask is empty or matches the password, else 0.
int32_t CheckPasswordMaskUtf8(const char* password, const char* mask);
// The 44-character wrap password (deployment setting).
Utf8String WrapPassword();
// Wrapped form (43 characters) of 32 fresh random bytes, or "".
Utf8String WrapRandomKey();
// Value for the config key "qusession" (43 characters), or "".
Utf8String NewSessionKeyUtf8();
// Session key text (43 characters) of a stored "qusession" value, or "".
Utf8String UnwrapSessionKeyUtf8(const char* stored);

// ---- Note title and search keys ---------------------------------------------

// Title derived from a note's Markdown text: "", "Title" or up to 120 bytes.
Utf8String TitleFromNoteUtf8(const char* note);
// Clear prefix (up to 5 bytes, apostrophes removed) + field cipher of the
// trimmed, clipped (128 bytes) and lower-cased text.
Utf8String TitleSearchKeyUtf8(const char* text, const char* key);
// TitleSearchKeyUtf8 of UrlHost(url).
Utf8String UrlSearchKeyUtf8(const char* url, const char* key);

}  // namespace quillo
