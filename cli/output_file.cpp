#include "output_file.h"

#include <filesystem>
#include <system_error>

#include "errors.h"

namespace orvek::cli {

OutputFile::OutputFile(std::string target, const std::vector<std::string>& inputs, bool force)
    : m_target(std::move(target)), m_temporary(m_target + ".partial") {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(m_target, error)) return;
    for (const std::string& in : inputs) {
        if (fs::equivalent(in, m_target, error)) throw ToolError("will not write " + m_target + " over its own input");
    }
    if (fs::is_directory(m_target, error)) throw ToolError(m_target + " is a folder");
    if (!force) throw ToolError(m_target + " exists; --force replaces it");
}

OutputFile::~OutputFile() {
    if (m_committed) return;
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
