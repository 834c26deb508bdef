#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace orvek::cli {
namespace {

namespace fs = std::filesystem;

bool IsLogName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".log";
}

// Collects the log files below folder; relative is folder's path from the
// folder that was named. A folder that cannot be read is a problem, and its
// siblings are still taken. Links to folders are not followed, so that a
// link cannot lead the search in a circle.
void Collect(const fs::path& folder, const fs::path& relative, const FolderReader& read, std::vector<InputFile>& found,
             std::vector<InputProblem>& problems) {
    std::vector<fs::directory_entry> entries;
    std::string why;
    if (!read(folder, entries, why)) {
        problems.push_back({folder.generic_string(), "cannot read the folder " + folder.generic_string() + ": " + why});
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code error;
        fs::path name = entry.path().filename();
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            Collect(folder / name, relative / name, read, found, problems);
        } else if (entry.is_regular_file(error) && IsLogName(name)) {
            // Forward slashes, as the folder was most likely given; Windows takes
            // them too.
            found.push_back({(folder / name).generic_string(), (relative / name).generic_string()});
        }
    }
}

}  // namespace

bool ReadFolder(const fs::path& folder, std::vector<fs::directory_entry>& entries, std::string& why) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error) why = error.message();
    return !error;
}

Inputs FindInputs(const std::vector<std::string>& paths, const FolderReader& read) {
    Inputs inputs;
    for (const std::string& path : paths) {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            std::vector<InputFile> found;
            size_t problemsBefore = inputs.problems.size();
            Collect(path, fs::path(), read, found, inputs.problems);
            if (found.empty() && inputs.problems.size() == problemsBefore)
                inputs.problems.push_back({path, "no log files (*.log) in " + path});
            std::sort(found.begin(), found.end(),
                      [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
            inputs.files.insert(inputs.files.end(), found.begin(), found.end());
        } else if (fs::exists(status)) {
            inputs.files.push_back({path, fs::path(path).filename().generic_string()});
        } else {
            inputs.problems.push_back({path, "cannot open " + path + ": no such file"});
        }
    }
    return inputs;
}

bool ReportProblems(const Inputs& inputs) {
    for (const InputProblem& problem : inputs.problems) std::fprintf(stderr, "orvek: %s\n", problem.message.c_str());
    return !inputs.problems.empty();
}

}  // namespace orvek::cli
