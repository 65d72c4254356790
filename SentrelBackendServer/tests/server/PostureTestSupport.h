// The fixture that runs the posture service core in this process, with the
// peers of PosturePeers.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/tests/server/PosturePeers.h"
#include "common/Connection/Connection.h"
#include "common/Connection/PeerValidator.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"

namespace qs_posture_test {

// Runs the service core in this process on a free port, with a fast loop.
class PostureServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAC_AGENT::SetPeerValidator(&m_validator);
        CMacAgentMessageHandler::SetListenPort(0);
        CMacAgentMessageHandler::SetPassTimeoutMs(20);
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory().SetMessageHandler(
            JSON_WRAPPER::MT_HOST_INFO_REQUEST, std::make_shared<ValidatingHostInfoHandler>());
        StartService();
    }
    // Starts the service core and learns its port.
    void StartService()
    {
        ASSERT_EQ(0, CBackendServerCore::CreateInstance()->Initialize());
        m_port =
            CBackendServerCore::GetInstance()->GetMessageProcessor()->GetMessageHandler()->WaitUntilListening(
                5000);
        ASSERT_NE(0, m_port);
    }
    void TearDown() override
    {
        CBackendServerCore::FreeInstance();
        MAC_AGENT::SetPeerValidator(nullptr);
        CMacAgentMessageHandler::SetListenPort(CMacAgentMessageHandler::m_defaultPort);
        CMacAgentMessageHandler::SetPassTimeoutMs(CMacAgentMessageHandler::REACTOR_MAX_WAIT_TIMEOUT_SEC *
                                                  1000);
    }

    // Connects a client and reads its Banner; the client id it carries.
    std::string ConnectAndGreet(RawClient& client)
    {
        if (!client.Connect(m_port))
            return std::string();
        JSON_WRAPPER::Message banner;
        if (!client.ReadMessage(&banner) || banner.m_name != "Banner")
            return std::string();
        JSON_WRAPPER::CEncryptedMessage body(JSON_WRAPPER::MT_BANNER);
        if (!DecodeBody(banner, &body))
            return std::string();
        return body.GetClientId();
    }

    // Sends a host-information request and returns the reply's host id;
    // false when no reply came.
    bool AskHostInfo(RawClient& client, const std::string& clientId, int id, std::string* hostId,
                     long stamp = 0, int timeoutMs = 5000)
    {
        if (!client.Send(RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, clientId, id, stamp)))
            return false;
        JSON_WRAPPER::Message reply;
        if (!client.ReadMessage(&reply, timeoutMs))
            return false;
        if (reply.m_name != "HostInfoResponse" || reply.m_id != id)
            return false;
        JSON_WRAPPER::CHostInfoResponse body;
        if (!DecodeBody(reply, &body))
            return false;
        *hostId = body.GetHostID();
        return true;
    }

    // Declared first, so they outlive the service's threads: the log and a
    // clock that moves only when a test says so.
    qs_test::LogCapture m_log;
    qs_test::ManualClock m_clock;
    FakePeerValidator m_validator;
    unsigned short m_port = 0;
};

} // namespace qs_posture_test
