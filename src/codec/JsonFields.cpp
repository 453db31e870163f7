// Readers of one named member of a JSON object.
#include "JsonFields.h"

#include "platform/core/Utf8Text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace quillo {

namespace {

// The first member named `name`, or nullptr.
const rapidjson::Value* FindFirst(const rapidjson::Value* object, const char* name) {
  if (!object || !name || !object->IsObject()) return nullptr;
  const size_t length = std::strlen(name);
  for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
    if (it->name.IsString() && it->name.GetStringLength() == length &&
        std::memcmp(it->name.GetString(), name, length) == 0)
      return &it->value;
  }
  return nullptr;
}

// The value's JSON text (numbers as written by RapidJSON).
std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The text of a JSON string. An escaped lone surrogate ("\udfff") reaches
// the string as its three-byte form, which UTF-8 has not; it comes back as
// that code unit, so that the text reads as the invalid UTF-16 it is instead
// of a replacement character that would be stored in its place.
QString StringText(const char* data, size_t length) {
  QString text;
  size_t from = 0;
  for (size_t i = 0; i + 2 < length; ++i) {
    const auto b0 = uint8_t(data[i]);
    const auto b1 = uint8_t(data[i + 1]);
    const auto b2 = uint8_t(data[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) continue;
    text += TextFromUtf8(data + from, qsizetype(i - from));
    text += QChar(char16_t(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
    i += 2;
    from = i + 1;
  }
  if (from == 0) return TextFromUtf8(data, qsizetype(length));
  text += TextFromUtf8(data + from, qsizetype(length - from));
  return text;
}

}  // namespace

QString GetJsonString(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* value = FindFirst(object, name);
  if (!value) return QString();
  if (value->IsString())
    return StringText(value->GetString(), value->GetStringLength());
  if (value->IsNumber() || value->IsBool()) return QString::fromStdString(JsonText(*value));
  return QString();
}

int32_t GetJsonInt(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* value = FindFirst(object, name);
  if (!value) return 0;
  if (value->IsInt()) return value->GetInt();
  std::string text = JsonText(*value);
  if (text.size() > 64) text = text.substr(0, 64) + "...";
  throw JsonConvertError("'" + text + "' is not a valid integer value");
}

const rapidjson::Value* GetJsonArray(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* value = FindFirst(object, name);
  return value && value->IsArray() ? value : nullptr;
}

const rapidjson::Value* GetJsonObject(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* value = FindFirst(object, name);
  return value && value->IsObject() ? value : nullptr;
}

}  // namespace quillo
