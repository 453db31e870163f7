// Prints the content codec and MarkdownToHtml beside the bare library calls
// they are built on, measured in the same run on the same bytes.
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

using namespace quillo;

namespace {

double g_seconds = 0.3;
volatile size_t g_sink = 0;

// Time per call in microseconds over one round of about `seconds`.
template <typename F>
double Round(F& f, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  long calls = 0;
  double elapsed = 0;
  do {
    f();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return elapsed * 1e6 / double(calls);
}

struct Pair {
  double ours;
  double bare;
};

// Best time per call of each of two operations, measured in alternating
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

// The bare calls: zstd level 1, then AES-256-CBC of the padded frame.
std::vector<uint8_t> BareEncode(const std::string& text, const uint8_t key[32]) {
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size() + 1));
  const size_t n = ZSTD_compress(frame.data(), frame.size(), text.c_str(), text.size() + 1, 1);
  const size_t padded = (n + 15) / 16 * 16;
  std::vector<uint8_t> out(padded, 0);
  std::memcpy(out.data(), frame.data(), n);
  uint8_t iv[16] = {};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key, 256);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded, iv, out.data(), out.data());
  mbedtls_aes_free(&aes);
  out.resize(n);  // keep the frame length for the decode side
  return out;
}

size_t BareDecode(const std::vector<uint8_t>& sealed, size_t frameLength, const uint8_t key[32],
                  size_t contentSize) {
  const size_t padded = (frameLength + 15) / 16 * 16;
  std::vector<uint8_t> plain(padded);
  uint8_t iv[16] = {};
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_dec(&aes, key, 256);
  mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, padded, iv, sealed.data(), plain.data());
  mbedtls_aes_free(&aes);
  std::vector<uint8_t> content(contentSize);
  return ZSTD_decompress(content.data(), content.size(), plain.data(), frameLength);
}

void Row(const char* name, double ours, double bare, double target) {
  std::printf("%-36s %12.1f us %12.1f us %8.2f   (target <= %.2f)\n", name, ours, bare,
              ours / bare, target);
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

  std::printf("%-36s %15s %15s %8s\n", "figure", "ours", "bare calls", "ratio");
  for (size_t size : {size_t(4096), size_t(1) << 20}) {
    const std::string note = MakeNote(size);
    const Utf8String form = CryptContentUtf8(note.c_str(), key, true, true);
    if (CryptContentUtf8(form.c_str(), key, false, true) != note) {
      std::fprintf(stderr, "content codec round trip failed\n");
      return 1;
    }
    // The bare decode opens what the bare encode sealed.
    std::vector<uint8_t> frame(ZSTD_compressBound(note.size() + 1));
    const size_t frameLength =
        ZSTD_compress(frame.data(), frame.size(), note.c_str(), note.size() + 1, 1);
    std::vector<uint8_t> sealed((frameLength + 15) / 16 * 16, 0);
    std::memcpy(sealed.data(), frame.data(), frameLength);
    {
      uint8_t iv[16] = {};
      mbedtls_aes_context aes;
      mbedtls_aes_init(&aes);
      mbedtls_aes_setkey_enc(&aes, aesKey, 256);
      mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, sealed.size(), iv, sealed.data(),
                            sealed.data());
      mbedtls_aes_free(&aes);
    }

    const std::string label = size == 4096 ? "4 KiB" : "1 MiB";
    auto bareEncode = [&] { g_sink += BareEncode(note, aesKey).size(); };
    auto bareDecode = [&] { g_sink += BareDecode(sealed, frameLength, aesKey, note.size() + 1); };
    const Pair enc = Compare([&] { g_sink += CryptContentUtf8(note.c_str(), key, true, true).size(); },
                             bareEncode);
    Row(("CryptContentUtf8 encode " + label).c_str(), enc.ours, enc.bare, 1.3);
    const Pair dec = Compare([&] { g_sink += CryptContentUtf8(form.c_str(), key, false, true).size(); },
                             bareDecode);
    Row(("CryptContentUtf8 decode " + label).c_str(), dec.ours, dec.bare, 1.3);

    const QString qnote = QString::fromStdString(note);
    const QString qform = QString::fromStdString(form);
    const QString qkey = QString::fromLatin1(key);
    const Pair encQ = Compare([&] { g_sink += size_t(CryptContent(qnote, qkey, true, true).size()); },
                              bareEncode);
    Row(("CryptContent (QString) encode " + label).c_str(), encQ.ours, encQ.bare, 1.3);
    const Pair decQ = Compare([&] { g_sink += size_t(CryptContent(qform, qkey, false, true).size()); },
                              bareDecode);
    Row(("CryptContent (QString) decode " + label).c_str(), decQ.ours, decQ.bare, 1.3);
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
    const QString qnote = QString::fromStdString(note);
    const Pair mdQ = Compare([&] { g_sink += size_t(MarkdownToHtml(qnote).size()); }, bare);
    Row(("MarkdownToHtml (QString) " + label).c_str(), mdQ.ours, mdQ.bare, 1.1);
  }
  return 0;
}
