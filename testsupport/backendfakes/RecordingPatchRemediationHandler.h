// A remediation handler that offers only the patch interface: each request
// is recorded with its arguments and answers the scripted result.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

namespace qs_test {

class RecordingPatchRemediationHandler : public CPatchMgmtRemediationHandler {
public:
    struct Request {
        std::string product;
        int32_t criteria;
        OesisPatchAgentPatchesList patches;
        int32_t count;
        BOOL notify;
    };

    HRESULT InstallMissingPatchesV4(const std::string& product, const int32_t& criteria,
                                    const OesisPatchAgentPatchesList& patches, const int32_t& count,
                                    BOOL notify) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({product, criteria, patches, count, notify});
        return result;
    }
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    HRESULT result = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace qs_test
