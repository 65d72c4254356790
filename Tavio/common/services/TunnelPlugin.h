// What the client fixes of the VPN tunnel plug-in: its VPN type, the named
// pasteboard of its disconnect reason, and its messages. A message is a
// 64-bit type in native byte order followed by the type's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Tavio {

#define kTavioVPNPluginType "com.korvelnetworks.korvel-tavio.vpnplugin"
#define kTavioVPNPluginPasteboard "com.korvelnetworks.tavio.vpnplugin.pasteboard"

// Message types. The client requests 1, 2, 8 and 9 (1 and 8 together); the
// plug-in sends 1, 2, 4 and 8.
enum KNVPNMessageType : uint64_t {
    kKorvelVPNSessionInfo = 1,
    kKorvelVPNPacketStats = 2,
    kKorvelVPNConnectionErrorMsg = 4,
    kKorvelVPNTunnelType = 8,
    kKorvelVPNSessionInfoAndTunnelType = 9,
};

// Addresses are host-order 32-bit values in the low half.
struct KNVPNSessionInfo {
    uint64_t m_internal_ip;
    uint64_t m_internal_ip_mask;
    uint64_t m_dns_server_ip;
    int64_t m_mode; // tunnel mode; the tunnel type in message 8
    char m_username[255];
    char m_padding;
};
static_assert(sizeof(KNVPNSessionInfo) == 288, "session record layout");
static_assert(offsetof(KNVPNSessionInfo, m_internal_ip_mask) == 8, "session record layout");
static_assert(offsetof(KNVPNSessionInfo, m_dns_server_ip) == 16, "session record layout");
static_assert(offsetof(KNVPNSessionInfo, m_mode) == 24, "session record layout");
static_assert(offsetof(KNVPNSessionInfo, m_username) == 32, "session record layout");

struct KNVPNCounts {
    uint64_t sent;
    uint64_t rcvd;
};
// Packet or byte counts: the same 16 bytes read either way.
struct KNVPNSessionStats {
    union {
        KNVPNCounts packet_count_;
        KNVPNCounts bytes_count_;
    } stats_;
};
static_assert(sizeof(KNVPNSessionStats) == 16, "statistics record layout");

constexpr std::size_t kKNVPNMessageHeader = 8;

// Bytes a message of the type holds at least; 0 for a type the client does
// not read.
std::size_t KNVPNMessageSize(uint64_t type);

// One message from the plug-in, as read.
struct KNVPNPluginMessage {
    uint64_t type = 0;
    KNVPNSessionInfo sessionInfo{}; // types 1 and 8; the user name always terminated
    KNVPNSessionStats stats{};      // type 2
    int64_t errorCode = 0;          // type 4
};

// The message in the bytes; nothing, with a log line, for a message shorter
// than its type needs, and nothing for a type the client does not read.
std::optional<KNVPNPluginMessage> DecodeKNVPNMessage(const uint8_t* bytes, std::size_t size);

// Messages as the plug-in sends them.
std::string EncodeKNVPNSessionInfo(uint64_t type, const KNVPNSessionInfo& info);
std::string EncodeKNVPNStats(const KNVPNSessionStats& stats);
std::string EncodeKNVPNError(int64_t code);

// The plug-in's disconnect reason text: a whole signed 64-bit decimal, else 0
// with a log line.
int64_t ParseKNVPNReasonCode(const std::string& text);

} // namespace Tavio
