/*
 * Builds JSON text front to back by appending to m_text. m_first holds a flag for each open object
 * or array, true until its first member is written, and Key reads it to place the commas. The
 * Begin calls push a flag and the End calls pop it, so they have to be paired and nested properly.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace orvek::cli {

std::string JsonString(const std::string& value) {
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // c is unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for control
            // characters and pass through unchanged.
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonWriter::Key(const char* key) {
    // The flag belongs to the enclosing object or array, which is why the Begin calls run Key
    // before they push their own. At the top level there is none, and no comma.
    if (!m_first.empty()) {
        if (!m_first.back()) m_text += ',';
        m_first.back() = false;
    }
    // Array elements pass a null key and get only the comma.
    if (key != nullptr) m_text += JsonString(key) + ':';
}

JsonWriter& JsonWriter::BeginObject(const char* key) {
    Key(key);
    m_text += '{';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    m_text += '}';
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray(const char* key) {
    Key(key);
    m_text += '[';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    m_text += ']';
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Field(const char* key, const std::string& value) {
    Key(key);
    m_text += JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Field(const char* key, uint64_t value) {
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Field(const char* key, double value) {
    Key(key);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        m_text += "null";
        return *this;
    }
    char number[40];
    // Keeps nine significant digits, so 1234567890.5 is written as 1.23456789e+09.
    std::snprintf(number, sizeof number, "%.9g", value);
    m_text += number;
    return *this;
}

JsonWriter& JsonWriter::Field(const char* key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null(const char* key) {
    Key(key);
    m_text += "null";
    return *this;
}

JsonWriter& JsonWriter::Field(const char* key, const std::optional<uint64_t>& value) {
    // The dereference selects the uint64_t overload; passing value itself would call this function
    // again.
    return value ? Field(key, *value) : Null(key);
}

}  // namespace orvek::cli
