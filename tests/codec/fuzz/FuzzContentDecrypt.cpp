// The content-codec decrypt of any text (first byte: the compress flag)
// gives a text or the empty text, without a crash or a leak; the UTF-16
// adapter, which opens a form by a road of its own, gives what the engine's
// result decodes to.
#include "codec/Codec.h"
#include "codec/CodecAdapters.h"
#include "FuzzInput.h"
#include "platform/core/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  static const char kKey[] = "fuzz-session-key-0123456789abcdefghijklmnop";
  if (size == 0) return 0;
  const bool compress = (data[0] & 1) != 0;
  const std::string text = Text(data + 1, size - 1);
  const quillo::Utf8String plain =
      quillo::CryptContentUtf8(text.c_str(), kKey, false, compress);
  Require(plain.find('\0') == quillo::Utf8String::npos);
  const QString form = QString::fromLatin1(text.c_str());
  const quillo::Utf8String latin1 = form.toUtf8().toStdString();
  Require(quillo::CryptContent(form, QString::fromLatin1(kKey), false, compress) ==
          quillo::TextFromUtf8(quillo::CryptContentUtf8(latin1.c_str(), kKey, false, compress).c_str()));
  return 0;
}
