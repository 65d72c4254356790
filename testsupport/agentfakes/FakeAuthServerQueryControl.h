// A recording fake of the discovery control: every start and stop is
// recorded; a start may be scripted to throw.
#pragma once

#include <stdexcept>
#include <string>

#include "SentrelPluginManager/authserverquery/AuthServerQueryControl.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

class FakeAuthServerQueryControl : public IAuthServerQueryControl {
public:
    void StartAuthServerQuery(const CClientNetworkInterface& iface,
                              VELMAR_COMMON::ServerCommunicationModeType mode,
                              VELMAR_COMMON::IPVersion version) override
    {
        calls.Record("StartAuthServerQuery",
                     {Arg(iface.m_wsIfName), Arg(static_cast<int>(mode)), Arg(static_cast<int>(version))});
        const std::string failure = startFailure.Get();
        if (!failure.empty())
            throw std::runtime_error(failure);
    }
    void StopAuthServerQuery(const std::wstring& ifName) override
    {
        calls.Record("StopAuthServerQuery", {Arg(ifName)});
    }

    CallRecorder calls;
    // Non-empty: StartAuthServerQuery throws this text after recording.
    Scripted<std::string> startFailure;
};

} // namespace qs_test
