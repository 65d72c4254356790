// One call on keeperd's remote-service connection, as the agent plug-in
// makes it:
//
//   keeperd-remote-call <operation> [<arguments as a JSON object>]
//
// The listener must run an executable signed with the application identity.
// Prints "result: <JSON>" and exits 0; "exception: <text>" and exits 1 when
// the daemon refused the call or the connection broke; "error: <text>" and
// exits 2 when nothing was sent (bad usage, arguments that are no JSON
// object, no acceptable listener).
#include <cstdio>
#include <string>

#include "common/LogBridge/KNLogBridge.h"
#include "keeperd/DownloadManager.h"
#include "keeperd/RemoteConnection.h"
#include "platform/NamedConnection/NamedConnection.h"
#include "platform/ProcessInfo/PeerProcess.h"
#include "platform/Settings/Settings.h"

namespace {

using qs_platform::named::Value;

int Error(const std::string& text)
{
    std::printf("error: %s\n", text.c_str());
    return 2;
}

} // namespace

// The log bridge's sink: the program's standard error.
void WriteLogMessage(int, const char* text)
{
    if (text)
        std::fprintf(stderr, "%s\n", text);
}

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (argc < 2 || argc > 3)
        return Error("usage: keeperd-remote-call <operation> [<arguments as a JSON object>]");
    qs_settings::ReadInheritedSettings();
    Value arguments = Value::Object();
    std::string why;
    if (argc == 3 &&
        (!qs_platform::named::Decode(argv[2], &arguments, &why) || arguments.kind != Value::Kind::Object))
        return Error("the arguments are not a JSON object " + why);

    qs_platform::named::Client client;
    const auto signedListener = [](const qs_platform::named::Peer& server) {
        return !server.executable.empty() && keeperd::VerifiedByApplicationIdentity(server.executable);
    };
    if (!client.Connect(kRemoteServiceName, signedListener, &why))
        return Error(why);
    try {
        const Value result = client.Call(argv[1], arguments);
        std::printf("result: %s\n", qs_platform::named::Encode(result).c_str());
        return 0;
    } catch (const qs_platform::named::ConnectionError& e) {
        std::printf("exception: %s\n", e.what());
        return 1;
    }
}
