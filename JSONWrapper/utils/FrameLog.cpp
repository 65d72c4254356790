#include "JSONWrapper/utils/FrameLog.h"

#include "JSONWrapper/messaging/MessageType.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

namespace FrameLog {

std::size_t CutLength()
{
    return static_cast<std::size_t>(qs_settings::GetNumber("LoggedFrameLength", 512));
}

std::wstring Describe(const std::string& frame, int type, int id)
{
    if (type == JSON_WRAPPER::MT_UPDATE_SENTREL_INFO_REQUEST || type == JSON_WRAPPER::MT_REGISTER || type < 0)
        return L"[type " + std::to_wstring(type) + L", id " + std::to_wstring(id) + L", " +
               std::to_wstring(frame.size()) + L" bytes]";
    return VELMAR_COMMON::Logging::LogExcerpt(frame, CutLength());
}

} // namespace FrameLog
