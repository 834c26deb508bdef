/*
 * Builds byte images of type-65 records and of files around them, and reads objects back through
 * YKTFile. StoredChunk packs its kind and count into one field and leaves the layout to
 * StoredRecord; FileWithCommentRegion wraps finished payloads in containers behind a statistics
 * block. ReadAllTypes repeats ReadNext until it returns no bytes, so both move the file's reading
 * position on.
 */
#include "meta/meta_files.h"

#include <algorithm>
#include <cstring>

#include "objects/type_table.h"

namespace orvek::test {

Bytes StoredRecord(uint32_t recordKind, uint32_t info, const Bytes& text, int64_t lengthField) {
    Bytes record = GenericObject(65, static_cast<uint32_t>(48 + text.size()));
    record.resize(48);
    Put32(record, 32, recordKind);
    Put32(record, 36, info);
    Put32(record, 40, lengthField < 0 ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(lengthField));
    Put32(record, 44, 0);
    record.insert(record.end(), text.begin(), text.end());
    // Size mod 4 zeros, not a fill-up to a multiple of 4: 905 bytes of text get 1, 6 bytes get 2.
    // The object size passed above leaves them out.
    record.resize(record.size() + text.size() % 4, 0);
    return record;
}

Bytes StoredChunk(uint8_t kind, uint32_t remaining, const Bytes& data) {
    // remaining has to stay below 2^24 or it spills into the kind: 0x5A with 5000 gives
    // 0x5A001388.
    return StoredRecord(2, (static_cast<uint32_t>(kind) << 24) | remaining, data);
}

Bytes CommentText(const std::u16string& name, const std::u16string& value) {
    Bytes text;
    for (const std::u16string* part : {&name, &value}) {
        for (char16_t unit : *part) {
            text.push_back(static_cast<uint8_t>(unit));
            text.push_back(static_cast<uint8_t>(unit >> 8));
        }
        text.push_back(0);
        text.push_back(0);
    }
    return text;
}

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // Wraps modulo 256: seed 3 gives 3, 16, 29.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

Bytes FileWithCommentRegion(const Bytes& dataPayload, const Bytes& commentPayload) {
    Bytes data = StoredContainer(dataPayload);
    Bytes comments = StoredContainer(commentPayload);
    Bytes file = Concat({StatisticsBlock(), data, comments});
    Put64(file, 16, file.size());                 // fileSize
    // With an index region of size 0, the comment container starts at this same position, right
    // behind the data.
    Put64(file, 72, 144 + data.size());           // indexRegionPosition
    Put32(file, 80, 0);                           // indexRegionSize
    Put32(file, 84, static_cast<uint32_t>(comments.size()));  // commentRegionSize
    return file;
}

Bytes ReadNext(YKTFile& file) {
    ObjectHeader header{};
    if (!file.PeekObject(&header)) return {};
    const ObjectTypeRow* row = TypeRowFor(header.objectType);
    // A type without a row falls back on the header's size alone.
    size_t size = std::max<size_t>(header.objectSize, row != nullptr ? row->size(&header) : 0);
    // A 64-bit multiple: the structures hold pointers.
    std::vector<uint64_t> structure(std::max<size_t>(size, 16) / 8 + 1, 0);
    auto* object = reinterpret_cast<ObjectHeader*>(structure.data());
    std::memcpy(object, &header, sizeof header);
    if (!file.ReadObject(object)) return {};
    file.FreeObject(object);
    const auto* bytes = reinterpret_cast<const uint8_t*>(structure.data());
    // Copied after FreeObject, so that no heap addresses remain and two reads of the same object
    // can be compared.
    return Bytes(bytes, bytes + size);
}

std::vector<uint32_t> ReadAllTypes(YKTFile& file) {
    std::vector<uint32_t> types;
    // A failed read ends the list just as the end of the file does.
    for (Bytes object = ReadNext(file); !object.empty(); object = ReadNext(file)) types.push_back(Get32(object, 12));
    return types;
}

}  // namespace orvek::test
