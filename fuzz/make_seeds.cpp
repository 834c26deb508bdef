// Writes a seed corpus for the fuzz targets: small log files written by the
// library itself, stored and deflated, holding every object type with
// variable-length members next to generic and raw objects, and comments.
//   orvek_fuzz_seeds <folder>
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
    file->SetCommentsLoaded(true);
    file->CommentAttributes()[Wide("Note")] = CommentEntry{Wide("seed"), true};
    file.Close();
    return file.Contents();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const size_t layouts = variable::kLayouts.size();
    for (size_t i = 0; i < layouts; ++i) Save(folder + "/layout-" + std::to_string(i) + ".log", Written(0, i, i + 1));
    Save(folder + "/all-stored.log", Written(0, 0, layouts));
    Save(folder + "/all-deflated.log", Written(6, 0, layouts));
    return 0;
}
