// Readers of one named member of a JSON object.
#include "JsonFields.h"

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

}  // namespace

QString GetJsonString(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* value = FindFirst(object, name);
  if (!value) return QString();
  if (value->IsString())
    return QString::fromUtf8(value->GetString(), qsizetype(value->GetStringLength()));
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
