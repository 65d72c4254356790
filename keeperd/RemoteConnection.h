// The remote-service connection through which the agent plug-in asks keeperd
// for a relaunch of the agent application or an installer download.
//
// Only a peer whose executable is signed with the application identity and
// which runs as root or as the console user is served, and a relaunch may
// name the console user only; anyone else gets nothing, with a log line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/NamedConnection/NamedConnection.h"

namespace keeperd {

#define kRemoteServiceName "com.korvelnetworks.QuillgateSentrelRemoteService.590816274039518264071952836"
#define kRelaunchOperation "relaunchUIAgentForUser:ReloadDelay:"
#define kAutoUpdateOperation "handleAutoUpdateMessage:"

// The root object: checks the peer, then queues the work and returns.
class RemoteSentrelServiceProvider {
public:
    using Executor = std::function<void(std::function<void()>)>;
    // True when the peer may be served; why says otherwise.
    using PeerTrust = std::function<bool(const qs_platform::named::Peer&, std::string* why)>;

    // Work goes to the default-priority global queue; the peer check is the
    // application identity's signature.
    RemoteSentrelServiceProvider();
    RemoteSentrelServiceProvider(Executor executor, PeerTrust trust)
        : m_executor(std::move(executor)), m_trust(std::move(trust))
    {
    }

    // Arguments: relaunch {"user": text, "delay": integer}; auto-update
    // {"message": object of numbers and texts}. Throws ConnectionError for a
    // refused peer or malformed arguments.
    qs_platform::named::Value Handle(const qs_platform::named::Peer& peer, const std::string& operation,
                                     const qs_platform::named::Value& arguments);

private:
    Executor m_executor;
    PeerTrust m_trust;
};

// The process's connection.
class RemoteConnectionkeeperd {
public:
    static RemoteConnectionkeeperd& sharedService();
    static bool startRemoteConnection();
    bool start();

private:
    std::unique_ptr<qs_platform::named::Server> m_connection;
};

// True when registered; a failure is logged and start-up goes on.
bool StartRemoteConnection();

} // namespace keeperd
