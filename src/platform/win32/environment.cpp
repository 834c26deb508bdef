// The environment and the processor count, from the system itself: a host
// that sets a variable with SetEnvironmentVariable is heard at once.
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace orvek::platform {

bool EnvironmentValue(const char* name, std::string& value) {
    std::vector<char> buffer(64);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD count = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (count == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
            value.clear();  // set, but empty
            return true;
        }
        // A value that does not fit is answered with the size it needs.
        if (count < buffer.size()) {
            value.assign(buffer.data(), count);
            return true;
        }
        buffer.resize(count);
    }
}

unsigned ProcessorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count != 0 ? count : 1;
}

}  // namespace orvek::platform
