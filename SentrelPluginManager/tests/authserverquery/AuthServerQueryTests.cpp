// The reachability probe against local policy servers on 127.0.0.x that
// answer, redirect, fail, refuse, present an untrusted certificate or never
// answer; and the server text forms through a recording channel.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/authserverquery/AuthServerQuery.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "platform/Settings/Settings.h"

namespace {

const CClientNetworkInterface kInterface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.1",
                                         false);

class ProbeTest : public qs_test::AgentCoreTest {
protected:
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        qs_settings::Set("AuthServerProbeTimeoutSecs", "2");
    }
    void TearDown() override
    {
        qs_settings::Set("AuthServerProbeTimeoutSecs", "30");
        AgentCoreTest::TearDown();
        CAgentComponentFactory::FreeInstance();
    }
};

CAuthServerQueryResultSPtr Probe(const std::string& server)
{
    CAuthServerQuery query(kInterface, server);
    EXPECT_EQ(query.Execute(), 1);
    return query.GetAuthServerQueryResult();
}

// A channel that records the probed server text and answers as told.
class RecordingChannel : public CHttpAuthChannel {
public:
    using CHttpAuthChannel::CHttpAuthChannel;
    bool IsAuthServerReachable(std::string server) override
    {
        probed.push_back(server);
        return true;
    }
    std::vector<std::string> probed;
};

class RecordingQuery : public CAuthServerQuery {
public:
    using CAuthServerQuery::CAuthServerQuery;
    std::shared_ptr<RecordingChannel> channel;

protected:
    CAuthChannelComponentSPtr MakeChannel(const VELMAR_COMMON::IpAddress& address) override
    {
        channel = std::make_shared<RecordingChannel>(address, GetInterface());
        return channel;
    }
};

} // namespace

TEST_F(ProbeTest, AnswersAndFailuresOfThePolicyServer)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.2": {"httpsPort": PORT, "control": false, "probe": {}},
            "127.0.0.3": {"httpsPort": PORT, "control": false, "probe": {"http": 302, "location": "/x"}},
            "127.0.0.4": {"httpsPort": PORT, "control": false, "probe": {"http": 404}},
            "127.0.0.5": {"httpsPort": PORT, "control": false, "probe": {"http": 500}},
            "127.0.0.6": {"httpsPort": PORT, "control": false, "certificate": "untrusted", "probe": {}},
            "127.0.0.7": {"httpsPort": PORT, "control": false, "probe": {"noAnswer": true}}})",
        m_root.Path());
    struct Case {
        const char* server;
        bool reachable;
    } cases[] = {
        {"127.0.0.2", true}, {"127.0.0.3", true},  {"127.0.0.4", false}, {"127.0.0.5", false},
        {"127.0.0.6", true}, {"127.0.0.7", false}, {"127.0.0.9", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // A short limit only for the silent server: a first handshake of a
        // loaded sanitizer build may take longer.
        qs_settings::Set("AuthServerProbeTimeoutSecs", std::string(c.server) == "127.0.0.7" ? "2" : "60");
        CAuthServerQueryResultSPtr result = Probe(c.server);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetServer(), c.server);
        EXPECT_EQ(result->IsReachable(), c.reachable);
    }
    // Every probe was a HEAD of the probe page from the interface's address.
    size_t probes = 0;
    for (const qs_policy::JournalEntry& e : m_server->Entries()) {
        if (e.endpoint != "probe")
            continue;
        ++probes;
        EXPECT_EQ(e.method, "HEAD");
        EXPECT_EQ(e.path, "/agent/index.html");
        EXPECT_EQ(e.peer, "127.0.0.1");
    }
    EXPECT_EQ(probes, 6u);
    EXPECT_TRUE(log.Contains(L"Reachability Status for en0 to server 127.0.0.2 - 1"));
    EXPECT_TRUE(log.Contains(L"Reachability Status for en0 to server 127.0.0.4 - 0"));
}

TEST_F(ProbeTest, ServerTextForms)
{
    struct Case {
        const char* given;
        const char* probed;
        const char* reported;
        bool ipv6;
    } cases[] = {
        {"::1", "[::1]", "::1", true},
        {"fe80::1", "[fe80::1]", "fe80::1", true},
        {"[fe80::1]", "[fe80::1]", "[fe80::1]", false},
        {"10.0.0.5", "10.0.0.5", "10.0.0.5", false},
        {"policy.example", "policy.example", "policy.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        RecordingQuery query(kInterface, c.given);
        EXPECT_EQ(query.IsIPv6(), c.ipv6);
        query.Execute();
        ASSERT_TRUE(query.channel);
        EXPECT_EQ(query.channel->probed, std::vector<std::string>{c.probed});
        ASSERT_TRUE(query.GetAuthServerQueryResult());
        EXPECT_EQ(query.GetAuthServerQueryResult()->GetServer(), c.reported);
    }
}

TEST_F(ProbeTest, InterruptedProbeLeavesNoResult)
{
    m_server = qs_test::StartPolicyServers(
        R"({"127.0.0.2": {"httpsPort": PORT, "control": false, "probe": {}},
            "127.0.0.7": {"httpsPort": PORT, "control": false, "probe": {"noAnswer": true}}})",
        m_root.Path());
    qs_settings::Set("AuthServerProbeTimeoutSecs", "30");
    {
        // Interrupted before the check that follows the request.
        CAuthServerQuery query(kInterface, "127.0.0.2");
        boost::thread thread([&query] { query(); });
        thread.interrupt();
        thread.join();
        EXPECT_FALSE(query.GetAuthServerQueryResult());
    }
    {
        // A silent server: the cancel ends the running request early.
        CAuthServerQuery query(kInterface, "127.0.0.7");
        boost::thread thread([&query] { query(); });
        ASSERT_TRUE(m_server->GetJournal().WaitFor([](const qs_policy::JournalEntry& e) {
            return e.endpoint == "probe" && e.server == "127.0.0.7";
        }));
        query.CancelAuthServerQuery();
        thread.interrupt();
        EXPECT_TRUE(thread.try_join_for(boost::chrono::seconds(20))) << "the cancel aborts the request";
        EXPECT_FALSE(query.GetAuthServerQueryResult());
    }
    {
        // A cancel before the channel exists still reaches its request.
        CAuthServerQuery query(kInterface, "127.0.0.7");
        query.CancelAuthServerQuery();
        query.Execute();
        ASSERT_TRUE(query.GetAuthServerQueryResult());
        EXPECT_FALSE(query.GetAuthServerQueryResult()->IsReachable());
    }
}
