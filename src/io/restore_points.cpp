// Restore points: bookmarks of the reader that live only in memory. In file
// mode they are reader positions; a provider keeps its own.
#include "core/kt_file.h"

namespace orvek {

BOOL YKTFile::SetRestorePoint(DWORD* index) {
    // After a peek the reader stands inside an object; no point can be taken
    // there.
    if (m_access != kAccessRead || m_lastReadConsumed != 1) return 0;
    if (!HasCaches()) return m_providerReader != nullptr && m_providerReader->SetRestorePoint(index) == S_OK;
    *index = static_cast<DWORD>(m_restorePoints.size());
    // An object held by a seek has not been read by the host yet: the point
    // returns to where it starts, so that moving back returns it again.
    m_restorePoints.push_back(m_objectHeld ? m_heldObjectPosition : CurrentReadPosition());
    return 1;
}

BOOL YKTFile::MoveToRestorePoint(DWORD index) {
    if (m_access != kAccessRead) return 0;
    if (!HasCaches()) return m_providerReader != nullptr && m_providerReader->MoveToRestorePoint(index) == S_OK;
    if (index >= m_restorePoints.size()) return 0;
    // A point that cannot be reached any more (the file changed under us)
    // fails the move; reading goes on where it stood, not half-way there.
    const ReadPosition before = CurrentReadPosition();
    if (!PositionAt(m_restorePoints[index])) {
        PositionAt(before);
        return 0;
    }
    // Reading goes on from the point: an object a seek held from elsewhere
    // would otherwise come back out of order.
    ReleaseHeldObject();
    return 1;
}

BOOL YKTFile::ClearAllRestorePoints() {
    if (m_access != kAccessRead) return 0;
    if (!HasCaches()) return m_providerReader != nullptr && m_providerReader->ClearAllRestorePoints() == S_OK;
    m_restorePoints.clear();
    return 1;
}

}  // namespace orvek
