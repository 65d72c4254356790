// The discovery component and its interface query with scripted probes:
// batches, order, fallback between addressing modes, one thread per
// interface, and stops racing the end of a discovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryComponent.h"
#include "SentrelPluginManager/authserverquery/InterfaceQuery.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::SystemUtils;

namespace {

const CClientNetworkInterface kInterface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.1",
                                         false);

// What the scripted probes share: which servers answer, a gate that holds
// every probe until opened, and what was started and cancelled.
struct ProbeBoard {
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> up;
    bool open = true;
    int running = 0;
    int maxRunning = 0;
    int cancels = 0;
    std::vector<std::string> started;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    bool WaitRunning(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == n; });
    }
};

class ScriptedProbe : public CAuthServerQuery {
public:
    ScriptedProbe(ProbeBoard& board, const CClientNetworkInterface& nwIf, const std::string& server)
        : CAuthServerQuery(nwIf, server), m_board(board)
    {
    }
    int Execute() override
    {
        bool reachable = false;
        {
            std::unique_lock<std::mutex> lock(m_board.mutex);
            m_board.started.push_back(GetServer());
            m_board.maxRunning = std::max(m_board.maxRunning, ++m_board.running);
            m_board.cv.notify_all();
            m_board.cv.wait(lock, [this] { return m_board.open || m_cancelled; });
            --m_board.running;
            m_board.cv.notify_all();
            reachable = m_board.up.count(GetServer()) != 0;
        }
        CheckIfThreadInterrupted();
        SetResult(reachable);
        return 1;
    }
    void CancelAuthServerQuery() override
    {
        std::lock_guard<std::mutex> lock(m_board.mutex);
        m_cancelled = true;
        ++m_board.cancels;
        m_board.cv.notify_all();
    }

private:
    ProbeBoard& m_board;
    bool m_cancelled = false;
};

struct Report {
    std::list<std::string> servers;
    int mode = -1;
};

class RecordingReceiver : public IAuthServerUpdateReceiver {
public:
    void UpdateActiveAuthServers(const CClientNetworkInterface&, const std::list<std::string>& servers,
                                 VELMAR_COMMON::ServerCommunicationModeType mode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({servers, static_cast<int>(mode)});
        m_cv.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_reports.size() >= n; });
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
};

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        CInterfaceQuery::SetProbeFactory(
            [this](const CClientNetworkInterface& nwIf, const std::string& server) {
                return std::make_shared<ScriptedProbe>(board, nwIf, server);
            });
    }
    void TearDown() override
    {
        CInterfaceQuery::SetProbeFactory(nullptr);
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    // agent.conf with the mode and the lists; a new resource holder reads it.
    void Configure(const std::string& mode, const std::string& lists)
    {
        CAgentComponentFactory::FreeInstance();
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "ServerCommunicationMode=" + mode + "\n" + lists));
    }
    Report Discover()
    {
        RecordingReceiver receiver;
        CAuthServerQueryComponent component;
        component.SetUpdateReceiver(&receiver);
        component.FindAuthServer(kInterface);
        EXPECT_TRUE(receiver.WaitFor(1));
        std::vector<Report> reports = receiver.Reports();
        return reports.empty() ? Report() : reports.front();
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    qs_test::LogCapture log;
    ProbeBoard board;
};

} // namespace

