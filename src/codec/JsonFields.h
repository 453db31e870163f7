// Readers of one named member of a JSON object (RapidJSON DOM).
//
// The member is the first one, in document order, whose name equals `name`
// exactly. A null object or name, an object argument that is not a JSON
// object, or an absent member give "", 0 or nullptr. Stateless.
#pragma once

#include <QByteArray>
#include <QString>

#include <rapidjson/document.h>

#include <cstdint>
#include <stdexcept>

namespace quillo {

// Raised by GetJsonInt when the member is present but is not a JSON integer
// literal within the 32-bit signed range (a quoted number, a fraction, an
// exponent, true/false/null, an array or an object). Callers on a worker
// thread or under a UI handler catch it at that boundary.
class JsonConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A string member without its quotes; a number as its text; true/false as
// "true"/"false"; "" for null, arrays and objects.
QString GetJsonString(const rapidjson::Value* object, const char* name);
// A JSON integer member; 0 when absent; JsonConvertError otherwise.
int32_t GetJsonInt(const rapidjson::Value* object, const char* name);
// The member's value when it is an array, else nullptr. It belongs to the
// document it was read from.
const rapidjson::Value* GetJsonArray(const rapidjson::Value* object,
                                     const char* name);
// The member's value when it is an object, else nullptr.
const rapidjson::Value* GetJsonObject(const rapidjson::Value* object,
                                      const char* name);

// Writes the member name with text as its string value (UTF-8) through a
// RapidJSON writer.
template <typename Writer>
void WriteJsonText(Writer& writer, const char* name, const QString& text) {
  writer.Key(name);
  const QByteArray utf8 = text.toUtf8();
  writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

}  // namespace quillo
