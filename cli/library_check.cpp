/*
 * Reads the same file a second time through LogFile and reports where its objects differ from
 * those of the walk. VerifyFile hands LibraryCheck::Next to WalkFile as a callback, so each object
 * the walk passes in moves the library on by one, and the comparison rests on both staying in
 * step. After an intact walk, AtEnd asks the library for one object more. Results travel as
 * optional strings, where nullopt means agreement.
 */
#include "library_check.h"

#include <utility>

#include "errors.h"
#include "orvek/format.h"

namespace orvek::cli {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Describe(uint32_t type, uint32_t size, uint16_t headerSize) {
    return "type " + Number(type) + ", size " + Number(size) + ", header size " + Number(headerSize);
}

// A reader set to show type 86 as type 1 (CANMessagesFormat_v1) still reads
// the same object.
bool SameType(uint32_t walked, uint32_t read) { return walked == read || (walked == 86 && read == 1); }

}  // namespace

LibraryCheck::LibraryCheck(std::string path) : m_path(std::move(path)) {}

LibraryCheck::~LibraryCheck() = default;

// A failed open is kept in m_openFailure, so later calls give the same message without trying the
// file again.
bool LibraryCheck::Open() {
    if (m_file) return true;
    if (m_openFailure) return false;
    try {
        m_file = std::make_unique<LogFile>(m_path, KT_ACCESS_READ);
        return true;
    } catch (const ToolError&) {
        m_openFailure = "the library cannot open the file";
        return false;
    }
}

// Needs an open m_file whose last Next gave null; the count in m_read tells how far the library
// came.
std::optional<std::string> LibraryCheck::WhyNoObject() const {
    const ObjectHeader& peeked = m_file->Peeked();
    std::string read = " (it read " + Number(m_read) + " objects)";
    switch (m_file->Stopped()) {
    case ReadStop::None: return std::nullopt;
    case ReadStop::NoObject: return "the library finds no object here" + read;
    case ReadStop::Unreadable:
        return "the library cannot read the object here (" +
               Describe(peeked.objectType, peeked.objectSize, peeked.headerSize) + ")" + read;
    case ReadStop::TooLarge:
        return "the object here claims " + Number(peeked.objectSize) + " bytes, more than the file's containers hold";
    }
    return std::nullopt;
}

std::optional<std::string> LibraryCheck::Next(const StoredObject& walked) {
    if (!Open()) return m_openFailure;
    if (m_file->Next() == nullptr) return WhyNoObject();
    // Counted before the comparison, so an object that differs still counts as read.
    ++m_read;
    // The peeked header is compared, not the buffer's: reading types 118 and 119 raises objectSize
    // there, and equal objects would seem to differ.
    const ObjectHeader& peeked = m_file->Peeked();
    if (SameType(walked.type, peeked.objectType) && walked.size == peeked.objectSize &&
        walked.headerSize == peeked.headerSize)
        return std::nullopt;
    return "the library reads an object of " + Describe(peeked.objectType, peeked.objectSize, peeked.headerSize) +
           " here, not of " + Describe(walked.type, walked.size, walked.headerSize);
}

std::optional<std::string> LibraryCheck::AtEnd() {
    if (!Open()) return m_openFailure;
    if (m_file->Next() != nullptr) {
        const ObjectHeader& peeked = m_file->Peeked();
        return "behind the last object the library reads another one (" +
               Describe(peeked.objectType, peeked.objectSize, peeked.headerSize) + ")";
    }
    // Here NoObject is the expected end; the other stops are problems.
    if (m_file->Stopped() == ReadStop::NoObject) return std::nullopt;
    return WhyNoObject();
}

WalkResult VerifyFile(const std::string& path, const WalkProgress& progress) {
    LibraryCheck library(path);
    WalkResult result = WalkFile(path, progress, [&](const StoredObject& walked) { return library.Next(walked); });
    if (result.Intact()) {
        if (std::optional<std::string> problem = library.AtEnd()) {
            result.problems.push_back({result.fileSize, std::nullopt, *problem});
            result.intactObjects = library.ObjectsRead();
        }
    }
    return result;
}

}  // namespace orvek::cli
