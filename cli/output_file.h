// A file a command creates: written under a temporary name beside the
// target and renamed to it only when complete, so that a failure or an
// interruption never leaves a file that looks finished.
#ifndef ORVEK_CLI_OUTPUT_FILE_H
#define ORVEK_CLI_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace orvek::cli {

// What is written: a log file (seeks back to finish its block, so only a
// regular file can hold it) or a text trace (written front to back, so a
// pipe or a device such as /dev/null takes it in place).
enum class TargetKind { LogFile, Trace };

// Where a file is written before it is complete: target with ".partial"
// behind its name.
std::string TemporaryPathOf(const std::string& target);

// Whether target is a pipe (FIFO) or a character device.
bool IsStreamTarget(const std::string& target);

// Throws ToolError when target or its temporary file is one of the inputs,
// a folder, a symbolic link or anything but a regular file (a trace also
// goes to a pipe or device), or exists and force is not given: the one rule
// for every file a command writes.
void CheckOutputTarget(const std::string& target, const std::vector<std::string>& inputs, bool force,
                       TargetKind kind = TargetKind::LogFile);

class OutputFile {
public:
    // Checks target by CheckOutputTarget.
    OutputFile(std::string target, const std::vector<std::string>& inputs, bool force,
               TargetKind kind = TargetKind::LogFile);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where to write: target with ".partial" behind its name, or the target
    // itself when it is a pipe or device.
    const std::string& TemporaryPath() const { return m_temporary; }
    const std::string& Target() const { return m_target; }

    // Renames the finished temporary file to the target; throws ToolError.
    void Commit();

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed = false;
    bool m_inPlace = false;
};

}  // namespace orvek::cli

#endif
