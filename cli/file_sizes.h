// Sizes of input files, for progress over several of them.
#ifndef ORVEK_CLI_FILE_SIZES_H
#define ORVEK_CLI_FILE_SIZES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvek::cli {

inline uint64_t TotalSize(const std::vector<std::string>& files) {
    uint64_t total = 0;
    for (const std::string& file : files) {
        std::error_code error;
        uint64_t size = std::filesystem::file_size(file, error);
        if (!error) total += size;
    }
    return total;
}

}  // namespace orvek::cli

#endif
