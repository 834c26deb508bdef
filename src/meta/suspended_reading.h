// The host's reading put aside for the length of a scope: whatever the
// library reads in between, and however the scope ends, the host finds its
// place, its count of objects read and its held object again.
#ifndef ORVEK_META_SUSPENDED_READING_H
#define ORVEK_META_SUSPENDED_READING_H

#include "core/kt_file.h"

namespace orvek::meta {

class SuspendedReading {
public:
    explicit SuspendedReading(YKTFile& file) : m_file(file), m_reading(file.SuspendHostReading()) {}
    ~SuspendedReading() {
        if (!m_resumed) m_file.ResumeHostReading(m_reading);
    }
    SuspendedReading(const SuspendedReading&) = delete;
    SuspendedReading& operator=(const SuspendedReading&) = delete;

    // Resumes now; the result is whether the host's place was reached again.
    int Resume() {
        m_resumed = true;
        return m_file.ResumeHostReading(m_reading);
    }

private:
    YKTFile& m_file;
    YKTFile::HostReading m_reading;
    bool m_resumed = false;
};

}  // namespace orvek::meta

#endif
