#include "VPNkeeperd/VPNkeeperd.h"

#include <unistd.h>

#include <cstdio>

#include "Tavio/common/logger/KNLogger.h"
#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "platform/CodeSignature/CodeSigningSettings.h"

namespace vpnkeeperd {

using qs_platform::named::Peer;
using qs_platform::named::Value;

namespace {

// A name is taken while a process answers on its socket (registering would
// otherwise take the socket over).
bool NameInUse(const std::string& name)
{
    qs_platform::named::Client probe;
    return probe.Connect(
        name, [](const Peer&) { return true; }, nullptr);
}

} // namespace

VPNkeeperd& VPNkeeperd::sharedService()
{
    static VPNkeeperd* service = new VPNkeeperd();
    return *service;
}

bool VPNkeeperd::startService()
{
    return sharedService().start();
}

bool VPNkeeperd::start()
{
    m_provider = std::make_shared<RemoteVPNServiceProvider>();
    TAVIO_LOG(4, "Starting service...");
    auto server = std::make_unique<qs_platform::named::Server>();
    qs_platform::named::ServerOptions options;
    options.closeOnMalformed = true;
    options.diagnostic = [](const Peer& peer, const std::string& what) {
        TAVIO_LOG(2, "RemoteVPNService: pid %d - %s", static_cast<int>(peer.pid), what.c_str());
    };
    const std::shared_ptr<RemoteVPNServiceProvider> provider = m_provider;
    const bool registered =
        !NameInUse(kRemoteVPNServiceName) &&
        server->Register(
            kRemoteVPNServiceName,
            [provider](const Peer& peer, const std::string& operation, const Value& arguments) {
                return provider->Handle(peer, operation, arguments);
            },
            options);
    if (!registered) {
        TAVIO_LOG(2, "Failed to register service");
        return false;
    }
    m_connection = std::move(server);
    TAVIO_LOG(4, "Registered service successfully");
    m_provider->enableVPNConfigurations();
    return true;
}

int SelfCheckExitStatus(int status)
{
    return (status & 0xFF) == 0 ? 1 : status;
}

int RunVPNkeeperd()
{
    // What is checked is the file that runs, not the name it was started by.
    const int status = VELMAR_COMMON::CheckCodeSignWithLeafValidity(
        "/proc/self/exe", qs_platform::CodeSigningApplicationIdentity(), true, true);
    if (status != qs_platform::kCodeSignOk) {
        std::fprintf(stderr, "Error - Codesign verification failed with status %d for vpn service daemon\n",
                     status);
        return SelfCheckExitStatus(status);
    }
    if (!VPNkeeperd::startService())
        return 0;
    for (;;)
        ::pause();
}

} // namespace vpnkeeperd
