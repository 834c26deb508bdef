// The library reads the file for itself in the middle of a host's reading:
// metadata enumerations and the loading of comment attributes. The host must
// find everything as it left it, its place, its count of objects read and
// the object a time seek holds for it, and the library's reads must see the
// file itself, not the held object.
#include "core/kt_file.h"

namespace orvek {

YKTFile::HostReading YKTFile::SuspendHostReading() {
    HostReading reading;
    // Inside a payload this is the offset of the next object; between
    // containers the end of the last payload, which PositionAt takes as the
    // place right behind that container.
    reading.position = CurrentReadPosition();
    reading.objectsRead = m_statistics.objectsRead;
    reading.objectHeld = m_objectHeld;
    // The held object's header would answer every peek; its memory stays
    // where it is until the host reads or skips it.
    m_objectHeld = false;
    ++m_sideReads;
    return reading;
}

int YKTFile::ResumeHostReading(const HostReading& reading) {
    --m_sideReads;
    int reached = PositionAt(reading.position);
    m_statistics.objectsRead = reading.objectsRead;
    m_objectHeld = reading.objectHeld;
    return reached;
}

}  // namespace orvek
