// The exports of metadata records.
#include "api/export.h"

using orvek::YKTFile;
using orvek::api::WithFile;

extern "C" {

// Data, size and kind go on untested, a null pointer included; a single stored record holds 1 to
// kMetadataSizeLimit - 1 bytes.
KT_EXPORT BOOL KTAPI KTWriteMetadata(HANDLE handle, const void* data, DWORD size, DWORD kind) {
    return WithFile(handle, [&](YKTFile& file) { return file.WriteMetadata(data, size, kind); });
}

KT_EXPORT BOOL KTAPI KTEnumMetadata(HANDLE handle, KTMetadataCallback callback, void* userData) {
    return WithFile(handle, [&](YKTFile& file) { return file.EnumMetadata(callback, userData); });
}

}  // extern "C"
