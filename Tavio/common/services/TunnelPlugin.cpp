/*
 * Turns the tunnel plug-in's byte messages into records and back, and reads its disconnect reason
 * text. The encoders share one helper that puts the 8 type bytes before the raw payload; the
 * decoder reads the type, looks up the least length for it and copies the payload only when that
 * many bytes are there. Payloads are memory images in native byte order, so both ends must agree
 * on record layout and byte order. No state is kept between calls.
 */
#include "Tavio/common/services/TunnelPlugin.h"

#include <charconv>
#include <cstring>

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

namespace {

std::string WithType(uint64_t type, const void* payload, std::size_t size)
{
    std::string bytes(kKNVPNMessageHeader + size, '\0');
    std::memcpy(&bytes[0], &type, sizeof type);
    std::memcpy(&bytes[kKNVPNMessageHeader], payload, size);
    return bytes;
}

} // namespace

std::size_t KNVPNMessageSize(uint64_t type)
{
    // With the 8-byte header the sizes come to 296 for types 1 and 8, 24 for type 2 and 16 for
    // type 4. The combined request type 9 has no case, so a message bearing it counts as unknown.
    switch (type) {
    case kKorvelVPNSessionInfo:
    case kKorvelVPNTunnelType:
        return kKNVPNMessageHeader + sizeof(KNVPNSessionInfo);
    case kKorvelVPNPacketStats:
        return kKNVPNMessageHeader + sizeof(KNVPNSessionStats);
    case kKorvelVPNConnectionErrorMsg:
        return kKNVPNMessageHeader + sizeof(int64_t);
    default:
        return 0;
    }
}

std::optional<KNVPNPluginMessage> DecodeKNVPNMessage(const uint8_t* bytes, std::size_t size)
{
    if (!bytes || size == 0) {
        TAVIO_LOG(kTavioLogError, "Received IPC message. Error - NULL IPC Message");
        return std::nullopt;
    }
    if (size < kKNVPNMessageHeader) {
        TAVIO_LOG(kTavioLogError, "Received IPC message of %zu bytes, too short for its type; dropped", size);
        return std::nullopt;
    }
    KNVPNPluginMessage message;
    // Copied, not read through a cast pointer, because the buffer need not be aligned for a 64-bit
    // value.
    std::memcpy(&message.type, bytes, sizeof message.type);
    const std::size_t need = KNVPNMessageSize(message.type);
    if (need == 0) {
        TAVIO_LOG(kTavioLogDetail, "Received IPC message of type %llu; ignored",
                  static_cast<unsigned long long>(message.type));
        return std::nullopt;
    }
    // Only a short message is refused. A 30-byte message of type 2 is accepted and its last 6
    // bytes are ignored.
    if (size < need) {
        TAVIO_LOG(kTavioLogError, "Received IPC message of type %llu with %zu bytes, %zu needed; dropped",
                  static_cast<unsigned long long>(message.type), size, need);
        return std::nullopt;
    }
    const uint8_t* payload = bytes + kKNVPNMessageHeader;
    switch (message.type) {
    case kKorvelVPNSessionInfo:
    case kKorvelVPNTunnelType:
        std::memcpy(&message.sessionInfo, payload, sizeof message.sessionInfo);
        // The sender may fill all 255 bytes, so the last is overwritten; at most 254 characters of
        // the name survive.
        message.sessionInfo.m_username[sizeof message.sessionInfo.m_username - 1] = '\0';
        message.sessionInfo.m_padding = '\0';
        break;
    case kKorvelVPNPacketStats:
        std::memcpy(&message.stats, payload, sizeof message.stats);
        break;
    // Only type 4 gets here, since the size check has dropped the types without a size. A type
    // added to KNVPNMessageSize needs its own case here.
    default:
        std::memcpy(&message.errorCode, payload, sizeof message.errorCode);
        break;
    }
    return message;
}

std::string EncodeKNVPNSessionInfo(uint64_t type, const KNVPNSessionInfo& info)
{
    return WithType(type, &info, sizeof info);
}

std::string EncodeKNVPNStats(const KNVPNSessionStats& stats)
{
    return WithType(kKorvelVPNPacketStats, &stats, sizeof stats);
}

std::string EncodeKNVPNError(int64_t code)
{
    return WithType(kKorvelVPNConnectionErrorMsg, &code, sizeof code);
}

int64_t ParseKNVPNReasonCode(const std::string& text)
{
    int64_t code = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, code, 10);
    // The whole text must be consumed: "-5" gives -5, while "12x", " 12", "+12" and a value beyond
    // 64 bits all give 0.
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        // The text comes from outside this process, so the log line shows at most 64 bytes of it,
        // with control and non-ASCII bytes as question marks.
        std::string shown = text.substr(0, 64);
        for (char& c : shown)
            c = (c >= 0x20 && c < 0x7F) ? c : '?';
        TAVIO_LOG(kTavioLogError, "Disconnect reason \"%s\" is not a number; taken as 0", shown.c_str());
        return 0;
    }
    return code;
}

} // namespace Tavio
