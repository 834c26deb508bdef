// The library reads the file for itself in the middle of a host's reading:
// metadata enumerations and the loading of comment attributes. The host must
// find everything as it left it, its place, its count of objects read and
// the object a time seek holds for it, and the library's reads must see the
// file itself, not the held object.
#include "core/kt_file.h"

namespace orvek {

ReadPosition YKTFile::ReaderBookmark() const {
    // Inside a payload the unpack cache's position is the offset of the next
    // object; between containers it stands at the end of the last payload,
    // which PositionAt takes as the place right behind that container.
    uint32_t offset = m_unpackCache != nullptr ? m_unpackCache->Position() : 0;
    return ReadPosition{m_streamPosition, offset, 0};
}

YKTFile::HostReading YKTFile::SuspendHostReading() {
    HostReading reading;
    reading.position = ReaderBookmark();
    reading.objectsRead = m_statistics.objectsRead;
    reading.objectHeld = m_objectHeld;
    // The held object's header would answer every peek; its memory stays
    // where it is until the host reads or skips it.
    m_objectHeld = false;
    return reading;
}

int YKTFile::ResumeHostReading(const HostReading& reading) {
    int reached = PositionAt(reading.position);
    m_statistics.objectsRead = reading.objectsRead;
    m_objectHeld = reading.objectHeld;
    return reached;
}

}  // namespace orvek
