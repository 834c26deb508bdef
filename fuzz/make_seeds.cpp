// Writes a seed corpus for the fuzz targets: small log files written by the
// library itself, stored and deflated, holding every object type with
// variable-length members next to generic and raw objects, metadata
// records, comments and a stored time index; for the structure-aware target,
// recipes of a few kinds.
//   orvek_fuzz_seeds <folder> [recipes]
#include <cstdio>
#include <fstream>
#include <string>

#include "fakes/temp_files.h"
#include "objects/host_objects.h"

using namespace orvek;
using namespace orvek::test;

namespace {

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Written(uint32_t level, size_t firstLayout, size_t lastLayout) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    Bytes generic = GenericObject(20, 61, 5, 2);
    file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(generic.data()), true);
    for (size_t i = firstLayout; i < lastLayout; ++i) {
        HostObject object(variable::kLayouts[i].types[0], {3, 0, 5, 1}, static_cast<uint8_t>(i));
        file->WriteObjectInternal(object.Header(), true);
    }
    Bytes raw = GenericObject(200, 45);
    file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(raw.data()), true);
    const uint8_t record[] = {'<', 'm', 'e', 't', 'a', '/', '>'};
    file->WriteMetadata(record, sizeof record, 1);
    file->SetCommentsLoaded(true);
    file->CommentAttributes()[Wide("Note")] = CommentEntry{Wide("seed"), true};
    file.Close();
    return file.Contents();
}

// Enough small objects for stored time index entries, with metadata between.
Bytes Indexed(uint32_t level) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    for (uint32_t i = 0; i < 2100; ++i) {
        Bytes object = GenericObject(20 + i % 3, 40, 1000u * (i + 1), 2, static_cast<uint8_t>(i));
        file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
        if (i % 700 == 0) {
            const uint8_t record[] = {'r', static_cast<uint8_t>(i)};
            file->WriteMetadata(record, sizeof record, 2);
        }
    }
    file->SetCommentsLoaded(true);
    file->CommentAttributes()[Wide("A")] = CommentEntry{Wide("one"), true};
    file->CommentAttributes()[Wide("B")] = CommentEntry{Wide("two"), true};
    file.Close();
    return file.Contents();
}

// Recipes of the structure-aware target: numbers read one byte at a time.
void SaveRecipes(const std::string& folder) {
    uint32_t state = 12345;
    for (int r = 0; r < 24; ++r) {
        Bytes recipe(64 + r * 24);
        for (uint8_t& b : recipe) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        recipe[0] = static_cast<uint8_t>(4 + r);  // objects
        Save(folder + "/recipe-" + std::to_string(r), recipe);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> [recipes]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (argc == 3) {
        SaveRecipes(folder);
        return 0;
    }
    const size_t layouts = variable::kLayouts.size();
    for (size_t i = 0; i < layouts; ++i) Save(folder + "/layout-" + std::to_string(i) + ".log", Written(0, i, i + 1));
    Save(folder + "/all-stored.log", Written(0, 0, layouts));
    Save(folder + "/all-deflated.log", Written(6, 0, layouts));
    Save(folder + "/indexed-stored.log", Indexed(0));
    Save(folder + "/indexed-deflated.log", Indexed(6));
    return 0;
}
