// Metadata records and comment attributes of a file kept by a storage
// provider: through the provider's own interfaces where its stream has them,
// otherwise as provider options.
#ifndef ORVEK_EXT_PROVIDER_RECORDS_H
#define ORVEK_EXT_PROVIDER_RECORDS_H

#include <cstdint>
#include <map>

#include "core/kt_file.h"

namespace orvek::ext {

// The options section of metadata records, and of comment attributes.
inline constexpr char kMetadataSection[] = "KTMetadata";
inline constexpr WCHAR kMetadataSectionWide[] = {'K', 'T', 'M', 'e', 't', 'a', 'd', 'a', 't', 'a', 0};
inline constexpr WCHAR kCommentSection[] = {'K', 'T', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};

// Record number `number` (1, 2, ...) as two options: "type<number>" holds
// (kind << 24) | size, "doc<number>" the bytes as a text. The text ends at
// the record's first zero byte and never goes beyond its size bytes. Bytes
// that are no text in the code page fail before either option is set; a
// refused text fails after the number was set, and the caller gives the
// next record the same number.
bool WriteMetadataOptions(YKTFile& file, uint32_t number, const uint8_t* bytes, uint32_t size, uint32_t kind);
// Hands the records stored as options to the callback, from number 1 on,
// until one is missing or the callback does not return exactly 1. Bytes of
// a record beyond its text reach the callback as zeros.
bool EnumMetadataOptions(YKTFile& file, KTMetadataCallback callback, void* userData);

// Fills the map from the names that ILoggingCommentAttributes lists and the
// texts stored as "KTComment" options, modified flags clear. Leaves the map
// alone when the provider has no such interface or answers out of shape.
void LoadCommentAttributes(IStream* stream, std::map<platform::WideString, CommentEntry>& attributes);
// Whether the stream keeps provider options, the only way a provider
// stores comment attributes.
bool TakesOptions(IStream* stream);
// Hands every modified attribute to the provider as a "KTComment" option;
// false when any of them was refused.
bool WriteCommentAttributes(IStream* stream, const std::map<platform::WideString, CommentEntry>& attributes);

}  // namespace orvek::ext

#endif
