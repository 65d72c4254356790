/*
 * Runs the log helper on the calling thread and reduces its outcomes, an archive, an error, a
 * TavioException or nothing at all, to a single call of the completion before collectLogs()
 * returns.
 */
#include "Tavio/common/appmanager/LogHelperCollection.h"

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/NetworkUtils.h"

namespace Tavio {

LogHelperCollection::LogHelperCollection(StateSource state, LogCollectionSeams seams)
    : m_state(std::move(state)), m_seams(std::move(seams))
{
}

void LogHelperCollection::collectLogs(Completion done)
{
    // The default networkInfo goes into a copy, so m_seams stays as it was given. The lambda holds
    // its own copy of the state source and asks it only when the network line is wanted.
    LogCollectionSeams seams = m_seams;
    if (!seams.networkInfo) {
        StateSource state = m_state;
        seams.networkInfo = [state] {
            return NetworkUtils::getNetworkInfoForPrimaryInterface(state ? state() : nullptr).description();
        };
    }
    std::string path;
    TavioErrorPtr error;
    try {
        if (std::optional<std::string> archive = LogHelper::collectLogs(&error, seams))
            path = *archive;
    } catch (const TavioException& e) {
        TAVIO_LOG(kTavioLogError, "Log collection failed - %s", e.reason().c_str());
        error =
            MakeTavioErrorWithDescription(kTavioLogsErrorDomain, kTavioLogCollectionFailedCode, e.reason());
    }
    if (path.empty() && !error)
        error = MakeTavioErrorWithDescription(kTavioLogsErrorDomain, kTavioLogCollectionFailedCode,
                                              "No archive was made");
    // An error wins over a path: if the helper gave both, the completion still gets an empty path.
    if (done)
        done(error ? std::string() : path, error);
}

} // namespace Tavio
