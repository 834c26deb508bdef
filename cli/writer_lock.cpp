/*
 * Marks a file as being written by holding an exclusive flock, which a follower probes with a
 * shared one.
 */
#include "writer_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orvek::cli {

#ifdef _WIN32

WriterLock::WriterLock(const std::string&) {}
WriterLock::~WriterLock() = default;
bool WriterHoldsLock(const std::string&) { return false; }

#else

WriterLock::WriterLock(const std::string& path) {
    m_descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB keeps the recording from waiting for another holder.
    if (m_descriptor >= 0 && flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(m_descriptor);
        m_descriptor = -1;
    }
}

WriterLock::~WriterLock() {
    if (m_descriptor >= 0) close(m_descriptor);
}

bool WriterHoldsLock(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // Shared, so that followers probing at once do not take each other for a writer.
    bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0;
    close(descriptor);  // also gives back the shared lock it may have taken
    return held;
}

#endif

}  // namespace orvek::cli
