#include "file_ending.h"

namespace orvek::cli {

FileEnding EndingOf(const WalkResult& walk) {
    FileEnding ending;
    ending.intactUpTo = walk.intactUpTo;
    ending.cutObjectBytes = walk.cutObjectBytes;
    if (walk.Intact()) {
        ending.objects = walk.objects;
        return ending;
    }
    ending.objects = walk.intactObjects;
    // Problems are in file order; the note of a never-closed file stands
    // where its intact part ends, so damage is whatever else is listed.
    for (const Problem& problem : walk.problems) {
        if (problem.neverClosed) continue;
        ending.kind = EndKind::Damaged;
        ending.damageOffset = problem.offset;
        ending.damage = problem.message;
        return ending;
    }
    ending.kind = EndKind::NeverClosed;
    return ending;
}

const char* FileEnding::Word() const {
    switch (kind) {
    case EndKind::Complete: return "complete";
    case EndKind::NeverClosed: return "never closed";
    case EndKind::Damaged: return "damaged";
    }
    return "";
}

std::string FileEnding::Describe() const {
    std::string count = std::to_string(objects);
    switch (kind) {
    case EndKind::Complete: return "complete, " + count + " objects";
    case EndKind::NeverClosed: return "never closed, " + count + " objects";
    case EndKind::Damaged:
        return "damaged at offset " + std::to_string(damageOffset) + ", " + count + " objects before it";
    }
    return "";
}

}  // namespace orvek::cli
