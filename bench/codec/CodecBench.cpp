// Prints the content codec and MarkdownToHtml beside the bare library calls
// they are built on, measured in the same run on the same bytes; the UTF-16
// entry points beside the same calls with Qt's conversions at both ends, so
// that each pair takes the same input and gives the same result.
//
//   bench_codec [seconds per figure, default 0.3]
#include "codec/Codec.h"
#include "codec/CodecAdapters.h"
#include "codec/Markdown.h"

#include <md4c-html.h>
#include <mbedtls/aes.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

using namespace quillo;

namespace {

double g_seconds = 0.3;
volatile size_t g_sink = 0;

// CPU seconds of the calling thread, the kernel's share (page faults
// included) with it: the figure a machine shared with other work still
// gives, where the time on the clock also counts the waits for a CPU.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time per call in microseconds over one round of about `seconds`.
template <typename F>
double Round(F& f, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  long calls = 0;
  double elapsed = 0;
  do {
    f();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return (ThreadCpuSeconds() - cpuStart) * 1e6 / double(calls);
}

struct Pair {
  double ours;
  double bare;
};

// Best CPU time per call of each of two operations, measured in alternating
// rounds so that both see the same machine load.
template <typename A, typename B>
Pair Compare(A&& ours, B&& bare) {
  ours();
  bare();
  Pair best{1e30, 1e30};
  for (int round = 0; round < 10; ++round) {
    best.ours = std::min(best.ours, Round(ours, g_seconds / 10));
    best.bare = std::min(best.bare, Round(bare, g_seconds / 10));
  }
  return best;
}

// A note of roughly `size` bytes of Markdown-like text.
std::string MakeNote(size_t size) {
  static const char* words[] = {"note", "password", "meeting", "Thursday", "list",
                                "the", "a", "of", "server", "**bold**", "`code`",
                                "sync", "notebook", "title", "über", "笔记", "link"};
  std::string out = "# Weekly notes\n\n";
  unsigned state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) % 100;
    if (r < 3) out += "\n\n- ";
    else if (r < 5) out += "\n\n## Section\n\n";
    else if (r < 6) out += "\n\n> quoted ";
    out += words[(state >> 8) % (sizeof words / sizeof *words)];
    out += ' ';
  }
  out.resize(size);
  // Do not end inside a multi-byte character.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

// The bare calls: zstd level 1 of the text with its NUL, AES-256-CBC of the
// zero-padded frame, and the base64url text of it (the codec's own
// primitive, as no library has that alphabet), the same work and the same
// form as the content codec's; its key derivation (two MD5 and an RC4 of
// 16 bytes) and envelope trailer are ours alone.
std::string BareEncode(const char* text, size_t size, const uint8_t key[32]) {
  std::vector<uint8_t> frame(ZSTD_compressBound(size + 1));
  const size_t n = ZSTD_compress(frame.data(), frame.size(), text, size + 1, 1);
  const size_t padded = (n + 15) / 16 * 16;
  frame.resize(padded);
  std::memset(frame.data() + n, 0, padded - n);
  uint8_t iv[16] = {};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key, 256);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded, iv, frame.data(), frame.data());
  mbedtls_aes_free(&aes);
  return Base64UrlEncode(frame.data(), int32_t(padded));
}

// Back from the base64url text to the text up to its NUL.
std::vector<uint8_t> BareDecode(const char* form, const uint8_t key[32]) {
  const ByteArray sealed = Base64UrlDecode(form);
  std::vector<uint8_t> plain(sealed.size());
  uint8_t iv[16] = {};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_dec(&aes, key, 256);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, sealed.size(), iv, sealed.data(), plain.data());
  mbedtls_aes_free(&aes);
  // The padding's zero bytes follow the frame; zstd reads one frame.
  const size_t frameLength = ZSTD_findFrameCompressedSize(plain.data(), plain.size());
  std::vector<uint8_t> content(ZSTD_getFrameContentSize(plain.data(), frameLength));
  const size_t n = ZSTD_decompress(content.data(), content.size(), plain.data(), frameLength);
  content.resize(ZSTD_isError(n) ? 0 : std::strlen(reinterpret_cast<const char*>(content.data())));
  return content;
}

// The same with UTF-16 on both ends, as the window has them: the text to
// UTF-8 and the form to UTF-16, or the form to bytes and the text back to
// UTF-16, each by Qt's own conversion.
QString BareEncodeText(const QString& text, const uint8_t key[32]) {
  const QByteArray bytes = text.toUtf8();
  return QString::fromLatin1(BareEncode(bytes.constData(), size_t(bytes.size()), key));
}

QString BareDecodeText(const QString& form, const uint8_t key[32]) {
  const std::vector<uint8_t> content = BareDecode(form.toLatin1().constData(), key);
  return QString::fromUtf8(reinterpret_cast<const char*>(content.data()), qsizetype(content.size()));
}

void Row(const char* name, double ours, double bare, double target) {
  std::printf("%-36s %12.1f us %12.1f us %8.2f   (target <= %.2f)\n", name, ours, bare,
              ours / bare, target);
}

