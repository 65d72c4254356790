// Entry function of the stored-credentials fuzz target: the input as the text
// of "Sentrel.info", through the decoder the session reads the file with,
// walking the record it fills. The libFuzzer target and the corpus replay
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "JSONWrapper/messaging/backend/SentrelInfoDecode.h"

namespace qs_fuzz {

// 0 always.
inline int FuzzSentrelInfo(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    JSON_WRAPPER::CSentrelInfo info;
    const JSON_WRAPPER::SentrelInfoDecodeResult result = JSON_WRAPPER::DecodeSentrelInfo(text, info);
    volatile size_t sink = static_cast<size_t>(result) + info.ToString().size() + info.m_sPassword.size();
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
