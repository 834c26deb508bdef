// The environment and the processor count of a POSIX process.
#include <sched.h>

#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace orvek::platform {

bool EnvironmentValue(const char* name, std::string& value) {
    // secure_getenv, as for the registry: a process that runs with more
    // rights than its caller does not take the caller's word.
    const char* found = secure_getenv(name);
    if (found == nullptr) return false;
    value = found;
    return true;
}

unsigned ProcessorCount() {
    // The processors the process may run on, which a container or taskset
    // narrows below what the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count != 0 ? count : 1;
}

}  // namespace orvek::platform
