// A file a command creates: written under a temporary name beside the
// target and renamed to it only when complete, so that a failure or an
// interruption never leaves a file that looks finished.
#ifndef ORVEK_CLI_OUTPUT_FILE_H
#define ORVEK_CLI_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace orvek::cli {

// Throws ToolError when target is one of the inputs, a folder, or exists and
// force is not given: the one rule for every file a command writes.
void CheckOutputTarget(const std::string& target, const std::vector<std::string>& inputs, bool force);

class OutputFile {
public:
    // Checks target by CheckOutputTarget.
    OutputFile(std::string target, const std::vector<std::string>& inputs, bool force);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where to write: target with ".partial" behind its name.
    const std::string& TemporaryPath() const { return m_temporary; }
    const std::string& Target() const { return m_target; }

    // Renames the finished temporary file to the target; throws ToolError.
    void Commit();

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed = false;
};

}  // namespace orvek::cli

#endif
