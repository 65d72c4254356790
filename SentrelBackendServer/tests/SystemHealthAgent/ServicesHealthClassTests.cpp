#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ServicesHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/SystemUtils/MacServiceManager.h"
#include "common/SystemUtils/SHVException.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using Services = CServicesHealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// launchd as a table: a label's state, labels whose query or change throws,
// labels that do not reach the wanted state.
class FakeServiceManager : public MacServiceManager {
public:
    DWORD GetServiceState(const std::wstring& name) override
    {
        if (throwing.count(name) != 0)
            throw SHVException("launchctl failed");
        auto it = states.find(name);
        return it == states.end() ? SERVICE_STOPPED : it->second;
    }
    bool StartService(const std::wstring& name, bool) override
    {
        return Change(L"start ", name, SERVICE_RUNNING);
    }
    bool StopService(const std::wstring& name, bool) override
    {
        return Change(L"stop ", name, SERVICE_STOPPED);
    }

    std::map<std::wstring, DWORD> states;
    std::set<std::wstring> throwing;
    std::set<std::wstring> stuck;
    std::vector<std::wstring> changes;

private:
    bool Change(const std::wstring& verb, const std::wstring& name, DWORD state)
    {
        changes.push_back(verb + name);
        if (throwing.count(name) != 0)
            throw SHVException("StartService of " + std::string(name.begin(), name.end()) + " failed.");
        if (stuck.count(name) != 0)
            return false;
        states[name] = state;
        return true;
    }
};

std::string List(std::initializer_list<std::string> labels)
{
    std::string value;
    for (const std::string& label : labels) {
        value += static_cast<char>(label.size() >> 8);
        value += static_cast<char>(label.size() & 0xFF);
        value += label;
    }
    return value;
}

CHealthClassInfo Response(HRESULT status, std::map<UINT16, std::string> attributes, bool withApp = true)
{
    CHealthClassInfo info;
    info.m_classId = static_cast<tagHealthClassType>(1);
    info.m_hrStatus = status;
    if (withApp) {
        CApplicationInfo app;
        app.m_strName = "MacServices";
        for (const auto& [id, value] : attributes)
            app.AddAttribute(CAttribute(id, value));
        info.AddApplication(app);
    }
    return info;
}

