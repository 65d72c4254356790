#include "JSONWrapper/utils/Netstrings.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.Netstrings");

bool IsAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::uint64_t Netstrings::GetMaxFrameLength()
{
    return qs_settings::GetNumber("NetstringFrameCap", kDefaultMaxFrameLength);
}

void Netstrings::SetMaxFrameLength(std::uint64_t bytes)
{
    qs_settings::Set("NetstringFrameCap", std::to_string(bytes));
}

bool Netstrings::Encode(const std::string& text, std::string* frame)
{
    if (frame == nullptr)
        return false;
    std::string clean;
    const std::string* payload = &text;
    if (!IsAscii(text)) {
        StringUtils::toUTF8(text, &clean);
        payload = &clean;
    }
    const std::string length = std::to_string(payload->size());
    std::string out;
    out.reserve(length.size() + payload->size() + 2);
    out.append(length).append(1, ':').append(*payload).append(1, ',');
    frame->swap(out);
    return true;
}

bool Netstrings::Decode(const std::string& input, std::list<std::string>* items, bool logItems)
{
    if (items == nullptr) {
        QS_LOG_ERROR(s_log, L"Bad message list in the input");
        return false;
    }
    NetstringDecoder decoder;
    decoder.Feed(input);
    for (;;) {
        std::string payload;
        switch (decoder.Next(&payload)) {
        case NetstringDecoder::Status::Frame:
            if (logItems)
                QS_LOG_DEBUG(s_log, L"Extracted Netstrings message = " << Widen(payload));
            items->push_back(std::move(payload));
            break;
        case NetstringDecoder::Status::Incomplete:
            return decoder.Idle();
        case NetstringDecoder::Status::Malformed:
            QS_LOG_ERROR(s_log, Widen(decoder.ErrorMessage()));
            return false;
        }
    }
}

bool Netstrings::Decode(const std::string& input, std::string* item, bool logItems)
{
    if (item == nullptr)
        return false;
    std::list<std::string> items;
    if (!Decode(input, &items, logItems) || items.empty())
        return false;
    *item = std::move(items.front());
    return true;
}

} // namespace JSON_WRAPPER
