// CSysInfoHealthClassInfoFactory: the system-information health class (id 0).
// It tells the policy server the operating system's name and the machine's
// hardware address, and turns the server's verdict on the system itself into
// two user messages. It always collects and remediates nothing.
#pragma once

#include <functional>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

namespace VELMAR_COMMON {
class Logger;
}

class CSysInfoHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    // Where the facts come from; empty members take the system's own
    // (HostInfoUtil::GetOSname, NetworkIfHelper::GetMacAddress(0)).
    struct Sources {
        std::function<std::string()> osName;     // UTF-8, "" when unknown
        std::function<std::string()> macAddress; // six raw bytes, "" when none
    };

    // Attribute ids of the application "SystemInfo".
    static constexpr UINT16 kOsNameAttribute = 1;
    static constexpr UINT16 kMacAddressAttribute = 2;

    explicit CSysInfoHealthClassInfoFactory(CHealthClassInfoConfig* config, Sources sources = {});

    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    // The OS display string from the system's name, "Unknown macOS" when it
    // has none; always true.
    BOOL GetOSDisplayString();
    // Reads the hardware address; false when there is none.
    BOOL GetMACAddress();

    const std::wstring& OSDisplayString() const { return m_osDisplayString; }

    static const VELMAR_COMMON::Logger& logger();

private:
    Sources m_sources;
    std::wstring m_osDisplayString = L"Unknown";
    std::string m_macAddress;
    std::wstring m_applicationName = L"SystemInfo";
};
