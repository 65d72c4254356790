// What the controller and state-monitor tests share: agent.conf under the
// scratch root and the local policy server on one free port of 127.0.0.x.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/policyserver/PolicyServer.h"

namespace qs_test {

// A port free on every 127.0.0.x address (the servers share it).
inline int FreePortOnEveryLoopback()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// agent.conf with the run mode, IP addressing, required certificates and the servers.
inline void WriteAgentConf(const std::string& runAs, const std::string& servers)
{
    const std::string path = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
    ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
    ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "RunSentrelAs=" + runAs +
                                                    "\nServerCommunicationMode=IP\n"
                                                    "ServerCertificateValidation=Required\nAuthServers=" +
                                                    servers + "\n"));
}

// Starts the servers (the JSON of the scenario's "servers", "PORT" standing
// for the shared port), points the agent at that port and trusts their CA.
// The caller resets PolicyServerHttpsPort and the added anchors.
inline std::unique_ptr<qs_policy::PolicyServer> StartPolicyServers(const std::string& servers,
                                                                   const std::string& folder)
{
    const std::string port = std::to_string(FreePortOnEveryLoopback());
    qs_settings::Set("PolicyServerHttpsPort", port);
    std::string json = "{\"servers\": " + servers + "}";
    for (size_t at = json.find("PORT"); at != std::string::npos; at = json.find("PORT"))
        json.replace(at, 4, port);
    auto server = std::make_unique<qs_policy::PolicyServer>(qs_policy::Scenario::FromJson(json, folder));
    qs_platform::TrustStoreAddAnchor(qs_test::FromPem(server->CaPem()).get());
    return server;
}

// A scratch root with an agent.conf in run mode Agent, "alice" at the
// console, and the policy server's traces removed at the end.
class AgentCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = VELMAR_COMMON::SystemUtils::GetRootFolder();
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        WriteAgentConf("Agent", "");
        VELMAR_COMMON::PinConsoleUser("alice");
    }
    void TearDown() override
    {
        m_server.reset();
        qs_platform::TrustStoreClearAddedAnchors();
        qs_settings::Set("PolicyServerHttpsPort", "443");
        VELMAR_COMMON::SetConsoleUserSource(nullptr);
        VELMAR_COMMON::UnpinConsoleUser();
        // A service controller sets the service mode as it starts.
        VELMAR_COMMON::SystemUtils::SetAgentServiceMode(false);
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_oldRoot);
    }

    ScratchDir m_root;
    std::string m_oldRoot;
    LogCapture log;
    std::unique_ptr<qs_policy::PolicyServer> m_server;
};

} // namespace qs_test
