// The stored field forms against vectors of an independent model
// (make_golden.py writes golden.txt; see that script).
#include "codec/Codec.h"
#include "codec/CodecSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quillo;

namespace {

using Record = std::vector<std::string>;

// Records of golden.txt by kind.
const std::map<std::string, std::vector<Record>>& Golden() {
  // Parsed once on first use and kept for the whole run. A missing file gives an empty map, and
  // then each Kind call reports a failure.
  static const std::map<std::string, std::vector<Record>> records = [] {
    std::map<std::string, std::vector<Record>> out;
    std::ifstream in(QUILLO_CODEC_GOLDEN_FILE);
    std::string line;
    while (std::getline(in, line)) {
      Record fields;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, '\t')) fields.push_back(field);
      // Lines with only a kind, or blank lines, are skipped.
      if (fields.size() > 1) {
        const std::string kind = fields.front();
        fields.erase(fields.begin());
        out[kind].push_back(fields);
      }
    }
    return out;
  }();
  return records;
}

// Checks that every record of the kind has the expected field count. An unknown kind adds a
// failure and returns the static empty list, so the caller's loop runs zero times.
const std::vector<Record>& Kind(const char* kind, size_t fields) {
  static const std::vector<Record> none;
  const auto it = Golden().find(kind);
  if (it == Golden().end()) {
    ADD_FAILURE() << "no " << kind << " records in " << QUILLO_CODEC_GOLDEN_FILE;
    return none;
  }
  for (const Record& r : it->second) EXPECT_EQ(r.size(), fields) << kind;
  return it->second;
}

// A lower-case hex field ("-" for empty) as bytes.
std::string Bytes(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  // Reads pairs of characters, so a trailing odd character is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

TEST(Golden, DeploymentSettingsAreFrozen) {
  // Changing any of these turns every existing notebook into garbage.
  EXPECT_STREQ(codec_settings::kEnvelopeSalt, "Pd]7+Rx:Nw&5@Zk)Yu>2Gs!Hq9;Jc%Bm8");
  EXPECT_STREQ(codec_settings::kEnvelopeRc4Key, "Wq%3=Lm^r}Tb;o<Ev$");
  EXPECT_STREQ(codec_settings::kFieldSalt, "Pd]7+Rx:Nw");
  EXPECT_EQ(WrapPassword(), "+[h#G&aEracRNE7HM*@!(Ah<0O.p#8sT=iatyOzp/:&D");
  EXPECT_STREQ(codec_settings::kWrapPasswordHead, "+[h#G&aEracRNE7H");
  EXPECT_STREQ(codec_settings::kDefaultDatabasePassword, "U&i#Oz&W5J,UXin");
  EXPECT_EQ(std::string(codec_settings::kDrbgPersonalisation).size(), 19u);
}

TEST(Golden, Envelopes) {
  // Each record holds the type, then the password, plain and sealed bytes in hex.
  for (const Record& r : Kind("envelope", 4)) {
    const int32_t type = std::stoi(r[0]);
    const std::string password = Bytes(r[1]);
    const std::string plain = Bytes(r[2]);
    const std::string sealed = Bytes(r[3]);
    // Plain length plus 20 covers up to 15 padding bytes and the 4-byte trailer.
    std::string out(plain.size() + 20, '\0');
    int32_t n = 0;
    ASSERT_TRUE(PasswordEnvelope(U8(plain), int32_t(plain.size()),
                                 reinterpret_cast<uint8_t*>(&out[0]), &n,
                                 password.c_str(), true, type));
    EXPECT_EQ(out.substr(0, size_t(n)), sealed) << "type " << type << " length " << plain.size();
    // The sealed form is opened back, checking the opposite direction against the same vector.
    std::string opened(sealed.size() + 16, '\0');
    ASSERT_TRUE(PasswordEnvelope(U8(sealed), int32_t(sealed.size()),
                                 reinterpret_cast<uint8_t*>(&opened[0]), &n,
                                 password.c_str(), false, type));
    EXPECT_EQ(opened.substr(0, size_t(n)), plain) << "type " << type;
  }
}

TEST(Golden, ContentForms) {
  for (const Record& r : Kind("content", 4)) {
    // The form field is stored verbatim, not as hex, and "1" marks the compressed case.
    const bool compress = r[0] == "1";
    const std::string key = Bytes(r[1]);
    const std::string text = Bytes(r[2]);
    const std::string& form = r[3];
    EXPECT_EQ(CryptContentUtf8(form.c_str(), key.c_str(), false, compress), text)
        << form;
    const Utf8String encoded = CryptContentUtf8(text.c_str(), key.c_str(), true, compress);
    if (!compress) {
      EXPECT_EQ(encoded, form);
    } else {
      // The zstd frame of this library may differ from the tool's in its
      // choices, so the compressed form is checked by opening it.
      EXPECT_EQ(CryptContentUtf8(encoded.c_str(), key.c_str(), false, true), text);
    }
  }
}

TEST(Golden, FieldCipher) {
  // Pins the one-byte key derived from each key before the field vectors use it.
  for (const Record& r : Kind("fieldkey", 2))
    EXPECT_EQ(int(FieldKeyByte(Bytes(r[0]).c_str())), std::stoi(r[1]));
  for (const Record& r : Kind("field", 3)) {
    const std::string key = Bytes(r[0]);
    const std::string text = Bytes(r[1]);
    // The expected cipher text is taken verbatim and checked in both directions.
    EXPECT_EQ(CryptFieldUtf8(text.c_str(), key.c_str(), true), r[2]);
    EXPECT_EQ(CryptFieldUtf8(r[2].c_str(), key.c_str(), false), text);
  }
}

TEST(Golden, SearchKeys) {
  for (const Record& r : Kind("titlekey", 3))
    EXPECT_EQ(TitleSearchKeyUtf8(Bytes(r[1]).c_str(), Bytes(r[0]).c_str()), Bytes(r[2]))
        << Bytes(r[1]);
  for (const Record& r : Kind("urlkey", 3))
    EXPECT_EQ(UrlSearchKeyUtf8(Bytes(r[1]).c_str(), Bytes(r[0]).c_str()), Bytes(r[2]))
        << Bytes(r[1]);
}

TEST(Golden, RecordDigestsAndIds) {
  for (const Record& r : Kind("md5", 4))
    EXPECT_EQ(RecordMd5Utf8(Bytes(r[0]).c_str(), Bytes(r[1]).c_str(), Bytes(r[2]).c_str()),
              r[3]);
  // The hex input is passed verbatim, so its case reaches RecordIdFromHex unchanged.
  for (const Record& r : Kind("recordid", 2)) EXPECT_EQ(RecordIdFromHex(r[0].c_str()), r[1]);
}

TEST(Golden, PasswordMasks) {
  for (const Record& r : Kind("mask", 2)) {
    const std::string password = Bytes(r[0]);
    EXPECT_EQ(CheckPasswordMaskUtf8(password.c_str(), r[1].c_str()), 1);
    // Appending one character must fail, so a mask does not accept near misses.
    EXPECT_EQ(CheckPasswordMaskUtf8((password + "x").c_str(), r[1].c_str()), 0);
  }
}

TEST(Golden, SessionKeyWrap) {
  // Each record maps a stored form to the key unwrapping must yield.
  for (const Record& r : Kind("wrap", 2)) EXPECT_EQ(UnwrapSessionKeyUtf8(r[0].c_str()), r[1]);
}
