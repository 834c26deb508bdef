// Structure-aware: the input is read as a recipe. The library's own writer
// stores the objects it names (generic, raw and variable-length ones with
// the member lengths it gives, metadata records, flushes, a run long enough
// for time index entries, comment attributes); the stored file is taken
// apart into its block, containers and regions; the recipe's patches change
// what they hold (object headers, member lengths, index entries, directory
// records, comment texts, container headers); and the file is put together
// again with a compression method per container and every position the block
// and the index keep moved along. So the search starts past the framing and
// the compression, and the reader meets damage inside well-formed containers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "fakes/log_files.h"
#include "fuzz_support.h"
#include "objects/host_objects.h"

using namespace orvek;
using namespace orvek::test;

namespace {

// The input as a stream of numbers; past its end every number is 0.
class Recipe {
public:
    Recipe(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Take(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | (m_at < m_size ? m_data[m_at++] : 0);
        return value;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Take(1)); }
    bool More() const { return m_at < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr uint64_t kTimeStep = 1000;

void WriteObjects(Recipe& recipe, YKTFile& file) {
    uint64_t time = 0;
    const int count = 1 + recipe.Byte() % 40;
    for (int i = 0; i < count; ++i) {
        time += kTimeStep * (1 + recipe.Byte() % 4);
        switch (recipe.Byte() % 6) {
            case 0:
            case 1: {
                uint32_t type = recipe.Byte() % 2 == 0 ? 20 + recipe.Byte() % 10 : 133 + recipe.Byte() % 100;
                uint32_t size = 32 + recipe.Take(2) % 600;
                Bytes object = GenericObject(type, size, time, KT_TIME_UNIT_NANOS, recipe.Byte());
                file.WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
                break;
            }
            case 2: {
                const variable::Layout& layout = variable::kLayouts[recipe.Byte() % variable::kLayouts.size()];
                std::vector<uint32_t> lengths;
                for (int m = 0; m < 4; ++m) lengths.push_back(recipe.Byte() % 48);
                HostObject object(layout.types[recipe.Byte() % layout.typeCount], lengths, recipe.Byte());
                object.Header32()->timestamp = time;
                file.WriteObjectInternal(object.Header(), true);
                break;
            }
            case 3: {
                Bytes record(1 + recipe.Take(2) % 2500);
                for (size_t b = 0; b < record.size(); ++b) record[b] = static_cast<uint8_t>(b * 7 + i);
                file.WriteMetadata(record.data(), static_cast<DWORD>(record.size()), recipe.Byte());
                break;
            }
            case 4:
                file.FlushFileBuffers(1);
                break;
            case 5:
                // A run past the sampling interval gives the time index entries.
                if (recipe.Byte() % 4 == 0) {
                    for (int n = 0; n < 1100; ++n) {
                        Bytes small = GenericObject(21, 40, time + n, KT_TIME_UNIT_NANOS, static_cast<uint8_t>(n));
                        file.WriteObjectInternal(reinterpret_cast<ObjectHeader*>(small.data()), true);
                    }
                    time += 1100;
                }
                break;
        }
    }
    const int comments = recipe.Byte() % 4;
    for (int c = 0; c < comments; ++c) {
        WCHAR name[4] = {'N', static_cast<WCHAR>('a' + c), 0, 0};
        std::vector<WCHAR> value(1 + recipe.Byte() % 40, static_cast<WCHAR>('v' + c));
        value.back() = 0;
        file.SetCommentAttributeString(name, value.data());
    }
}

// The offsets in a payload stream where an object seems to begin.
std::vector<size_t> ObjectStarts(const Bytes& payload) {
    std::vector<size_t> starts;
    const uint8_t signature[4] = {'L', 'O', 'B', 'J'};
    const uint8_t* begin = payload.data();
    const uint8_t* end = begin + payload.size();
    for (const uint8_t* p = begin; end - p >= 16;) {
        p = static_cast<const uint8_t*>(std::memchr(p, 'L', static_cast<size_t>(end - p - 15)));
        if (p == nullptr) break;
        if (std::memcmp(p, signature, 4) == 0) starts.push_back(static_cast<size_t>(p - begin));
        ++p;
    }
    return starts;
}

void PatchAt(Bytes& bytes, size_t at, int width, uint32_t value) {
    for (int i = 0; i < width && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One payload patch of the recipe: a field of an object header or of the
// fixed part behind it (where member lengths live), or any byte.
void PatchPayload(Recipe& recipe, Bytes& payload, const std::vector<size_t>& starts) {
    if (payload.empty()) return;
    const int width = 1 << (recipe.Byte() % 3);
    if (!starts.empty() && recipe.Byte() % 4 != 0) {
        size_t start = starts[recipe.Take(2) % starts.size()];
        PatchAt(payload, start + recipe.Byte() % 96, width, recipe.Take(4));
    } else {
        PatchAt(payload, recipe.Take(4) % payload.size(), width, recipe.Take(4));
    }
}

// Moves every container position that the index objects in a region
// payload keep (time index entries and directory records) to where that
// container now lies; a position that names no container stays as it is.
// Then applies the recipe's patches to those entries.
void MoveIndexPositions(Bytes& region, const std::vector<size_t>& starts, const std::map<uint64_t, uint64_t>& moved,
                        Recipe& recipe, int patches) {
    std::vector<size_t> positionFields;
    for (size_t p : starts) {
        if (p + 48 > region.size() || Get32(region, p + 12) != format::kTypeIndex) continue;
        uint16_t version = Get16(region, p + 22);
        size_t end = std::min(region.size(), p + 48 + Get16(region, p + format::kIndexPayloadLengthOffset));
        size_t at = p + 48;
        // Only the first object of a stream has the preamble; its first
        // field gives its size.
        uint32_t preamble = version == 0 ? Get16(region, at) : Get32(region, at);
        if ((version == 0 && preamble == format::kTimeIndexPreambleSize) ||
            (version == 1 && preamble == format::kDirectoryPreambleSize))
            at += preamble;
        const size_t entry = version == 0 ? format::kTimeIndexEntrySize : format::kDirectoryRecordSize;
        const size_t positionAt = version == 0 ? 8 : 0;
        for (; at + entry <= end; at += entry) positionFields.push_back(at + positionAt);
    }
    for (size_t field : positionFields) {
        auto found = moved.find(Get64(region, field));
        if (found != moved.end()) Put64(region, field, found->second);
    }
    for (int i = 0; i < patches && !positionFields.empty(); ++i) {
        size_t field = positionFields[recipe.Take(2) % positionFields.size()];
        // The entry's time, its container position or its payload offset.
        static constexpr int kOffsets[] = {-8, 0, 8};
        PatchAt(region, field + kOffsets[recipe.Byte() % 3], 1 << (recipe.Byte() % 3), recipe.Take(4));
    }
}

struct Rebuilt {
    Bytes file;
    bool ok = false;
};

Rebuilt Rebuild(Recipe& recipe, const Bytes& written) {
    Rebuilt result;
    if (written.size() < 144) return result;
    Bytes block(written.begin(), written.begin() + 144);
    const uint64_t indexAt = Get64(block, 72);
    const uint64_t commentsAt = indexAt + Get32(block, 80);
    const uint64_t endAt = commentsAt + Get32(block, 84);
    std::vector<StoredContainerInfo> containers;
    try {
        containers = ParseContainers(written, 144, endAt);
    } catch (const std::exception&) {
        return result;
    }

    // Which containers hold objects and which the regions of the close.
    Bytes data, region;
    std::vector<size_t> dataSizes, regionSizes;
    for (const StoredContainerInfo& c : containers) {
        Bytes& stream = c.position < indexAt ? data : region;
        (c.position < indexAt ? dataSizes : regionSizes).push_back(c.payload.size());
        stream.insert(stream.end(), c.payload.begin(), c.payload.end());
    }
    const std::vector<size_t> dataStarts = ObjectStarts(data), regionStarts = ObjectStarts(region);
    const int dataPatches = recipe.Byte() % 6;
    for (int i = 0; i < dataPatches; ++i) PatchPayload(recipe, data, dataStarts);
    const int regionPatches = recipe.Byte() % 3;
    for (int i = 0; i < regionPatches; ++i) PatchPayload(recipe, region, regionStarts);

    // Each container again, stored or deflated as the recipe says, now and
    // then with a header field changed.
    std::map<uint64_t, uint64_t> moved;
    Bytes file = block;
    auto emit = [&](const Bytes& stream, const std::vector<size_t>& sizes, size_t firstContainer) {
        size_t offset = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            Bytes payload(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                          stream.begin() + static_cast<std::ptrdiff_t>(offset + sizes[i]));
            offset += sizes[i];
            moved[containers[firstContainer + i].position] = file.size();
            uint8_t choice = recipe.Byte();
            Bytes container = choice % 2 == 0 ? StoredContainer(payload) : DeflatedContainer(payload, 1 + choice % 9);
            if (choice >= 240) PatchAt(container, 8 + 4 * (choice % 5), 4, recipe.Take(4));
            file.insert(file.end(), container.begin(), container.end());
        }
    };
    emit(data, dataSizes, 0);
    const uint64_t newIndexAt = file.size();
    MoveIndexPositions(region, regionStarts, moved, recipe, recipe.Byte() % 3);
    emit(region, regionSizes, dataSizes.size());
    moved[endAt] = file.size();

    // The block follows its regions.
    auto movedTo = [&](uint64_t at) {
        auto found = moved.find(at);
        return found != moved.end() ? found->second : at;
    };
    if (indexAt != 0) {
        Put64(file, 72, newIndexAt);
        Put32(file, 80, static_cast<uint32_t>(movedTo(commentsAt) - newIndexAt));
        Put32(file, 84, static_cast<uint32_t>(file.size() - movedTo(commentsAt)));
    }
    Put64(file, 16, file.size());
    result.file = std::move(file);
    result.ok = true;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recipe recipe(data, size);
    Bytes written;
    {
        LogFile file = LogFile::Writer();
        file->SetWriteOptions(0, 0);
        WriteObjects(recipe, *file);
        if (!file.Close()) return 0;
        written = file.Contents();
    }
    Rebuilt rebuilt = Rebuild(recipe, written);
    if (!rebuilt.ok) return 0;
    const uint8_t mode = recipe.Byte();
    {
        orvek::fuzz::OpenedBytes reader(rebuilt.file, KT_ACCESS_READ);
        if (reader.Valid()) orvek::fuzz::DriveReadingExports(reader.Handle(), mode);
    }
    if (mode % 4 == 0) {
        // The update close on a structured file: a changed comment.
        orvek::fuzz::OpenedBytes updater(rebuilt.file, KT_ACCESS_UPDATE);
        if (updater.Valid()) {
            const WCHAR name[] = {'N', 'a', 0};
            const WCHAR value[] = {'u', 'p', 0};
            KTSetCommentAttributeString(updater.Handle(), name, value);
            updater.Close();
        }
    }
    return 0;
}
