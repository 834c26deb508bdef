/*
 * Wraps the library's C calls for metadata, comment attributes and seeking in vectors, UTF-8
 * strings and ToolError. Reading gives empty results when a getter fails, while a refused write
 * throws. Texts cross the border as UTF-16 in both directions.
 */
#include "extras.h"

#include "errors.h"
#include "utf16.h"

namespace orvek::cli {
namespace {

// Called by KTEnumMetadata with the vector of ReadMetadata as userData; the bytes are copied, so
// the records do not depend on data afterwards.
int KTCALLBACK CollectRecord(const void* data, DWORD size, BYTE kind, void* userData) {
    auto* records = static_cast<std::vector<MetadataRecord>*>(userData);
    const auto* bytes = static_cast<const uint8_t*>(data);
    records->push_back({kind, std::vector<uint8_t>(bytes, bytes + size)});
    return 1;
}

// A text of the wide getters: asked once for its size, then fetched.
template <typename Get>
std::string WideText(Get get) {
    // The first call passes a size of 0 and learns the bytes needed, terminator included. For "ab"
    // that is 6 bytes, so 3 units are fetched and 2 converted.
    DWORD bytes = 0;
    uint16_t probe = 0;
    get(reinterpret_cast<LPWSTR>(&probe), &bytes);
    if (bytes < sizeof(uint16_t)) return "";
    std::vector<uint16_t> units(bytes / sizeof(uint16_t));
    if (!get(reinterpret_cast<LPWSTR>(units.data()), &bytes)) return "";
    return Utf16ToUtf8(units.data(), units.size() - 1);
}

}  // namespace

std::vector<MetadataRecord> ReadMetadata(LogFile& file) {
    std::vector<MetadataRecord> records;
    KTEnumMetadata(file.Handle(), CollectRecord, &records);
    return records;
}

void WriteMetadata(LogFile& file, const std::vector<uint8_t>& bytes, uint8_t kind) {
    if (!KTWriteMetadata(file.Handle(), bytes.data(), static_cast<DWORD>(bytes.size()), kind))
        throw ToolError("cannot write a metadata record to " + file.Path());
}

std::vector<CommentAttribute> ReadComments(LogFile& file) {
    std::vector<CommentAttribute> attributes;
    DWORD count = 0;
    // A failing count gives an empty list, the same as a file without attributes.
    if (!KTGetNumCommentAttributes(file.Handle(), &count)) return attributes;
    for (DWORD i = 0; i < count; ++i) {
        std::string name = WideText([&](LPWSTR buffer, DWORD* bytes) {
            return KTGetCommentAttributeName(file.Handle(), i, buffer, bytes);
        });
        // Names are fetched by index but values by name, so the name goes back to UTF-16 for the
        // second getter.
        std::vector<uint16_t> wideName = Utf8ToUtf16(name);
        std::string value = WideText([&](LPWSTR buffer, DWORD* bytes) {
            return KTGetCommentAttributeString(file.Handle(), reinterpret_cast<LPCWSTR>(wideName.data()), buffer,
                                               bytes);
        });
        attributes.push_back({name, value});
    }
    return attributes;
}

bool SeekTime(LogFile& file, uint64_t nanos) {
    return KTSeekTime(file.Handle(), nanos, nullptr, nullptr, 0) != 0;
}

void WriteComment(LogFile& file, const CommentAttribute& attribute) {
    std::vector<uint16_t> name = Utf8ToUtf16(attribute.name);
    std::vector<uint16_t> value = Utf8ToUtf16(attribute.value);
    if (!KTSetCommentAttributeString(file.Handle(), reinterpret_cast<LPCWSTR>(name.data()),
                                     reinterpret_cast<LPCWSTR>(value.data())))
        throw ToolError("cannot set the comment attribute " + attribute.name + " of " + file.Path());
}

}  // namespace orvek::cli
