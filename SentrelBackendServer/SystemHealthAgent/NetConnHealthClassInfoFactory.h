// CNetConnHealthClassInfoFactory: the health class "network_connections"
// (id 15). It reports the active IPv4 connections of the machine, one
// application per interface plus "NetworkConnections" with their count, and
// turns the server's allowed-type policy into messages, failed checks and
// disconnect requests for the connections the policy does not allow.
//
// Attributes of each connection's application (empty values are left out):
//   2 name, 3 display name, 4 MAC text, 5 type code (1 wired, 2 wireless,
//   3 VPN, 4 others; left out for 0), 6 IPv4 text, 18 IPv6 list (16-bit
//   big-endian count and text per address), 8 status word (1 = active).
// "NetworkConnections" carries 1, the connection count modulo 256.
//
// From the server, on the first application: 320 action (0 none, 1 disable,
// 2 disconnect), 256 allowed type (1 one connection of the listed types, 2
// the same with VPN always allowed, 3 any of the listed types), 257 the
// listed type codes in priority order.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

class CNetConnRemediationHandler;

namespace VELMAR_COMMON {

inline constexpr UINT16 NetConnAllowedType = 256;
inline constexpr UINT16 NetConnAllowedTypeList = 257;
inline constexpr UINT16 NetConnAllowedTypeRemediationAction = 320;

// One active connection.
class NetConnInfo {
public:
    NetConnInfo() = default;
    NetConnInfo(uint32_t first, uint32_t second, const std::string& name, const std::string& deviceName,
                const std::string& physicalAddress, const std::string& ipAddress,
                const std::list<std::string>& ipv6Addresses)
        : m_first(first), m_second(second), m_key(name), m_name(name), m_deviceName(deviceName),
          m_physicalAddress(physicalAddress), m_ipAddress(ipAddress), m_ipv6Addresses(ipv6Addresses)
    {
    }

    uint32_t m_first = 0;
    uint32_t m_second = 0;
    std::string m_key;
    std::string m_name;
    std::string m_deviceName;
    std::string m_physicalAddress;
    uint32_t m_interfaceType = 0;
    std::string m_ipAddress;
    std::list<std::string> m_ipv6Addresses;
    uint8_t m_statusWord = 0;
};

// Bit helpers: a bit index past the width leaves the value as it is and
// tests false.
void BitSet8(signed char& value, signed char bit, bool on);
void BitSet16(short& value, signed char bit, bool on);
void BitSet32(int& value, signed char bit, bool on);
bool BitTest8(signed char value, signed char bit);
bool BitTest16(short value, signed char bit);
bool BitTest32(int value, signed char bit);
void BitFlip8(signed char& value, signed char bit);
void BitFlip16(short& value, signed char bit);
void BitFlip32(int& value, signed char bit);

} // namespace VELMAR_COMMON

class CNetConnHealthClassInfoFactory : public CHealthClassInfoFactory {
public:
    static constexpr uint32_t kClassId = 15;
    static constexpr UINT16 kActiveConnCount = 1;
    static constexpr UINT16 kActiveConnName = 2;
    static constexpr UINT16 kActiveConnDeviceName = 3;
    static constexpr UINT16 kActiveConnPhysicalAddress = 4;
    static constexpr UINT16 kActiveConnInterfaceType = 5;
    static constexpr UINT16 kActiveConnIPAddress = 6;
    static constexpr UINT16 kActiveConnStatusWord = 8;
    static constexpr UINT16 kActiveConnIPv6Address = 18;

    // Connections by interface name: names, lists and texts come out in
    // name order.
    using ConnectionMap = std::map<std::string, VELMAR_COMMON::NetConnInfo>;

    explicit CNetConnHealthClassInfoFactory(CHealthClassInfoConfig* config);

    void setHealthClassInfoConfig(CHealthClassInfoConfig* config) override;
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 sohVersion, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override;

    BOOL UpdateActiveNetConnList();
    const ConnectionMap& activeConnections() const { return m_activeConnections; }

    HRESULT GetActiveConnCount(VELMAR_COMMON::CAttribute& attribute) const;
    static HRESULT GetActiveNetConnInfo(const VELMAR_COMMON::NetConnInfo& info,
                                        VELMAR_COMMON::CApplicationInfo& app);
    static HRESULT GetActiveNetConnName(const VELMAR_COMMON::NetConnInfo& info,
                                        VELMAR_COMMON::CAttribute& attribute);
    static HRESULT GetActiveNetConnDeviceName(const VELMAR_COMMON::NetConnInfo& info,
                                              VELMAR_COMMON::CAttribute& attribute);
    static HRESULT GetActiveNetConnPhysicalAddress(const VELMAR_COMMON::NetConnInfo& info,
                                                   VELMAR_COMMON::CAttribute& attribute);
    static HRESULT GetActiveNetConnInterfaceType(const VELMAR_COMMON::NetConnInfo& info,
                                                 VELMAR_COMMON::CAttribute& attribute);
    static HRESULT GetActiveNetConnIPAddress(const VELMAR_COMMON::NetConnInfo& info,
                                             VELMAR_COMMON::CAttribute& attribute);
    // The addresses that fit below 65535 bytes; the rest is logged and left out.
    static HRESULT GetActiveNetConnIPv6Address(const VELMAR_COMMON::NetConnInfo& info,
                                               VELMAR_COMMON::CAttribute& attribute);
    static HRESULT GetActiveNetConnStatusWord(const VELMAR_COMMON::NetConnInfo& info,
                                              VELMAR_COMMON::CAttribute& attribute);

    // False for "0.0.0.0" and the "127.0.0." prefix.
    static bool IsValidIP(const std::string& ip);
    // 1 wired, 2 wireless, 3 VPN, 4 anything else (case ignored).
    static uint32_t GetNetworkInterfaceTypeFromString(const std::string& type);

    // handler is null when the evaluation does not remediate.
    HRESULT ProcessNetConnAllowedTypeRemediationActionAttr(const VELMAR_COMMON::CApplicationInfo& app,
                                                           BOOL remediate, CShaMessages& messages,
                                                           CNetConnRemediationHandler* handler, BOOL notify);
    // The names of the known codes of the list, in list order; returns 0.
    static HRESULT ParseNetConnAllowedTypeList(const std::string& list, std::list<std::wstring>& names);
    static void CreateAllowedTypeRemediationMsg(unsigned char allowedType,
                                                const std::list<std::wstring>& names, std::wstring& message);

    // "00:1A:2B" for the bytes 0, 26 and 43.
    static std::string GetPhysicalMACAddress(const unsigned char* bytes, unsigned int count);
    // Appends, in map order, the named connections whose type code is not in
    // codes.
    static void GetNotAllowedConnectionList(unsigned char, const std::string& codes,
                                            const ConnectionMap& connections, std::list<std::wstring>& out);

    static const VELMAR_COMMON::Logger& logger();

private:
    std::wstring m_applicationName = L"NetworkConnections";
    ConnectionMap m_activeConnections;
};
