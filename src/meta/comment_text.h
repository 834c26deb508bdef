// The text of a comment attribute object: the name's UTF-16 code units, a
// zero unit, the value's units and a second zero unit, little-endian.
#ifndef ORVEK_META_COMMENT_TEXT_H
#define ORVEK_META_COMMENT_TEXT_H

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace orvek::meta {

// The stored text of one attribute; 2 * (name + 1 + value + 1) bytes.
std::vector<uint8_t> ComposeCommentText(const platform::WideString& name, const platform::WideString& value);

// Splits a stored text into name and value, reading nothing beyond its
// length bytes. False for a text that is not one: an odd length, or fewer
// than two zero units.
bool ParseCommentText(const uint8_t* text, uint32_t length, platform::WideString& name,
                      platform::WideString& value);

}  // namespace orvek::meta

#endif