// A UTF-16 figure beside the bare UTF-8 calls alone, which leave out both
// conversions: what the conversions add.
void Share(double ours, double bareUtf8) {
  std::printf("%-36s %15s %12.1f us %8.2f   (the bare UTF-8 calls alone)\n", "", "", bareUtf8,
              ours / bareUtf8);
}

void AppendHtml(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::max(0.05, std::atof(argv[1]));
  const char* key = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
  uint8_t aesKey[32];
  for (int i = 0; i < 32; ++i) aesKey[i] = uint8_t(i * 13 + 7);

  std::printf("CPU time per call, the best of alternating rounds\n");
  std::printf("%-36s %15s %15s %8s\n", "figure", "ours", "bare calls", "ratio");
  for (size_t size : {size_t(4096), size_t(1) << 20}) {
    const std::string note = MakeNote(size);
    const Utf8String form = CryptContentUtf8(note.c_str(), key, true, true);
    const std::string bareForm = BareEncode(note.c_str(), note.size(), aesKey);
    const std::vector<uint8_t> bareOpened = BareDecode(bareForm.c_str(), aesKey);
    if (CryptContentUtf8(form.c_str(), key, false, true) != note ||
        std::string(bareOpened.begin(), bareOpened.end()) != note) {
      std::fprintf(stderr, "content codec round trip failed\n");
      return 1;
    }
    const QString qnote = QString::fromStdString(note);
    const QString qform = QString::fromStdString(form);
    const QString qBareForm = QString::fromStdString(bareForm);
    const QString qkey = QString::fromLatin1(key);
    if (CryptContent(qform, qkey, false, true) != qnote || BareDecodeText(qBareForm, aesKey) != qnote ||
        CryptContent(CryptContent(qnote, qkey, true, true), qkey, false, true) != qnote) {
      std::fprintf(stderr, "content codec round trip of the text failed\n");
      return 1;
    }

    const std::string label = size == 4096 ? "4 KiB" : "1 MiB";
    const Pair enc = Compare([&] { g_sink += CryptContentUtf8(note.c_str(), key, true, true).size(); },
                             [&] { g_sink += BareEncode(note.c_str(), note.size(), aesKey).size(); });
    Row(("CryptContentUtf8 encode " + label).c_str(), enc.ours, enc.bare, 1.3);
    const Pair dec = Compare([&] { g_sink += CryptContentUtf8(form.c_str(), key, false, true).size(); },
                             [&] { g_sink += BareDecode(bareForm.c_str(), aesKey).size(); });
    Row(("CryptContentUtf8 decode " + label).c_str(), dec.ours, dec.bare, 1.3);

    const Pair encQ = Compare([&] { g_sink += size_t(CryptContent(qnote, qkey, true, true).size()); },
                              [&] { g_sink += size_t(BareEncodeText(qnote, aesKey).size()); });
    Row(("CryptContent (QString) encode " + label).c_str(), encQ.ours, encQ.bare, 1.3);
    Share(encQ.ours, enc.bare);
    const Pair decQ = Compare([&] { g_sink += size_t(CryptContent(qform, qkey, false, true).size()); },
                              [&] { g_sink += size_t(BareDecodeText(qBareForm, aesKey).size()); });
    Row(("CryptContent (QString) decode " + label).c_str(), decQ.ours, decQ.bare, 1.3);
    Share(decQ.ours, dec.bare);
  }

  for (size_t size : {size_t(4096), size_t(1) << 20}) {
    const std::string note = MakeNote(size);
    const std::string label = size == 4096 ? "4 KiB" : "1 MiB";
    auto bare = [&] {
      std::string html;
      md_html(note.data(), MD_SIZE(note.size()), &AppendHtml, &html, MD_FLAG_PERMISSIVEATXHEADERS, 0);
      g_sink += html.size();
    };
    const Pair md = Compare([&] { g_sink += MarkdownToHtmlUtf8(note.c_str()).size(); }, bare);
    Row(("MarkdownToHtmlUtf8 " + label).c_str(), md.ours, md.bare, 1.1);
    // The bare calls with UTF-16 on both ends: Qt's conversion to UTF-8,
    // md4c, and Qt's conversion of the HTML back.
    const QString qnote = QString::fromStdString(note);
    auto bareText = [&] {
      const QByteArray bytes = qnote.toUtf8();
      std::string html;
      md_html(bytes.constData(), MD_SIZE(bytes.size()), &AppendHtml, &html, MD_FLAG_PERMISSIVEATXHEADERS, 0);
      return QString::fromUtf8(html.data(), qsizetype(html.size()));
    };
    if (MarkdownToHtml(qnote) != bareText()) {
      std::fprintf(stderr, "MarkdownToHtml differs from md4c\n");
      return 1;
    }
    const Pair mdQ = Compare([&] { g_sink += size_t(MarkdownToHtml(qnote).size()); },
                             [&] { g_sink += size_t(bareText().size()); });
    Row(("MarkdownToHtml (QString) " + label).c_str(), mdQ.ours, mdQ.bare, 1.3);
    Share(mdQ.ours, md.bare);
  }
  return 0;
}
