// verify's second opinion: beside the walk, the library reads the file
// through its exports, object by object, and both must meet the same
// objects. A file is intact only when the library reads every object the
// walk found and nothing more.
#ifndef ORVEK_CLI_LIBRARY_CHECK_H
#define ORVEK_CLI_LIBRARY_CHECK_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file_walk.h"
#include "log_file.h"

namespace orvek::cli {

class LibraryCheck {
public:
    // The file is opened at the first object; nothing here throws.
    explicit LibraryCheck(std::string path);
    ~LibraryCheck();
    LibraryCheck(const LibraryCheck&) = delete;
    LibraryCheck& operator=(const LibraryCheck&) = delete;

    // Reads the library's next object and compares it with the one the walk
    // found: a message when they differ or the library cannot read it.
    std::optional<std::string> Next(const StoredObject& walked);
    // After the walk's last object: a message when the library has more.
    std::optional<std::string> AtEnd();

    uint64_t ObjectsRead() const { return m_read; }

private:
    bool Open();
    std::optional<std::string> WhyNoObject() const;

    std::string m_path;
    std::unique_ptr<LogFile> m_file;
    std::optional<std::string> m_openFailure;
    uint64_t m_read = 0;
};

// The walk of the file with the library's reading beside it: its problems
// include every disagreement.
WalkResult VerifyFile(const std::string& path, const WalkProgress& progress = {});

}  // namespace orvek::cli

#endif
