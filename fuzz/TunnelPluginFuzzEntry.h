// Fuzz entry of the tunnel plug-in's messages: the bytes through the message
// decoder, and as text through the disconnect reason parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Tavio/common/services/TunnelPlugin.h"

namespace qs_fuzz {

inline int FuzzTunnelPlugin(const uint8_t* data, size_t size)
{
    size_t total = 0;
    if (const auto message = Tavio::DecodeKNVPNMessage(data, size)) {
        const size_t name = std::strlen(message->sessionInfo.m_username);
        if (name >= sizeof message->sessionInfo.m_username)
            __builtin_trap();
        total += name + size_t(message->sessionInfo.m_mode) +
                 size_t(message->stats.stats_.packet_count_.rcvd) + size_t(message->errorCode);
    }
    total += size_t(Tavio::ParseKNVPNReasonCode(std::string(reinterpret_cast<const char*>(data), size)));
    return total > 0 ? 0 : 0;
}

} // namespace qs_fuzz
