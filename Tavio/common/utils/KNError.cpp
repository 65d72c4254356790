/*
 * Turns the client's numeric codes into domain, texts and connection-log line, and wraps them as
 * error values. Two constant tables hold the rows, and a row is found by its position, so a lookup
 * is index arithmetic with a bounds check. errorWithCode is the central step: it picks the table
 * by the sign of the code, translates the row's texts and packs them into the user information.
 * The plug-in's IKE failures first go through a range map to one of these codes and then take the
 * same path.
 */
#include "Tavio/common/utils/KNError.h"

#include "Tavio/common/logger/KNLogger.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

namespace {

constexpr const char* kGeneral = "TavioErrorDomainGeneral";
constexpr const char* kConfig = "TavioErrorDomainConfig";
constexpr const char* kVPN = "TavioErrorDomainVPN";
constexpr const char* kUI = "TavioErrorDomainUI";
constexpr const char* kNetwork = "TavioErrorDomainNetwork";
constexpr const char* kLogs = "TavioErrorDomainLogs";
constexpr const char* kConnectionLog = "TavioMessageDomainConnectionLog";
// The texts here and in the tables are also the lookup keys of the translations, so changing a
// single letter loses the translation until the strings follow.
constexpr const char* kAdmin = "Contact your network administrator.";
constexpr const char* kDownloadAgain = "Download again or contact network administrator.";
constexpr const char* kNoCertificate = "There is no certificate in keychain.";

// Position carries the meaning: code c sits at index -c-1, so -1 is at 0 and -29 at 28. Add new
// codes at the end; a row inserted in between would shift the later codes to a neighbour's text.
const KNCodeEntry kErrors[] = {
    {kGeneral, -1, "Unknown error occured.", kAdmin, "Unknown error occured"},
    {kConfig, -2, "User authentication failed.", "Verify username/password.", "User authentication failed"},
    {kConfig, -3, "Invalid VPN configuration.", kAdmin, "Invalid VPN configuration"},
    {kConfig, -4, "Failed to save VPN configuration.", kAdmin, "Failed to save VPN configuration"},
    {kConfig, -5, "VPN configuration download failed.", "Send Logs to network administrator.",
     "VPN configuration download failed"},
    {kGeneral, -6, "Unknown Error.", "Send Log to network administrator.", "Unknown error"},
    {kConfig, -7, "VPN configuration update failed.",
     "Try to reconnect or Send Logs to network administrator.", "VPN configuration update failed"},
    {kVPN, -8, "Extended user authentication failed.", "Verify user credentials.",
     "Extended user authentication failed"},
    {kVPN, -9, "Incorrect certificate.", "Provide correct certificate.", "Incorrect certificate selected"},
    {kVPN, -10, kNoCertificate, kAdmin, "No certificate found in key chain"},
    {kVPN, -11, kNoCertificate, kAdmin, "No certificate found in key chain"},
    {kConfig, -12, "Failed to establish VPN connection- Invalid VPN profile.", kAdmin, "Invalid VPN profile"},
    {kUI, -13, "Invalid server address.", "Contact to network administrator.", "Server address is invalid"},
    {kConfig, -14, "Failed to download VPN profile- No response from server.", kDownloadAgain,
     "No response from server"},
    {kConfig, -15, "Failed to download VPN profile- Invalid response from server.", kDownloadAgain,
     "Invalid response from server"},
    {kConfig, -16, "Failed to parse authentication profiles.", kDownloadAgain,
     "Failed to parse authentication profiles"},
    {kNetwork, -17, "Captive portal network detected.", "Login to captive portal and connect to VPN.",
     "Captive Portal Network detected"},
    {kNetwork, -18, "Remote server not reachable.",
     "Check your internet connection or contact your network administrator.", "Remote server not reachable"},
    {kUI, -19, "User declined login agreement.", "", "User declined login agreement"},
    {kConfig, -20, "Failed to parse VPN profile.", "Download again or contact your network administrator.",
     "Failed to parse VPN profile"},
    {kVPN, -21, "Failed to initiate VPN connection.",
     "Click Settings > VPN Profiles > Clear Profile. Download new VPN profile.",
     "Failed to start VPN connection"},
    {kGeneral, -22, "System memory low.", "", "Failed to allocate memory"},
    {kVPN, -23, "IKE negotication failed.", "Reconnect or contact your network administrator.",
     "IKE negotication failed"},
    {kVPN, -24, "SSL connection failed.", kAdmin, "SSL connection failed"},
    {kVPN, -25, "VPN certificate missing from Keychain Access.",
     "Install the missing VPN certificate in Keychain Access.",
     "VPN certificate missing from Keychain Access"},
    {kVPN, -26, "Failed to install VPN callbacks.", "Relaunch TAVIO and connect again.",
     "Failed to install VPN callbacks"},
    {kVPN, -27, "Failed to resolve server name.",
     "Check internet connection or contact your network administrator.", "Failed to resolve server name"},
    {kLogs, -28, "Log file generation failed.", kAdmin, "Log file generation failed"},
    {kLogs, -29, "Failed to send logs.", "Attach generated logs manually and send to network administrator.",
     "Failed to send generated log file"},
};

// The blank row 0 keeps index and code equal, so that code 16 is at index 16. It is reached
// through getStatusDescription(0), but not through getCodeDescription.
const KNCodeEntry kStatuses[] = {
    {kGeneral, 0, "", "", ""},
    {kConnectionLog, 1, "VPN configuration downloaded successfully", "",
     "VPN configuration downloaded successfully"},
    {kConnectionLog, 2, "VPN connection established succesfully", "VPN connection established succesfully",
     "VPN connection established succesfully"},
    {kConnectionLog, 3, "VPN connection disconnected", "VPN connection disconnected",
     "VPN connection disconnected"},
    {kConnectionLog, 4, "VPN connecting", "VPN connecting", "VPN state changed to connecting"},
    {kConnectionLog, 5, "VPN disconnecting", "VPN disconnecting", "VPN state changed to disconnecting"},
    {kConnectionLog, 6, "Detected trusted network", "", "Network category detected as Trusted"},
    {kConnectionLog, 7, "Detected untrusted network", "", "Network category detected as Untrusted"},
    {kConnectionLog, 8, "Network category is unknown", "", "Network category is unknown"},
    {kConnectionLog, 9, "VPN configuration updated successfully.", "",
     "VPN configuration updated successfully"},
    {kConnectionLog, 10, "VPN disconnected- Session timed out", "Connect manually.",
     "VPN disconnected- Session timed out."},
    {kConnectionLog, 11, "User accepted login agreement.", "", "User accepted login agreement"},
    {kVPN, 12, "VPN configuration changed.", "", "VPN configuration changed internally"},
    {kConnectionLog, 13, "Application loaded successfully.", "", "Application loaded successfully"},
    {kConnectionLog, 14, "Log generation request by user.", "", "User requested log generation"},
    {kConnectionLog, 15, "Log file generated successfully.", "", "Log file generated successfully"},
    {kConnectionLog, 16, "Logs generated successfully.", "Check default mail client for logs.",
     "Logs generated successfully"},
};

constexpr int kErrorRows = int(sizeof kErrors / sizeof kErrors[0]);
constexpr int kStatusRows = int(sizeof kStatuses / sizeof kStatuses[0]);
// Catches a row added or dropped without a new count, but not two rows in the wrong order.
static_assert(kErrorRows == 29 && kStatusRows == 17, "one row per code");

// The plug-in's IKE failure codes, in ranges from high to low.
struct IKERange {
    // Both ends are inclusive. The values are negative, so high is the end nearer to zero.
    int high;
    int low;
    int code;
};
// The ranges cover -14970 down to -14999 without gap or overlap, so the order of the rows does not
// affect the result. The last row gives 10, which is a status and not an error code.
const IKERange kIKEMap[] = {
    {-14998, -14999, -1},  {-14997, -14997, -22}, {-14995, -14996, -23}, {-14994, -14994, -9},
    {-14984, -14993, -23}, {-14983, -14983, -18}, {-14982, -14982, -8},  {-14976, -14981, -23},
    {-14975, -14975, -24}, {-14974, -14974, -27}, {-14973, -14973, -19}, {-14972, -14972, -27},
    {-14971, -14971, -1},  {-14970, -14970, 10},
};

// The main bundle's translation of the text; the text itself when there is none.
CFRef<CFStringRef> Localized(const char* text)
{
    CFRef<CFStringRef> key = StringOf(text);
    if (!*text)
        return key;
    // The Copy call returns a reference the caller must release, so it is adopted. A null result
    // falls back to the untranslated text.
    CFRef<CFStringRef> found = CFRef<CFStringRef>::Adopt(
        CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key.get(), CFSTR(""), nullptr));
    return found ? found : key;
}

} // namespace

