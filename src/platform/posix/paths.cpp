// What a narrow path names on disk.
#include "platform/platform.h"

#include <sys/stat.h>

namespace orvek::platform {

bool IsDirectory(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool PathExists(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0;
}

}  // namespace orvek::platform