TEST_F(DiscoveryTest, BatchesReportInListOrder)
{
    struct Case {
        const char* label;
        const char* list;
        std::set<std::string> up;
        const char* httpError;
        std::list<std::string> reported;
        std::vector<std::string> probed;
    } cases[] = {
        {"two of the first batch answer",
         "s1,s2,s3,s4,s5",
         {"s1", "s3"},
         "",
         {"s1", "s3"},
         {"s1", "s2", "s3", "s4"}},
        {"one then three over two batches",
         "s1,s2,s3,s4,s5,s6,s7,s8",
         {"s2", "s5", "s7", "s8"},
         "",
         {"s2", "s5", "s7", "s8"},
         {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}},
        {"a duplicate is reported once", "s1,s1,s2", {"s1"}, "", {"s1"}, {"s1", "s1", "s2"}},
        {"the HTTP-error server is left out",
         "s1,s2,s3",
         {"s1", "s2", "s3"},
         "s1",
         {"s2", "s3"},
         {"s2", "s3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Configure("HostName", std::string("AuthServersHostName=") + c.list + "\n");
        if (*c.httpError)
            CAgentResourceHolder::SetHttpErrorAuthServer(L"en0", c.httpError);
        {
            std::lock_guard<std::mutex> lock(board.mutex);
            board.up = c.up;
            board.started.clear();
            board.maxRunning = 0;
        }
        const Report report = Discover();
        EXPECT_EQ(report.servers, c.reported);
        EXPECT_EQ(report.mode, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME);
        std::vector<std::string> started = board.started;
        std::sort(started.begin(), started.end());
        EXPECT_EQ(started, c.probed);
        EXPECT_LE(board.maxRunning, CInterfaceQuery::MAX_PARALLEL_PROBES);
    }
}

TEST_F(DiscoveryTest, AtMostFourProbesAtOnceAndNoBatchAfterTwoAnswers)
{
    Configure("HostName", "AuthServersHostName=s1,s2,s3,s4,s5,s6\n");
    board.up = {"s1", "s2"};
    board.open = false;
    RecordingReceiver receiver;
    CAuthServerQueryComponent component;
    component.SetUpdateReceiver(&receiver);
    component.FindAuthServer(kInterface);
    ASSERT_TRUE(board.WaitRunning(4));
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        EXPECT_EQ(board.started.size(), 4u) << "the fifth waits for the batch";
    }
    board.Open();
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(receiver.Reports()[0].servers, (std::list<std::string>{"s1", "s2"}));
    EXPECT_EQ(board.started.size(), 4u);
}

TEST_F(DiscoveryTest, FallbackBetweenAddressingModes)
{
    const std::string lists = "AuthServersFQDN=f1.corp.example,f2.corp.example\n"
                              "AuthServersHostName=h1,h2\nAuthServers=192.0.2.1,192.0.2.2\n";
    struct Case {
        const char* mode;
        std::set<std::string> up;
        std::list<std::string> reported;
        int reportedMode;
        std::vector<std::string> probed;
    } cases[] = {
        {"FQDN", {"f2.corp.example"}, {"f2.corp.example"}, 3, {"f1.corp.example", "f2.corp.example"}},
        {"FQDN", {"h1"}, {"h1"}, 2, {"f1.corp.example", "f2.corp.example", "h1", "h2"}},
        {"FQDN",
         {"192.0.2.2"},
         {"192.0.2.2"},
         1,
         {"f1.corp.example", "f2.corp.example", "h1", "h2", "192.0.2.1", "192.0.2.2"}},
        {"HostName", {}, {}, 1, {"h1", "h2", "192.0.2.1", "192.0.2.2"}},
        {"IP", {}, {}, 1, {"192.0.2.1", "192.0.2.2"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.reportedMode));
        Configure(c.mode, lists);
        board.up = c.up;
        board.started.clear();
        const Report report = Discover();
        EXPECT_EQ(report.servers, c.reported);
        EXPECT_EQ(report.mode, c.reportedMode);
        std::vector<std::string> started = board.started;
        std::sort(started.begin(), started.end());
        std::sort(c.probed.begin(), c.probed.end());
        EXPECT_EQ(started, c.probed);
    }
}

TEST_F(DiscoveryTest, OneThreadPerInterfaceAndStopCancelsTheBatch)
{
    Configure("HostName", "AuthServersHostName=s1,s2\n");
    board.up = {"s1"};
    board.open = false;
    RecordingReceiver receiver;
    CAuthServerQueryComponent component;
    component.SetUpdateReceiver(&receiver);
    component.FindAuthServer(kInterface);
    component.FindAuthServer(kInterface);
    ASSERT_TRUE(board.WaitRunning(2));
    EXPECT_EQ(component.ThreadCount(), 1);
    EXPECT_TRUE(log.Contains(L"FindAuthServer: Auth server query already in progress for interface=en0"));

    component.StopAuthServerQuery(L"en0");
    EXPECT_EQ(board.cancels, 2) << "both probes of the batch are cancelled";
    EXPECT_FALSE(component.IsPending(L"en0"));
    EXPECT_EQ(component.ThreadCount(), 0);
    EXPECT_TRUE(receiver.Reports().empty()) << "a stopped discovery reports nothing";

    component.StopAuthServerQuery(L"en0");
    EXPECT_TRUE(log.Contains(L"StopAuthServerQuery: Auth server query is not in progress for interface=en0"));

    board.Open();
    component.FindAuthServer(kInterface);
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(receiver.Reports()[0].servers, std::list<std::string>{"s1"});
}

TEST_F(DiscoveryTest, FailedDiscoveryFreesItsName)
{
    Configure("HostName", "AuthServersHostName=s1\n");
    CAgentComponentFactory::Creators creators = CAgentComponentFactory::Creators::PluginDefaults();
    creators.resourceHolder = nullptr;
    CAgentComponentFactory::InstallCreators(creators);
    RecordingReceiver receiver;
    CAuthServerQueryComponent component;
    component.SetUpdateReceiver(&receiver);
    component.FindAuthServer(kInterface);
    for (int i = 0; i < 1000 && component.IsPending(L"en0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(component.IsPending(L"en0"));
    EXPECT_TRUE(log.Contains(L"Execute: Caught exception for - en0"));
    EXPECT_TRUE(receiver.Reports().empty());

    CAgentComponentFactory::FreeInstance();
    CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
    board.up = {"s1"};
    component.FindAuthServer(kInterface);
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(receiver.Reports()[0].servers, std::list<std::string>{"s1"});
}

TEST_F(DiscoveryTest, StopRacingTheEndOfADiscovery)
{
    Configure("HostName", "AuthServersHostName=s1,s2\n");
    board.up = {"s1"};
    RecordingReceiver receiver;
    CAuthServerQueryComponent component;
    component.SetUpdateReceiver(&receiver);
    for (int round = 0; round < 500; ++round) {
        component.FindAuthServer(kInterface);
        component.StopAuthServerQuery(L"en0");
        ASSERT_FALSE(component.IsPending(L"en0"));
    }
    component.FindAuthServer(kInterface);
    EXPECT_EQ(component.Close(), 0);
    EXPECT_FALSE(component.IsPending(L"en0"));
    EXPECT_EQ(component.ThreadCount(), 0);
}
