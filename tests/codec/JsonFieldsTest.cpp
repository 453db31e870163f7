// The four JSON field readers.
#include "codec/JsonFields.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace quillo;

namespace {

rapidjson::Document Parse(const char* json) {
  rapidjson::Document doc;
  doc.Parse(json);
  EXPECT_FALSE(doc.HasParseError()) << json;
  return doc;
}

}  // namespace

// A missing member reads as 0 without error, but a present value throws JsonConvertError unless it
// is an integer that fits int32. That rules out 2.0 and 1e3, which are whole numbers written in
// float form, and 2147483648, which is one past INT32_MAX. With a duplicated name only the first
// member is read, so "x" before 1 throws.
TEST(JsonFields, GetJsonInt) {
  struct Case {
    const char* json;
    // Selects the expectation: when true, value is ignored and only the throw is checked.
    bool throws;
    int32_t value;
  } cases[] = {
      {R"({"v":5})", false, 5},
      {R"({"v":-7})", false, -7},
      {R"({"v":0})", false, 0},
      {R"({"v":2147483647})", false, INT32_MAX},
      {R"({"v":-2147483648})", false, INT32_MIN},
      {R"({"x":5})", false, 0},  // missing
      {R"({"v":"5"})", true, 0},
      {R"({"v":1.5})", true, 0},
      {R"({"v":2.0})", true, 0},
      {R"({"v":1e3})", true, 0},
      {R"({"v":2147483648})", true, 0},
      {R"({"v":-2147483649})", true, 0},
      {R"({"v":true})", true, 0},
      {R"({"v":null})", true, 0},
      {R"({"v":[1]})", true, 0},
      {R"({"v":{"a":1}})", true, 0},
      {R"({"v":1,"v":"x"})", false, 1},  // the first of two wins
      {R"({"v":"x","v":1})", true, 0},
      {R"({"V":5})", false, 0},          // names match case-sensitively
  };
  // Each case is parsed separately, so a broken row fails alone and the row's text is printed with
  // it.
  for (const auto& c : cases) {
    const rapidjson::Document doc = Parse(c.json);
    if (c.throws) {
      EXPECT_THROW(GetJsonInt(&doc, "v"), JsonConvertError) << c.json;
    } else {
      EXPECT_EQ(GetJsonInt(&doc, "v"), c.value) << c.json;
    }
  }
  const rapidjson::Document doc = Parse(R"({"v":5})");
  // A null container or a null name gives 0 rather than an exception.
  EXPECT_EQ(GetJsonInt(nullptr, "v"), 0);
  EXPECT_EQ(GetJsonInt(&doc, nullptr), 0);
  // The error is a std::runtime_error carrying the offending text.
  const rapidjson::Document quoted = Parse(R"({"v":"5"})");
  // Catching std::runtime_error checks that JsonConvertError derives from it, and ADD_FAILURE
  // catches the case where nothing is thrown. The message must hold the value's JSON text, quotes
  // included.
  try {
    GetJsonInt(&quoted, "v");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"5\""), std::string::npos) << e.what();
  }
}

// Strings come back with JSON escapes decoded. Numbers and booleans become their JSON text (42,
// -1.5, true). Null, arrays, objects, an empty string and a missing member all compare equal to an
// empty QString. Of duplicates, the first wins.
TEST(JsonFields, GetJsonString) {
  struct Case {
    const char* json;
    QString value;
  } cases[] = {
      {R"({"v":"text"})", QStringLiteral("text")},
      {R"({"v":"\u00fc\u7b14 \"q\""})", QStringLiteral("ü笔 \"q\"")},
      {R"({"v":""})", QString()},
      {R"({"v":42})", QStringLiteral("42")},
      {R"({"v":-1.5})", QStringLiteral("-1.5")},
      {R"({"v":true})", QStringLiteral("true")},
      {R"({"v":null})", QString()},
      {R"({"v":[1,2]})", QString()},
      {R"({"v":{"a":"b"}})", QString()},
      {R"({"x":"text"})", QString()},
      {R"({"v":"first","v":"second"})", QStringLiteral("first")},
  };
  for (const auto& c : cases) {
    const rapidjson::Document doc = Parse(c.json);
    EXPECT_EQ(GetJsonString(&doc, "v"), c.value) << c.json;
  }
  // A string with a NUL inside keeps it (JSON strings may hold one).
  const rapidjson::Document nul = Parse(R"({"v":"a\u0000b"})");
  // A size of 3 (a, NUL, b) shows the reader uses the string's stored length and does not stop at
  // the embedded NUL.
  EXPECT_EQ(GetJsonString(&nul, "v").size(), 3);
  EXPECT_EQ(GetJsonString(nullptr, "v"), QString());
}

TEST(JsonFields, ArraysAndObjects) {
  // One document holds every kind of value, plus a duplicated "a2" whose first member is an array
  // and whose second is an object.
  const rapidjson::Document doc = Parse(
      R"({"a":[1,2],"o":{"k":"v"},"s":"x","n":null,"a2":[3],"a2":{"z":1}})");
  const rapidjson::Value* a = GetJsonArray(&doc, "a");
  // ASSERT stops the test here, so the later dereference never touches a null pointer.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Size(), 2u);
  const rapidjson::Value* o = GetJsonObject(&doc, "o");
  ASSERT_NE(o, nullptr);
  // The returned object pointer works as a container for the other readers.
  EXPECT_EQ(GetJsonString(o, "k"), QStringLiteral("v"));
  // Another kind of value, null or absent: no value.
  EXPECT_EQ(GetJsonArray(&doc, "o"), nullptr);
  EXPECT_EQ(GetJsonObject(&doc, "a"), nullptr);
  EXPECT_EQ(GetJsonObject(&doc, "s"), nullptr);
  EXPECT_EQ(GetJsonObject(&doc, "n"), nullptr);
  EXPECT_EQ(GetJsonArray(&doc, "missing"), nullptr);
  EXPECT_EQ(GetJsonArray(nullptr, "a"), nullptr);
  // The first member of a name decides, even when it is of another kind.
  EXPECT_NE(GetJsonArray(&doc, "a2"), nullptr);
  EXPECT_EQ(GetJsonObject(&doc, "a2"), nullptr);
}

// Every reader returns its neutral result (empty, 0 or null) when the container is a string,
// number, null or array; GetJsonInt does not throw in this case.
TEST(JsonFields, ArgumentThatIsNoObject) {
  const rapidjson::Document doc = Parse(R"([{"v":1},"v",5,null])");
  for (const rapidjson::Value& element : doc.GetArray()) {
    // The object element is checked below through doc[0].
    if (element.IsObject()) continue;
    EXPECT_EQ(GetJsonString(&element, "v"), QString());
    EXPECT_EQ(GetJsonInt(&element, "v"), 0);
    EXPECT_EQ(GetJsonArray(&element, "v"), nullptr);
    EXPECT_EQ(GetJsonObject(&element, "v"), nullptr);
  }
  // The root is an array, so the "v" inside its first element is not found from the root.
  EXPECT_EQ(GetJsonInt(&doc, "v"), 0);
  EXPECT_EQ(GetJsonInt(&doc[0], "v"), 1);
}
