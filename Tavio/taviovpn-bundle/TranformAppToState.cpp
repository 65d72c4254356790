/*
 * Applies TransformProcessType to the calling process and reduces its status to success or
 * failure.
 */
#include "Tavio/taviovpn-bundle/TranformAppToState.h"

#include "Tavio/common/logger/KNLogger.h"
#include "platform/AppKit/NSApplication.h"

namespace Tavio {

bool TranformAppToState(uint32_t state)
{
    // A high part of 0 with kCurrentProcess names the caller without looking up its real serial
    // number.
    const ProcessSerialNumber psn{0, kCurrentProcess};
    const OSStatus status = TransformProcessType(&psn, state);
    if (status != noErr && status != paramErr) {
        TAVIO_LOG(
            kTavioLogError,
            "TranformAppToState: Unable to transform App state. Error - Error Domain=NSOSStatusErrorDomain "
            "Code=%d",
            static_cast<int>(status));
    }
    return status == noErr;
}

} // namespace Tavio