const KNCodeEntry* KNError::getErrorDescription(int code)
{
    // Widened to long before the sign change, so that the smallest int does not overflow where
    // long is the wider type. -23 gives 22; a positive code is used as it stands, so 5 gives the
    // row of -6.
    const long index = code < 0 ? -long(code) - 1 : long(code);
    // -30 gives index 29, one past the last row, and so null. The pointer leads into a static
    // table and is not to be freed.
    return index >= 0 && index < kErrorRows ? &kErrors[index] : nullptr;
}

const KNCodeEntry* KNError::getStatusDescription(int code)
{
    return code >= 0 && code < kStatusRows ? &kStatuses[code] : nullptr;
}

bool KNError::isErrorStatusCode(int code)
{
    // Zero counts as an error, so getCodeDescription(0) gives the row of -1.
    return code <= 0;
}

const KNCodeEntry* KNError::getCodeDescription(int code)
{
    return isErrorStatusCode(code) ? getErrorDescription(code) : getStatusDescription(code);
}

// Serves statuses as well: code 1 gives a value in the connection-log domain, so a non-null result
// does not by itself mean a failure.
TavioErrorPtr KNError::errorWithCode(int code)
{
    const KNCodeEntry* row = getCodeDescription(code);
    if (!row) {
        // An unlisted code such as 17 or -30 ends here, so callers must be ready for null.
        TAVIO_LOG(kTavioLogError, "No entry for code %d", code);
        return nullptr;
    }
    const CFRef<CFStringRef> description = Localized(row->description);
    const CFRef<CFStringRef> recovery = Localized(row->recoverySuggestion);
    const CFRef<CFStringRef> logText = Localized(row->connectionLogText);
    // Stores the argument, while the error value carries the row's code. For 0 the two differ: the
    // number here is 0, the error's code -1.
    const CFRef<CFNumberRef> status =
        CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &code));
    // Keys and values pair up by position, and the count of 4 below must follow both arrays. The
    // dictionary's callbacks retain the values, so the local references can go when the function
    // returns.
    const void* keys[] = {kTavioLocalizedDescriptionKey, kTavioLocalizedRecoverySuggestionKey,
                          kTavioConnectionLogStringKey, kTavioStatusCodeKey};
    const void* values[] = {description.get(), recovery.get(), logText.get(), status.get()};
    const CFRef<CFDictionaryRef> info = CFRef<CFDictionaryRef>::Adopt(CFDictionaryCreate(
        nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return MakeTavioError(row->domain, row->code, info.get());
}

TavioErrorPtr KNError::errorWithOSStatus(int status)
{
    return MakeTavioError(kTavioOSStatusErrorDomain, status);
}

std::optional<int> KNError::translateIKECode(long long pluginCode)
{
    // These limits enclose the map exactly; a new range outside them would not be found until they
    // are widened too.
    if (pluginCode >= -14969 || pluginCode <= -15000)
        return std::nullopt;
    for (const IKERange& range : kIKEMap) {
        // For -14990 the range from -14984 to -14993 matches and gives -23, the IKE negotiation
        // failure.
        if (pluginCode <= range.high && pluginCode >= range.low)
            return range.code;
    }
    return std::nullopt;
}

TavioErrorPtr KNError::errorWithIKECode(long long pluginCode)
{
    const std::optional<int> code = translateIKECode(pluginCode);
    // A plug-in code outside the map gives null without a log line. -14970 becomes 10, so the
    // result then describes the timed-out session.
    return code ? errorWithCode(*code) : nullptr;
}

CFRef<CFDictionaryRef> KNError::getMessageInfoDictionaryForStatus(int code)
{
    // Takes the dictionary out of a full error value, so a log entry and an error for the same
    // code carry the same texts.
    const TavioErrorPtr error = errorWithCode(code);
    return error ? error->userInfo : CFRef<CFDictionaryRef>();
}

} // namespace Tavio
