#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "errors.h"

namespace orvek::cli {
namespace {

bool IsLogName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".log";
}

}  // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            std::vector<std::string> found;
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
                // Forward slashes, as the folder was most likely given; Windows takes them too.
                if (it->is_regular_file(error) && IsLogName(it->path()))
                    found.push_back(it->path().generic_string());
            }
            if (error) throw ToolError("cannot read the folder " + path + ": " + error.message());
            if (found.empty()) throw ToolError("no log files (*.log) in " + path);
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::exists(status)) {
            files.push_back(path);
        } else {
            throw ToolError("cannot open " + path + ": no such file");
        }
    }
    return files;
}

}  // namespace orvek::cli
