/*
 * Guards the path a command writes to and publishes the finished result by rename. The constructor
 * checks the target before anything is written, the caller then fills the temporary path, and
 * Commit moves it over the target.
 */
#include "output_file.h"

#include <filesystem>
#include <system_error>

#include "errors.h"

namespace orvek::cli {

void CheckOutputTarget(const std::string& target, const std::vector<std::string>& inputs, bool force) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(target, error)) return;
    for (const std::string& in : inputs) {
        // Compares the files themselves, so another spelling of an input's path is caught too;
        // force cannot override this.
        if (fs::equivalent(in, target, error)) throw ToolError("will not write " + target + " over its own input");
    }
    if (fs::is_directory(target, error)) throw ToolError(target + " is a folder");
    if (!force) throw ToolError(target + " exists; --force replaces it");
}

OutputFile::OutputFile(std::string target, const std::vector<std::string>& inputs, bool force)
    : m_target(std::move(target)), m_temporary(m_target + ".partial") {
    CheckOutputTarget(m_target, inputs, force);
}

OutputFile::~OutputFile() {
    if (m_committed) return;
    // The temporary file may never have been created, so a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

void OutputFile::Commit() {
    std::error_code error;
    std::filesystem::rename(m_temporary, m_target, error);
    if (error) throw ToolError("cannot rename " + m_temporary + " to " + m_target + ": " + error.message());
    m_committed = true;
}

}  // namespace orvek::cli
