#include "read_end.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "file_walk.h"

namespace orvek::cli {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Where(const FileEnding& ending) {
    return "offset " + Number(ending.damageOffset) + ": " + ending.damage;
}

FileEnding Walked(const std::string& path, std::string& cannotWalk) {
    try {
        return EndingOf(WalkFile(path));
    } catch (const ToolError& error) {
        cannotWalk = error.what();
        FileEnding unknown;
        unknown.kind = EndKind::Damaged;
        unknown.damage = cannotWalk;
        return unknown;
    }
}

// The reasons the library itself gives for stopping, beyond "no object".
std::string LibraryStop(const LogFile& file) {
    const ObjectHeader& peeked = file.Peeked();
    switch (file.Stopped()) {
    case ReadStop::Unreadable:
        return "the library cannot read the next one (type " + Number(peeked.objectType) + ", size " +
               Number(peeked.objectSize) + ")";
    case ReadStop::TooLarge:
        return "the next one claims " + Number(peeked.objectSize) + " bytes, more than the file's containers hold";
    case ReadStop::None:
    case ReadStop::NoObject: break;
    }
    return "";
}

// The one judgement: whether a reading that stopped after objectsRead
// objects reached the end of the readable part the ending describes.
std::optional<std::string> Judge(const LogFile& file, const FileEnding& ending, uint64_t objectsRead,
                                 bool fromStart) {
    std::string stop = file.Path() + ": reading stops after object " + Number(objectsRead) + ": ";
    if (ending.kind == EndKind::Damaged) {
        stop = "cannot read " + stop;
        std::string library = LibraryStop(file);
        return stop + (library.empty() ? "" : library + "; ") + "the file is " + ending.Describe() + " (" +
               Where(ending) + ")";
    }
    // A never-closed file's cut last object is where the library stops
    // too, as an object it cannot read: that is the end.
    bool atEnd = !fromStart || objectsRead == ending.objects;
    if (ending.kind == EndKind::Complete && !LibraryStop(file).empty()) atEnd = false;
    if (atEnd) return std::nullopt;
    std::string library = LibraryStop(file);
    return stop + (library.empty() ? "the library finds no further object" : library) + ", the file holds " +
           Number(ending.objects);
}

}  // namespace

void NoteUnclosed(const std::string& path, const std::optional<FileEnding>& ending) {
    if (ending && ending->kind == EndKind::NeverClosed)
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ending->Describe().c_str());
}

std::string RecoverAdvice(const std::string& path) {
    return "orvek recover " + path + " OUT gets the intact part out";
}

std::optional<std::string> WhyReadingEnded(const LogFile& file, uint64_t objectsRead, bool fromStart) {
    if (file.Stopped() == ReadStop::None) return std::nullopt;
    std::string cannotWalk;
    FileEnding ending = Walked(file.Path(), cannotWalk);
    if (!cannotWalk.empty()) return cannotWalk;
    return Judge(file, ending, objectsRead, fromStart);
}

FileEnding CheckReadToEnd(const LogFile& file, uint64_t objectsRead, bool fromStart) {
    FileStatistics statistics = file.Statistics();
    // A closed file whose reading from the start met no trouble and reached
    // every object its statistics count is complete; anything else (a file
    // never closed, a seek's start, a stop at an object) is judged against
    // the walk of the stored bytes.
    bool closed = statistics.fileSize != 0;
    std::error_code error;
    bool wholeSize = closed && std::filesystem::file_size(file.Path(), error) == statistics.fileSize && !error;
    if (wholeSize && fromStart && file.Stopped() != ReadStop::Unreadable && file.Stopped() != ReadStop::TooLarge &&
        statistics.objectsRead >= statistics.objectCount) {
        FileEnding complete;
        complete.objects = objectsRead;
        return complete;
    }
    std::string cannotWalk;
    FileEnding ending = Walked(file.Path(), cannotWalk);
    if (!cannotWalk.empty()) throw ToolError(cannotWalk);
    if (std::optional<std::string> why = Judge(file, ending, objectsRead, fromStart)) {
        if (ending.kind == EndKind::Damaged) *why += "; " + RecoverAdvice(file.Path());
        throw ToolError(*why);
    }
    return ending;
}

}  // namespace orvek::cli
