/*
 * Turns a name and a value into one byte text and back: composing appends two zero-terminated runs
 * of units, and parsing takes them off in the same order.
 */
#include "meta/comment_text.h"

#include "io/little_endian.h"

namespace orvek::meta {
namespace {

// The units must hold no zero of their own, since parsing would end the text there.
void AppendUnits(std::vector<uint8_t>& text, const platform::WideString& units) {
    for (WCHAR unit : units) {
        text.push_back(static_cast<uint8_t>(unit));
        text.push_back(static_cast<uint8_t>(static_cast<uint16_t>(unit) >> 8));
    }
    text.push_back(0);
    text.push_back(0);
}

// The units from `from` up to the next zero unit; false when the text ends
// first. next is the unit behind that zero.
bool TakeUnits(const uint8_t* text, uint32_t units, uint32_t from, platform::WideString& out, uint32_t& next) {
    out.clear();
    for (uint32_t i = from; i < units; ++i) {
        uint16_t unit = le::Get16(text + 2 * static_cast<size_t>(i));
        if (unit == 0) {
            next = i + 1;
            return true;
        }
        out.push_back(static_cast<WCHAR>(unit));
    }
    return false;
}

}  // namespace

std::vector<uint8_t> ComposeCommentText(const platform::WideString& name, const platform::WideString& value) {
    std::vector<uint8_t> text;
    // The 2 counts both terminators: name "ab" with value "c" takes 2 * (2 + 1 + 2) = 10 bytes.
    text.reserve(2 * (name.size() + value.size() + 2));
    AppendUnits(text, name);
    AppendUnits(text, value);
    return text;
}

bool ParseCommentText(const uint8_t* text, uint32_t length, platform::WideString& name,
                      platform::WideString& value) {
    if (length % 2 != 0 || (length != 0 && text == nullptr)) return false;
    const uint32_t units = length / 2;
    uint32_t next = 0;
    // The name goes first because it sets next, where the value starts. Units behind the second
    // zero are ignored; on false the outputs may hold partial text.
    return TakeUnits(text, units, 0, name, next) && TakeUnits(text, units, next, value, next);
}

}  // namespace orvek::meta
