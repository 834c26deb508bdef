// A small writer of JSON documents with the tool's stable field names:
// objects and arrays are opened and closed in order; commas and string
// escapes are the writer's business.
#ifndef ORVEK_CLI_JSON_H
#define ORVEK_CLI_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvek::cli {

class JsonWriter {
public:
    JsonWriter& BeginObject(const char* key = nullptr);
    JsonWriter& EndObject();
    JsonWriter& BeginArray(const char* key = nullptr);
    JsonWriter& EndArray();

    JsonWriter& Field(const char* key, const std::string& value);
    JsonWriter& Field(const char* key, const char* value) { return Field(key, std::string(value)); }
    JsonWriter& Field(const char* key, uint64_t value);
    JsonWriter& Field(const char* key, double value);
    JsonWriter& Field(const char* key, bool value);
    JsonWriter& Null(const char* key);
    // null when empty.
    JsonWriter& Field(const char* key, const std::optional<uint64_t>& value);

    // Array elements.
    JsonWriter& Value(const std::string& value) { return Field(nullptr, value); }

    const std::string& Text() const { return m_text; }

private:
    void Key(const char* key);

    std::string m_text;
    std::vector<bool> m_first;  // per open level: nothing written in it yet
};

std::string JsonString(const std::string& value);

}  // namespace orvek::cli

#endif
