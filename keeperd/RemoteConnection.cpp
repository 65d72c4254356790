#include "keeperd/RemoteConnection.h"

#include <pwd.h>

#include <mutex>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "keeperd/AppRelaunchHelper.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/InstallerHelper.h"
#include "platform/Dispatch/Dispatch.h"

namespace keeperd {

using qs_platform::named::ConnectionError;
using qs_platform::named::Peer;
using qs_platform::named::Value;

namespace {

std::string ConsoleUser()
{
    return VELMAR_COMMON::GetConsoleUserSource().ConsoleUserName();
}

bool IsConsoleUserUid(uid_t uid)
{
    const std::string name = ConsoleUser();
    if (name.empty() || name == "loginwindow")
        return false;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    return getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
           found->pw_uid == uid;
}

// The auto-update message as a dictionary: its numbers and texts.
CFMutableDictionaryRef CreateMessage(const Value& message)
{
    CFMutableDictionaryRef dict = nullptr;
    if (CFQDictionaryCreateMutable(&dict) != kCFQNoErr)
        return nullptr;
    for (const auto& [key, value] : message.members) {
        bool ok = true;
        CFStringRef cfKey = C_STLCFAdapter::stringToCFString(key, ok);
        if (cfKey == nullptr)
            continue;
        if (value.kind == Value::Kind::Int) {
            CFQDictionarySetNumber(dict, cfKey, value.integer);
        } else if (value.kind == Value::Kind::String) {
            bool textOk = true;
            CFStringRef text = C_STLCFAdapter::stringToCFString(value.text, textOk);
            if (text != nullptr) {
                CFDictionarySetValue(dict, cfKey, text);
                CFQRelease(text);
            }
        }
        CFQRelease(cfKey);
    }
    return dict;
}

} // namespace

RemoteSentrelServiceProvider::RemoteSentrelServiceProvider()
    : RemoteSentrelServiceProvider(
          [](std::function<void()> work) {
              dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), std::move(work));
          },
          [](const Peer& peer, std::string* why) {
              return qs_platform::named::TrustedPeer(
                  peer, [](const std::string& image) { return VerifiedAsPeer(image); }, why);
          })
{
}

Value RemoteSentrelServiceProvider::Handle(const Peer& peer, const std::string& operation,
                                           const Value& arguments)
{
    if (peer.uid != 0 && !IsConsoleUserUid(peer.uid)) {
        KNLOG(2, "RemoteService: request from pid %d, uid %u, neither root nor the console user; refused",
              static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
        throw ConnectionError("refused");
    }
    std::string why;
    if (!m_trust(peer, &why)) {
        KNLOG(2, "RemoteService: request from pid %d (%s) refused - %s", static_cast<int>(peer.pid),
              peer.executable.c_str(), why.c_str());
        throw ConnectionError("refused");
    }

    if (operation == kRelaunchOperation) {
        const Value* user = arguments.Find("user");
        const Value* delay = arguments.Find("delay");
        if (!user || user->kind != Value::Kind::String || !delay || delay->kind != Value::Kind::Int) {
            KNLOG(2, "RemoteService: relaunch request without a user name and delay; dropped");
            throw ConnectionError("malformed arguments");
        }
        if (user->text != ConsoleUser() || user->text.empty()) {
            KNLOG(2, "RemoteService: relaunch for %s, who is not the console user; refused",
                  user->text.c_str());
            throw ConnectionError("refused");
        }
        KNLOG(5, "Relaunching ui for user - %s", user->text.c_str());
        const std::string name = user->text;
        const long long seconds = delay->integer;
        if (seconds > 0 && AppRelaunchHelper::WaitSeconds(seconds) < 0) {
            KNLOG(2, "RemoteService: relaunch delay of %lld sec above the cap; refused", seconds);
            throw ConnectionError("delay refused");
        }
        m_executor([name, seconds] { AppRelaunchHelper().RelaunchApp(name, static_cast<long>(seconds)); });
        return Value();
    }
    if (operation == kAutoUpdateOperation) {
        const Value* message = arguments.Find("message");
        if (!message || message->kind != Value::Kind::Object) {
            KNLOG(2, "RemoteService: auto update request without a message; dropped");
            throw ConnectionError("malformed arguments");
        }
        KNLOG(5, "Received auto update message");
        CFMutableDictionaryRef dict = CreateMessage(*message);
        if (dict == nullptr)
            throw ConnectionError("the message could not be made");
        m_executor([dict] {
            if (installerHelper_g)
                installerHelper_g->HandleAutoUpdateMsg(dict);
            CFQRelease(dict);
        });
        return Value();
    }
    KNLOG(2, "RemoteService: unknown operation from pid %d; dropped", static_cast<int>(peer.pid));
    throw ConnectionError("unknown operation");
}

RemoteConnectionkeeperd& RemoteConnectionkeeperd::sharedService()
{
    static RemoteConnectionkeeperd* service = [] {
        KNLOG(4, "Creating remote service connection instance");
        return new RemoteConnectionkeeperd();
    }();
    return *service;
}

bool RemoteConnectionkeeperd::startRemoteConnection()
{
    return sharedService().start();
}

bool RemoteConnectionkeeperd::start()
{
    KNLOG(4, "Starting service...");
    auto provider = std::make_shared<RemoteSentrelServiceProvider>();
    auto server = std::make_unique<qs_platform::named::Server>();
    const bool registered =
        server->Register(kRemoteServiceName,
                         [provider](const Peer& peer, const std::string& operation, const Value& arguments) {
                             return provider->Handle(peer, operation, arguments);
                         });
    if (!registered) {
        KNLOG(2, "Failed to register service");
        return false;
    }
    m_connection = std::move(server);
    KNLOG(4, "Registered service successfully");
    return true;
}

bool StartRemoteConnection()
{
    return RemoteConnectionkeeperd::startRemoteConnection();
}

} // namespace keeperd
