// Peers of the posture service's loopback server, shared by the tests and
// the benchmark: a peer policy the caller controls, a raw TCP client on
// 127.0.0.1, request frames and a request handler of the usual form.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "common/Connection/PeerValidator.h"
#include "testsupport/LoopbackServerPeers.h"

namespace qs_posture_test {

using qs_test::DecodeBody;
using qs_test::FakePeerValidator;
using qs_test::RawClient;
using qs_test::RequestFrame;

// Answers host-information requests (8) in the form of every request
// handler: decode, validate (client id, time stamp of at most 240 s), reply
// 9 whose host id is "validated" for a valid request and empty otherwise.
class ValidatingHostInfoHandler : public MAC_AGENT::MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& message, const CBackendServerOpsIf* operations,
                               int connectionId) override
    {
        JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
        JSON_WRAPPER::MessageObj content = message.m_content;
        auto* reply = new JSON_WRAPPER::CHostInfoResponse();
        MessageSPtr result(reply);
        if (request.Deserialize(content) != 0)
            return result;
        auto* ops = const_cast<CBackendServerOpsIf*>(operations);
        if (ops && ops->ValidateMessageRequest(connectionId, &request, true, 240))
            reply->SetHostID("validated");
        return result;
    }
};

} // namespace qs_posture_test
