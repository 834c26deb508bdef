// A recording holds an advisory lock on its file while it writes, so that a
// follower can tell a writer that stopped without closing the file from one
// that is only quiet: the system drops the lock with the writer's process,
// also when it is killed. Only writers that take the lock say so; a file
// written by another program has no lock to look at. Windows: no lock, and
// a follower knows nothing of the writer.
#ifndef ORVEK_CLI_WRITER_LOCK_H
#define ORVEK_CLI_WRITER_LOCK_H

#include <string>

namespace orvek::cli {

class WriterLock {
public:
    // Takes the lock on path; without it (no such lock on this system, or
    // the file cannot be opened again) the recording goes on unlocked.
    explicit WriterLock(const std::string& path);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int m_descriptor = -1;
};

// Whether a writer holds the lock on path now.
bool WriterHoldsLock(const std::string& path);

}  // namespace orvek::cli

#endif
