// The client's codes: errors -1 to -29 (and 0), statuses 1 to 16, each with
// its domain, texts and connection-log line; error values made from them; the
// tunnel plug-in's IKE failure codes translated into them.
#pragma once

#include <optional>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// Further keys of an information dictionary and a connection-log entry.
#define kTavioConnectionLogStringKey CFSTR("TavioMessageLocalizedConnectionLogString")
#define kTavioStatusCodeKey CFSTR("TavioMessageStatusCode")
#define kTavioConnectionLogColorKey CFSTR("TavioMessageLocalizedConnectionLogColor")
#define kTavioEventTimeKey CFSTR("EventTime")

struct KNCodeEntry {
    const char* domain;
    int code;
    const char* description;
    const char* recoverySuggestion;
    const char* connectionLogText;
};

class KNError {
public:
    KNError() = delete;

    // Row -code-1 for a negative code, row code otherwise (0 is the row of -1).
    static const KNCodeEntry* getErrorDescription(int code);
    // Row code, for 0 to 16.
    static const KNCodeEntry* getStatusDescription(int code);
    static bool isErrorStatusCode(int code);
    static const KNCodeEntry* getCodeDescription(int code);

    // The row's domain and code, the information dictionary as user
    // information (its status code the argument); null for a code without row.
    static TavioErrorPtr errorWithCode(int code);
    static TavioErrorPtr errorWithOSStatus(int status);
    // errorWithCode of the translated code; null for a code outside the map.
    static TavioErrorPtr errorWithIKECode(long long pluginCode);
    static std::optional<int> translateIKECode(long long pluginCode);
    // The body of a connection-log entry for the code; null without row.
    static CFRef<CFDictionaryRef> getMessageInfoDictionaryForStatus(int code);
};

} // namespace Tavio
