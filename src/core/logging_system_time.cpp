/*
 * COM identity and lifetime for the time object: both accepted interface ids yield the same
 * pointer with one added reference, and the Release that brings the count to zero deletes the
 * object.
 */
#include "core/logging_system_time.h"

namespace orvek {

HRESULT YLoggingSystemTime::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ILoggingSystemTime)) {
        *object = static_cast<ILoggingSystemTime*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG YLoggingSystemTime::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }

ULONG YLoggingSystemTime::Release() {
    // Kept in a local because m_references no longer exists after the delete.
    LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

}  // namespace orvek
