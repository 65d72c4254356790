// CAuthServerQuery: does one candidate policy server answer from one
// interface? A HEAD of the probe page through a channel of its own, bound to
// the interface's address, with a whole-request limit (the setting
// "AuthServerProbeTimeoutSecs"). Run once on a thread of its own; the object
// outlives that thread. An interrupted probe leaves no result.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryResult.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"

class CAuthServerQuery {
public:
    // An IPv6 literal without brackets is stored bracketed.
    CAuthServerQuery(CClientNetworkInterface nwIf, std::string server);
    // Cancels a request that may still run.
    virtual ~CAuthServerQuery();
    CAuthServerQuery(const CAuthServerQuery&) = delete;
    CAuthServerQuery& operator=(const CAuthServerQuery&) = delete;

    // The thread body.
    void operator()();
    // The probe: 1 when it returns; an interruption passes on.
    virtual int Execute();
    // Aborts the running request (any thread); a probe that has not yet made
    // its channel aborts its request as soon as it does.
    virtual void CancelAuthServerQuery();
    CAuthServerQueryResultSPtr GetAuthServerQueryResult() const;

    const std::string& GetServer() const { return m_sServer; }
    bool IsIPv6() const { return m_bIsIPv6; }
    const CClientNetworkInterface& GetInterface() const { return m_Interface; }

    // Raises the interruption when this thread was interrupted.
    static void CheckIfThreadInterrupted();
    // The "AuthServerProbeTimeoutSecs" setting.
    static int ProbeTimeoutSeconds();

protected:
    // The channel of this probe, bound to address; null when none.
    virtual CAuthChannelComponentSPtr MakeChannel(const VELMAR_COMMON::IpAddress& address);
    void SetResult(bool reachable);

private:
    CClientNetworkInterface m_Interface;
    std::string m_sServer;
    bool m_bIsIPv6 = false;
    mutable std::mutex m_Mutex; // publishes the result and the channel
    CAuthServerQueryResultSPtr m_spResult;
    CAuthChannelComponentSPtr m_spChannel;
    std::atomic<bool> m_bCancelled{false};
};

typedef std::shared_ptr<CAuthServerQuery> CAuthServerQuerySPtr;
