#include "JSONWrapper/messaging/backend/SentrelInfoDecode.h"

#include <openssl/crypto.h>

#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::SystemUtils;

namespace JSON_WRAPPER {

namespace {

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

} // namespace

SentrelInfoDecodeResult DecodeSentrelInfo(const std::string& stored, CSentrelInfo& info)
{
    if (stored.empty())
        return SentrelInfoDecodeResult::EmptyFile;
    std::string hex = SystemUtils::DecodeBase64(stored);
    if (hex.empty())
        return SentrelInfoDecodeResult::EmptyData;
    std::string json = SystemUtils::DecryptData(hex, false);
    Wipe(hex);
    const bool parsed = !json.empty() && info.Parse(json);
    Wipe(json);
    if (!parsed)
        return SentrelInfoDecodeResult::ParseFailed;
    return info.ValidateInfo() ? SentrelInfoDecodeResult::Ok : SentrelInfoDecodeResult::ValidateFailed;
}

} // namespace JSON_WRAPPER
