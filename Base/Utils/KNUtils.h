// Stateless helpers of the menu-bar application: URL escaping, creation of an
// object by class name, scrambling of short secrets kept in the preferences,
// UTF-8 copies, platform version tests and the path of the system's VPN
// agent. A null text argument stands for a missing one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Commom/KorvelCrypto.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFString.h"

// Base of the classes that instantiateWithClassName creates.
class KNObject {
public:
    virtual ~KNObject() = default;
};

class KNUtils {
public:
    KNUtils() = delete;

    // Every byte of the UTF-8 text that is no ASCII letter or digit as "%"
    // and two lower-case hex digits; none for a null text.
    static std::optional<std::string> strEscape(const char* text);

    using Factory = std::function<std::unique_ptr<KNObject>()>;
    // Enters the factory of a class name (replacing an earlier one).
    static void registerClass(const std::string& className, Factory factory);
    // A new object of the class registered under the name; null for an
    // unknown or null name.
    static std::unique_ptr<KNObject> instantiateWithClassName(const char* className);

    // The scrambled form of text (korvelEncryptBuffer); none on failure or
    // for a text with a zero byte.
    static std::optional<std::string> encryptedString(const std::string& text);
    static std::optional<std::string> encryptedString(const std::string& text, const KorvelKeySet& keys);
    // The plain text of a scrambled text (korvelDecryptBuffer); none for a
    // null text or on failure. The caller wipes it after use.
    static std::optional<std::string> plainString(const char* scrambled);
    static std::optional<std::string> plainString(const char* scrambled, const KorvelKeySet& keys);

    // A zero-terminated UTF-8 copy in a buffer of four bytes per UTF-16 unit
    // and one for the zero; null for a null string or a failed conversion.
    static std::unique_ptr<char[]> toUTF8String(CFStringRef string);

    // The platform's AppKit version number (the setting
    // "AppKitVersionNumber").
    static double appKitVersionNumber();
    static bool isMacOSXYosemiteOrGreater();
    static bool isMacOSXVersionAboveOrEqual(double version);
    // The system's VPN agent inside the root folder, and its name.
    static std::string getVPNAgentBinaryPath();
    static std::string getVPNAgentBinaryName();
};

// A calendar in one time zone, for counting civil days.
class NSCalendar {
public:
    // The process's local time zone.
    NSCalendar() = default;
    // A time-zone rule in the POSIX layout but with offsets east of UTC
    // positive (Boost's posix_time_zone), e.g. "CET+1CEST,M3.5.0,M10.5.0/3";
    // a rule that does not parse is taken as UTC.
    explicit NSCalendar(std::string posixTimeZone);

    // The local calendar day of to minus that of from (negative when to lies
    // before from).
    long daysWithinEraFromDate(CFAbsoluteTime from, CFAbsoluteTime to) const;

private:
    long DayNumber(CFAbsoluteTime at) const;

    std::string m_timeZone;
};
