// UTF-16 texts of the library (comment attributes, type 118 members) as the
// UTF-8 the tool prints and takes.
#ifndef ORVEK_CLI_UTF16_H
#define ORVEK_CLI_UTF16_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvek::cli {

// Units in host order; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);
// Ends with one zero unit, ready for the wide exports.
std::vector<uint16_t> Utf8ToUtf16(const std::string& text);

}  // namespace orvek::cli

#endif
