// The files a command works on: files as named, folders as every log file
// in them (recursively, names ending in .log, in name order).
#ifndef ORVEK_CLI_INPUTS_H
#define ORVEK_CLI_INPUTS_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvek::cli {

struct InputFile {
    std::string path;  // as named, or the folder as named joined with the path found in it
    // Its place below an output folder: the path from the folder it was
    // found in, or the file's own name when it was named itself.
    std::string relative;
};

struct InputProblem {
    std::string path;
    std::string message;  // a line that names the path
};

struct Inputs {
    std::vector<InputFile> files;
    // One for each path that does not exist, folder that cannot be read
    // (also one deep inside a tree: the rest of the tree is taken) and
    // folder without log files.
    std::vector<InputProblem> problems;
};

// The entries of one folder; false with the reason when it cannot be read.
using FolderReader = std::function<bool(const std::filesystem::path& folder,
                                        std::vector<std::filesystem::directory_entry>& entries, std::string& why)>;

// Reads a folder of the file system.
bool ReadFolder(const std::filesystem::path& folder, std::vector<std::filesystem::directory_entry>& entries,
                std::string& why);

Inputs FindInputs(const std::vector<std::string>& paths, const FolderReader& read = ReadFolder);

// Writes each problem of the inputs to stderr as an error line; true when
// there was one.
bool ReportProblems(const Inputs& inputs);

}  // namespace orvek::cli

#endif
