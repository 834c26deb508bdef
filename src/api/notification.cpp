// KTSetNotificationEvent: the event goes to the stream, through the file
// object's own ISynchronizeEvent view.
#include "api/export.h"

using orvek::YKTFile;

extern "C" {

KT_EXPORT BOOL KTAPI KTSetNotificationEvent(HANDLE handle, HANDLE event) {
    return orvek::api::WithFile(handle, [&](YKTFile& file) -> BOOL {
        return SUCCEEDED(static_cast<ISynchronizeEvent&>(file).SetEventHandle(&event)) ? 1 : 0;
    });
}

}  // extern "C"
