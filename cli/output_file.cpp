#include "output_file.h"

#include <filesystem>
#include <system_error>

#include "errors.h"
#include "interrupt.h"

namespace orvek::cli {
namespace {

namespace fs = std::filesystem;

// The input that is the file at path (by identity: a link or another name
// of it counts), or null.
const std::string* InputAt(const std::string& path, const std::vector<std::string>& inputs) {
    std::error_code error;
    if (!fs::exists(path, error)) return nullptr;
    for (const std::string& in : inputs) {
        if (fs::equivalent(in, path, error)) return &in;
    }
    return nullptr;
}

}  // namespace

std::string TemporaryPathOf(const std::string& target) { return target + ".partial"; }

bool IsStreamTarget(const std::string& target) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(target, error);
    return !error && (fs::is_fifo(status) || fs::is_character_file(status));
}

void CheckOutputTarget(const std::string& target, const std::vector<std::string>& inputs, bool force,
                       TargetKind kind) {
    // The temporary file is opened for writing before the target is
    // touched: an input standing there (the rescue of a killed recording,
    // run.log.partial -> run.log) would be emptied and then removed.
    std::string temporary = TemporaryPathOf(target);
    if (const std::string* in = InputAt(temporary, inputs))
        throw ToolError("will not write " + target + ": its temporary file " + temporary + " is the input " + *in +
                        "; name the output otherwise");
    std::error_code error;
    fs::file_status status = fs::symlink_status(target, error);
    if (!fs::exists(status)) return;
    if (InputAt(target, inputs) != nullptr) throw ToolError("will not write " + target + " over its own input");
    // The rename of a finished file replaces what stands at the name: a link
    // (one to /proc/self/fd/1 would turn standard output into a file) or a
    // device would be gone. Only regular files are replaced.
    if (fs::is_directory(status)) throw ToolError(target + " is a folder");
    if (fs::is_symlink(status))
        throw ToolError(target + " is a symbolic link; name the file it leads to, or remove the link");
    if (IsStreamTarget(target)) {
        if (kind == TargetKind::Trace) return;
        throw ToolError(target + " is a pipe or a device, and a log file is written with seeks; write a file and "
                                 "copy it there");
    }
    if (!fs::is_regular_file(status)) throw ToolError(target + " is not a regular file");
    if (!force) throw ToolError(target + " exists; --force replaces it");
}

OutputFile::OutputFile(std::string target, const std::vector<std::string>& inputs, bool force, TargetKind kind)
    : m_target(std::move(target)), m_temporary(TemporaryPathOf(m_target)) {
    CheckOutputTarget(m_target, inputs, force, kind);
    // A pipe or device takes the bytes as they come: there is nothing to
    // rename, and nothing to remove on failure.
    if (IsStreamTarget(m_target)) {
        m_temporary = m_target;
        m_inPlace = true;
        return;
    }
    RemoveOnInterrupt(m_temporary);
}

OutputFile::~OutputFile() {
    if (m_committed || m_inPlace) return;
    ForgetOnInterrupt(m_temporary);
    std::error_code ignored;
    fs::remove(m_temporary, ignored);
}

void OutputFile::Commit() {
    if (m_inPlace) return;
    std::error_code error;
    fs::rename(m_temporary, m_target, error);
    if (error) throw ToolError("cannot rename " + m_temporary + " to " + m_target + ": " + error.message());
    ForgetOnInterrupt(m_temporary);
    m_committed = true;
}

}  // namespace orvek::cli
