// The reply document of one command, written by the reply codec. A failure
// of the codec, of whatever kind, is logged as the command's error line and
// gives the empty reply.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "common/Logging/Log.h"

namespace agent_helper {

VELMAR_COMMON::Logger& CommandLog();

// operation: the command's own prefix of its log lines, without the colon;
// beforeReply (may be empty) runs first, its throw taken as the codec's.
template <typename Record>
std::string WriteReply(const Record& record, const wchar_t* operation,
                       const std::function<void()>& beforeReply)
{
    std::string failure;
    try {
        if (beforeReply)
            beforeReply();
        CWebServiceFactory factory;
        return factory.Marshal(record);
    } catch (const char* text) {
        failure = text != nullptr ? text : "";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    QS_LOG_ERROR(CommandLog(), operation << L": Caught Exception while creating response XML - "
                                         << VELMAR_COMMON::Logging::Widen(failure));
    return std::string();
}

} // namespace agent_helper
