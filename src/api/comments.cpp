// The exports of comment attributes.
#include "api/export.h"

using orvek::YKTFile;
using orvek::api::WithFile;

extern "C" {

// Only the handle is checked at this level; `count` goes to the file object as it is. A result of
// 0 can therefore come from WithFile or from the method.
KT_EXPORT BOOL KTAPI KTGetNumCommentAttributes(HANDLE handle, DWORD* count) {
    return WithFile(handle, [&](YKTFile& file) { return file.GetNumCommentAttributes(count); });
}

KT_EXPORT BOOL KTAPI KTGetCommentAttributeName(HANDLE handle, DWORD index, LPWSTR buffer, DWORD* bufferBytes) {
    return WithFile(handle, [&](YKTFile& file) { return file.GetCommentAttributeName(index, buffer, bufferBytes); });
}

// Looks the value up by name, so a caller listing attributes first gets each name by index from
// KTGetCommentAttributeName.
KT_EXPORT BOOL KTAPI KTGetCommentAttributeString(HANDLE handle, LPCWSTR name, LPWSTR buffer, DWORD* bufferBytes) {
    return WithFile(handle,
                    [&](YKTFile& file) { return file.GetCommentAttributeString(name, buffer, bufferBytes); });
}

KT_EXPORT BOOL KTAPI KTSetCommentAttributeString(HANDLE handle, LPCWSTR name, LPCWSTR value) {
    return WithFile(handle, [&](YKTFile& file) { return file.SetCommentAttributeString(name, value); });
}

}  // extern "C"