class ServicesClassTest : public ::testing::Test {
protected:
    // A class over the fake manager, monitoring the labels.
    std::unique_ptr<Services> Make(std::set<std::wstring> monitored, bool withManager = true)
    {
        m_config.setServicesToMonitor(monitored);
        std::unique_ptr<FakeServiceManager> manager;
        if (withManager)
            manager = std::make_unique<FakeServiceManager>();
        m_manager = manager.get();
        return std::make_unique<Services>(&m_config, std::move(manager));
    }
    HRESULT Evaluate(Services& services, CHealthClassInfo info, BOOL remediate = TRUE)
    {
        m_messages = std::make_unique<CShaMessages>();
        return services.ProcessHealthResponse(info, 1, remediate, *m_messages, m_handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }

    qs_test::ScratchDir m_dir;
    CHealthClassInfoConfig m_config{m_dir / "HealthMonitor.info"};
    FakeServiceManager* m_manager = nullptr;
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

} // namespace

TEST_F(ServicesClassTest, CollectionSplitsTheMonitoredServicesByState)
{
    const std::optional<std::string> absent;
    const struct {
        const char* what;
        std::set<std::wstring> monitored;
        std::map<std::wstring, MacServiceManager::DWORD> states;
        std::set<std::wstring> throwing;
        bool withManager;
        std::optional<std::string> running;
        std::optional<std::string> stopped;
    } cases[] = {
        {"nothing monitored", {}, {}, {}, true, absent, absent},
        {"all running",
         {L"b.svc", L"a.svc"},
         {{L"a.svc", 4}, {L"b.svc", 4}},
         {},
         true,
         List({"a.svc", "b.svc"}),
         absent},
        {"mixed, one query throwing, an empty label",
         {L"a.svc", L"b.svc", L"c.svc", L""},
         {{L"b.svc", 4}},
         {L"c.svc"},
         true,
         List({"b.svc"}),
         List({"a.svc"})},
        {"only a throwing query", {L"c.svc"}, {}, {L"c.svc"}, true, absent, absent},
        {"no service manager", {L"a.svc"}, {}, {}, false, absent, absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto services = Make(c.monitored, c.withManager);
        if (m_manager != nullptr) {
            m_manager->states = c.states;
            m_manager->throwing = c.throwing;
        }
        CHealthClassInfo info;
        ASSERT_EQ(services->GetHealth(info), 0);
        EXPECT_EQ(static_cast<int>(info.m_classId), 1);
        EXPECT_EQ(info.m_hrStatus, 0);
        EXPECT_TRUE(info.m_bCompare);
        if (!c.running && !c.stopped) {
            EXPECT_TRUE(info.m_applicationMap.empty());
            continue;
        }
        ASSERT_EQ(info.m_applicationMap.count("MacServices"), 1u);
        const auto& attrs = info.m_applicationMap["MacServices"].m_attributeMap;
        for (const auto& [id, value] :
             {std::make_pair(UINT16(1), c.running), std::make_pair(UINT16(2), c.stopped)}) {
            if (!value) {
                EXPECT_EQ(attrs.count(id), 0u) << "attribute " << id << " absent, not empty";
                continue;
            }
            ASSERT_EQ(attrs.count(id), 1u) << id;
            EXPECT_EQ(attrs.at(id).m_strValue, *value) << id;
            EXPECT_EQ(attrs.at(id).m_usLength, attrs.at(id).m_strValue.size());
        }
    }
}

TEST_F(ServicesClassTest, CollectionStopsBeforeTheAttributeWouldPassItsLength)
{
    std::set<std::wstring> monitored;
    for (int i = 0; i < 40; ++i)
        monitored.insert(std::wstring(2000, L'a' + i % 26) + std::to_wstring(i));
    auto services = Make(monitored);
    qs_test::LogCapture log;
    CHealthClassInfo info;
    ASSERT_EQ(services->GetHealth(info), 0);
    const std::string& value = info.m_applicationMap["MacServices"].m_attributeMap[2].m_strValue;
    EXPECT_LE(value.size(), 65535u);
    EXPECT_GT(value.size(), 60000u);
    std::set<std::wstring> decoded;
    EXPECT_EQ(Services::ParseSvcListStr(value, decoded), 0) << "what was sent is whole entries";
    EXPECT_LT(decoded.size(), monitored.size());
    EXPECT_EQ(*decoded.rbegin(), *std::next(monitored.begin(), static_cast<long>(decoded.size()) - 1))
        << "the first labels in order";
    EXPECT_TRUE(log.Contains(L"GetHealth: StoppedServices attribute full"));
}

TEST_F(ServicesClassTest, ServiceListsAreBoundsChecked)
{
    const std::string one = List({"a.svc"});
    const struct {
        const char* what;
        std::string value;
        HRESULT result;
        std::set<std::wstring> labels;
        const wchar_t* log;
    } cases[] = {
        {"empty", "", 0, {}, nullptr},
        {"two labels", List({"b", "a.svc"}), 0, {L"a.svc", L"b"}, nullptr},
        {"a label twice", List({"a.svc", "a.svc"}), 0, {L"a.svc"}, nullptr},
        {"empty label", List({""}), 0, {L""}, nullptr},
        {"one byte", "\x01", kFail, {}, L"Not enough bytes to contain Service Length. Reply Len 1 CurIdx 0"},
        {"one byte after an entry",
         one + "x",
         kFail,
         {L"a.svc"},
         L"Not enough bytes to contain Service Length. Reply Len 8 CurIdx 7"},
        {"name past the end",
         std::string("\x00\x06", 2) + "a.svc",
         kFail,
         {},
         L"Not enough bytes to contain Service Name. Reply Len 7 CurIdx 2 SvcNameLen 6"},
        {"length near the top",
         std::string("\xff\xff", 2) + "ab",
         kFail,
         {},
         L"Not enough bytes to contain Service Name. Reply Len 4 CurIdx 2 SvcNameLen 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qs_test::LogCapture log;
        std::set<std::wstring> out;
        EXPECT_EQ(Services::ParseSvcListStr(c.value, out), c.result);
        EXPECT_EQ(out, c.labels);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(std::wstring(L"ParseSvcListStr: ") + c.log));
        }
    }
}

TEST_F(ServicesClassTest, StartAndStopListsActReportAndJoinTheMonitoredSet)
{
    auto services = Make({L"kept.svc"});
    m_manager->stuck = {L"stuck.svc"};
    m_manager->states = {{L"down.svc", 4}};
    const HRESULT result =
        Evaluate(*services,
                 Response(1, {{3, List({"b.svc", "a.svc", "b.svc"})}, {4, List({"stuck.svc", "down.svc"})}}));
    EXPECT_EQ(result, kFail);
    EXPECT_EQ(m_manager->changes, (std::vector<std::wstring>{L"start a.svc", L"start b.svc", L"stop down.svc",
                                                             L"stop stuck.svc"}));
    EXPECT_EQ(Messages(), (std::list<std::wstring>{L"\nSystem Services Check:\r",
                                                   L"Started the following services - [a.svc, b.svc].\r",
                                                   L"Stopped the following service - [down.svc].\r",
                                                   L"Stop the following service - [stuck.svc].\r"}));
    EXPECT_EQ(services->GetServicesToMonitor(),
              (std::set<std::wstring>{L"a.svc", L"b.svc", L"down.svc", L"kept.svc", L"stuck.svc"}));
    EXPECT_EQ(m_config.getServicesToMonitor(), services->GetServicesToMonitor()) << "saved to the store";

    const Json::Value remediation = services->getLastAutoRemediationResult()["services"];
    Json::Value started(Json::arrayValue);
    started.append("a.svc");
    started.append("b.svc");
    EXPECT_EQ(remediation["services_started"], started);
    EXPECT_EQ(remediation["services_stopped"][0].asString(), "down.svc");
    EXPECT_EQ(remediation["services_not_stopped"][0].asString(), "stuck.svc");
    EXPECT_FALSE(remediation.isMember("services_not_started"));
    EXPECT_TRUE(remediation["remediate"].asBool());
    const Json::Value check = services->getLastHealthCheckResult()["services"];
    EXPECT_EQ(check["apt"].asString(), "UNHEALTHY");
    EXPECT_EQ(check["failed_checks"]["not_allowed"][0].asString(), "stuck.svc");
    EXPECT_FALSE(check["failed_checks"].isMember("not_running"));
}

TEST_F(ServicesClassTest, WithoutRemediationNothingChangesAndEveryLabelFails)
{
    const struct {
        const char* what;
        BOOL remediate;
        int enableRemediation; // -1 absent
        bool withManager;
        bool remediateKey; // the evaluation's flag, not the effective one
    } cases[] = {
        {"evaluation does not remediate", FALSE, -1, true, false},
        {"class may not remediate", TRUE, 0, true, true},
        {"no service manager", TRUE, -1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto services = Make({}, c.withManager);
        std::map<UINT16, std::string> attrs = {{3, List({"x.svc"})}, {4, List({"y.svc", "z.svc"})}};
        if (c.enableRemediation >= 0)
            attrs[65530] = std::string(1, static_cast<char>(c.enableRemediation));
        EXPECT_EQ(Evaluate(*services, Response(1, attrs), c.remediate), kFail);
        if (m_manager != nullptr) {
            EXPECT_TRUE(m_manager->changes.empty());
        }
        EXPECT_EQ(Messages(), (std::list<std::wstring>{L"\nSystem Services Check:\r",
                                                       L"Start the following service - [x.svc].\r",
                                                       L"Stop the following services - [y.svc, z.svc].\r"}));
        const Json::Value failed = services->getLastHealthCheckResult()["services"]["failed_checks"];
        EXPECT_EQ(failed["not_running"][0].asString(), "x.svc");
        EXPECT_EQ(failed["not_allowed"].size(), 2u);
        const Json::Value remediation = services->getLastAutoRemediationResult()["services"];
        EXPECT_EQ(remediation["services_not_started"][0].asString(), "x.svc");
        EXPECT_EQ(remediation["services_not_stopped"][1].asString(), "z.svc");
        EXPECT_EQ(remediation["remediate"].asBool(), c.remediateKey);
        EXPECT_EQ(services->GetServicesToMonitor().size(), 3u) << "named labels are monitored all the same";
    }
}

TEST_F(ServicesClassTest, ThrowingStartCountsAsFailed)
{
    auto services = Make({});
    m_manager->throwing = {L"bad.svc"};
    qs_test::LogCapture log;
    EXPECT_EQ(Evaluate(*services, Response(1, {{3, List({"bad.svc"})}})), kFail);
    EXPECT_EQ(Messages().back(), L"Start the following service - [bad.svc].\r");
    EXPECT_TRUE(
        log.Contains(L"StartService: Start Service bad.svc failed. Error - StartService of bad.svc failed."));
}

TEST_F(ServicesClassTest, DoNotMonitorRemovesAfterActingInEitherBranch)
{
    {
        SCOPED_TRACE("unhealthy: started, then dropped");
        auto services = Make({L"old.svc"});
        EXPECT_EQ(
            Evaluate(*services, Response(1, {{3, List({"new.svc"})}, {5, List({"new.svc", "old.svc"})}})), 0);
        EXPECT_EQ(m_manager->changes, std::vector<std::wstring>{L"start new.svc"});
        EXPECT_TRUE(services->GetServicesToMonitor().empty());
        EXPECT_TRUE(m_config.getServicesToMonitor().empty());
    }
    {
        SCOPED_TRACE("healthy");
        auto services = Make({L"a.svc", L"b.svc"});
        EXPECT_EQ(Evaluate(*services, Response(0, {{3, List({"c.svc"})}, {5, List({"a.svc"})}})), 0);
        EXPECT_TRUE(m_manager->changes.empty()) << "a healthy class does not act";
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(m_config.getServicesToMonitor(), std::set<std::wstring>{L"b.svc"});
        EXPECT_EQ(services->getLastHealthCheckResult()["services"]["apt"].asString(), "HEALTHY");
        EXPECT_TRUE(services->getLastAutoRemediationResult().isNull());
    }
}

TEST_F(ServicesClassTest, MalformedListsKeepTheMonitoredSet)
{
    const std::string bad = "\x01";
    {
        SCOPED_TRACE("start list");
        auto services = Make({L"a.svc"});
        EXPECT_EQ(Evaluate(*services, Response(1, {{3, bad}, {4, List({"a.svc"})}})), kFail);
        EXPECT_EQ(Messages(),
                  (std::list<std::wstring>{L"\nSystem Services Check:\r",
                                           L"Internal Error - Cannot parse StartServices Attribute.\r",
                                           L"Stopped the following service - [a.svc].\r"}));
        EXPECT_EQ(services->GetServicesToMonitor(), std::set<std::wstring>{L"a.svc"});
    }
    {
        SCOPED_TRACE("stop list");
        auto services = Make({L"a.svc"});
        EXPECT_EQ(Evaluate(*services, Response(1, {{4, bad}})), kFail);
        EXPECT_EQ(Messages().back(), L"Internal Error - Cannot parse StopServices Attribute.\r");
    }
    {
        SCOPED_TRACE("do-not-monitor list: only logged");
        auto services = Make({L"a.svc"});
        qs_test::LogCapture log;
        EXPECT_EQ(Evaluate(*services, Response(0, {{5, bad}})), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(
            log.Contains(L"ProcessDonotMonitorServicesAttr: Cannot parse DonotMonitorServices attribute"));
        EXPECT_EQ(services->GetServicesToMonitor(), std::set<std::wstring>{L"a.svc"});
    }
}

TEST_F(ServicesClassTest, NotificationOffHidesMessagesButKeepsFailedChecks)
{
    auto services = Make({});
    EXPECT_EQ(Evaluate(*services, Response(1, {{3, List({"x.svc"})},
                                               {65530, std::string(1, '\0')},
                                               {65529, std::string(1, '\0')}})),
              kFail);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(services->getLastHealthCheckResult()["services"]["failed_checks"]["not_running"][0].asString(),
              "x.svc");
    EXPECT_FALSE(m_config.getEnableUserNotification(1));

    Evaluate(*services, Response(1, {}));
    EXPECT_TRUE(m_config.getEnableUserNotification(1)) << "an absent switch counts as on";
}

TEST_F(ServicesClassTest, LoggerFollowsTheStoredAndTheServersNotificationSetting)
{
    const VELMAR_COMMON::Logger log("ZuvURI.SvcHealthClassInfoFactory");
    log.SetLevel(VELMAR_COMMON::LogLevel::Info);
    m_config.setEnableUserNotification(1, false);
    auto services = Make({});
    EXPECT_EQ(log.Level(), VELMAR_COMMON::LogLevel::Error) << "the stored setting is read at construction";
    Evaluate(*services, Response(1, {}));
    EXPECT_EQ(log.Level(), VELMAR_COMMON::LogLevel::Info) << "the saved level is back";
    Evaluate(*services, Response(1, {{65529, std::string(1, '\0')}}));
    EXPECT_EQ(log.Level(), VELMAR_COMMON::LogLevel::Error);
    log.SetLevel(std::nullopt);
}

TEST_F(ServicesClassTest, ResponseWithoutApplicationChangesNothing)
{
    auto services = Make({L"a.svc"});
    Evaluate(*services, Response(1, {{3, List({"x.svc"})}}));
    const Json::Value remediation = services->getLastAutoRemediationResult();
    EXPECT_EQ(Evaluate(*services, Response(1, {}, false)), kFail);
    EXPECT_EQ(Messages(), (std::list<std::wstring>{L"\nSystem Services Check:\r",
                                                   L"Internal Error - Missing Mac Services Application.\r"}));
    EXPECT_EQ(services->GetServicesToMonitor(), (std::set<std::wstring>{L"a.svc", L"x.svc"}));
    EXPECT_EQ(services->getLastAutoRemediationResult(), remediation);
}

TEST_F(ServicesClassTest, StoreSwitchesAreReadAtConstructionAndOnANewStore)
{
    m_config.setEnableCollectHealth(1, false);
    auto services = Make({L"a.svc"});
    CHealthClassInfo info;
    qs_test::LogCapture log;
    EXPECT_EQ(services->GetHealth(info), 0);
    EXPECT_TRUE(log.Contains(L"GetHealth: Collect Health not enabled. Not collecting health."));
    EXPECT_NE(info.m_hrStatus, 0) << "record untouched";

    qs_test::ScratchDir other;
    CHealthClassInfoConfig second(other / "HealthMonitor.info");
    second.setServicesToMonitor({L"z.svc"});
    services->setHealthClassInfoConfig(&second);
    EXPECT_EQ(services->GetServicesToMonitor(), std::set<std::wstring>{L"z.svc"});
    EXPECT_TRUE(services->getEnableCollectHealth());
}

// The real service manager over the launchctl stand-in: labels reach the tool
// only as quoted arguments, and its state polls run on the manual clock.
TEST(ServicesClassOverLaunchctl, StartsAJobAndReportsItRunning)
{
    qs_test::ScratchDir root;
    qs_test::ManualClock clock;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", "/Users/tester", 1);
    SystemUtils::SetRootFolder(root.Path());
    const std::string label = "com.example.it's";
    const std::string plist =
        root.Write("Library/LaunchDaemons/job.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "<key>Label</key><string>" +
                       label +
                       "</string>\n<key>ProgramArguments</key><array><string>/bin/sleep</string>"
                       "<string>600</string></array>\n<key>RunAtLoad</key><true/>\n</dict>\n</plist>\n");

    {
        qs_test::ScratchDir dir;
        CHealthClassInfoConfig config(dir / "HealthMonitor.info");
        config.setServicesToMonitor({L"com.example.it's"});
        CServicesHealthClassInfoFactory services(&config);
        CHealthClassInfo before;
        ASSERT_EQ(services.GetHealth(before), 0);
        EXPECT_EQ(before.m_applicationMap["MacServices"].m_attributeMap.count(1), 0u);
        EXPECT_EQ(before.m_applicationMap["MacServices"].m_attributeMap[2].m_strValue, List({label}));

        CShaMessages messages;
        qs_test::RecordingRemediationHandler handler;
        CHealthClassInfo response = Response(1, {{3, List({label})}});
        EXPECT_EQ(services.ProcessHealthResponse(response, 1, TRUE, messages, handler), 0);
        EXPECT_EQ(messages.GetMessageList().back(), L"Started the following service - [com.example.it's].\r");

        CHealthClassInfo after;
        ASSERT_EQ(services.GetHealth(after), 0);
        EXPECT_EQ(after.m_applicationMap["MacServices"].m_attributeMap[1].m_strValue, List({label}));
    }
    qs_test::ShellRun("QS_ROOT_FOLDER='" + root.Path() + "' '" + ToolPaths::Get(Tool::LAUNCHCTL) +
                      "' unload '" + plist + "' >/dev/null 2>&1");
    SystemUtils::SetRootFolder("");
    if (savedHome.empty())
        unsetenv("HOME");
    else
        setenv("HOME", savedHome.c_str(), 1);
}
