// HostInfoUtil: who this machine is: host name, the host id that identifies
// the endpoint to the policy server, hardware UUID and serial number,
// operating-system name, type and architecture, console user. No per-object
// data: the operations may be called on a temporary object or on the class;
// the caches are class-wide and guarded by one mutex.
#pragma once

#include <string>

namespace VELMAR_COMMON {

class Logger;

class HostInfoUtil {
public:
    HostInfoUtil() {}
    ~HostInfoUtil() {}

    static std::string GetHostname();
    // The same text as GetHostname (no name resolution).
    static std::string GetHostnameFQDN();
    // 32 lower-case hex digits: the MD5 of the serial number, else of the
    // hardware UUID, else of the MAC text of adapter 0. Computed once and
    // cached; "" (not cached) when there is no source.
    static std::string GetHostID();
    static bool GetHardwareIDAndSerialNumber(std::string& hardwareId, std::string& serialNumber);
    static bool GetHardwareIDAndSerialNumberMac(std::string& hardwareId, std::string& serialNumber);
    static void UpdateHostId(const std::string& id);
    static bool IsHostIdUpdated();
    // "<product name> <version> <build>", "Mac OS X" shown as "macOS"; the
    // three values come from one run of "sw_vers". Cached.
    static std::string GetOSname();
    static std::string GetFullOSName();
    static std::string GetOSFullnameMac();
    static std::string GetOSnameMac();
    static std::string GetOSType();    // "macOS"
    static std::string GetOSTypeMac(); // "macOS"
    // The product version is 10.6 or later; read anew on every call.
    static bool IsSnowLeopardOrAbove();
    // Machine architecture, "Unknown" when it cannot be read.
    static std::string GetOSarch();
    static std::string GetCurrentUserDomainName();

    static Logger& logger();

    // Empties the caches (for tests).
    static void ResetCaches();

private:
    static std::string FetchHostname();

    static std::string m_szHostId;
    static bool m_bHostIdUpdated;
    static std::string m_szOSName;
};

} // namespace VELMAR_COMMON
