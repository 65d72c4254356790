// Collection and evaluation of the custom-script class on the manual clock,
// with a fake runner in place of the shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SentrelBackendServer/SystemHealthAgent/CustomScriptHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using Scripts = CCustomScriptHealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

std::wstring Text(int id)
{
    return CTextStore::GetTextFromResource(static_cast<TextId>(id));
}

std::wstring Formatted(int id, const std::wstring& name)
{
    return CTextStore::GetFormattedTextFromResource(static_cast<TextId>(id), name.c_str());
}

class CustomScriptClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::chmod(m_dir.Path().c_str(), 0700);
        qs_settings::Set("CustomScriptFolder", m_dir / "scripts");
        m_path = m_dir.Write("bin/check.sh", "#!/bin/sh\necho a=1\n");
        ::chmod(m_path.c_str(), 0755);
        ::chmod((m_dir / "bin").c_str(), 0755);
        SystemUtils::GetSHA256Sum(m_path, m_digest);
        m_runner.Answer(Line(), "a=1\n", 0);
    }
    void TearDown() override { qs_settings::Set("CustomScriptFolder", ""); }

    // As the server writes it and, its words quoted, as it runs.
    std::string Line() const { return "'/bin/sh' '" + m_path + "'"; }
    CCustomScriptDetails Script(const std::string& name, int interval = -1)
    {
        CCustomScriptDetails d;
        d.m_scriptName = name;
        d.m_path = m_path;
        d.m_command = Line();
        d.m_executionLevel = "System";
        d.m_osType = "MACOS";
        d.m_sha256 = m_digest;
        d.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
        d.m_outputKeys = {"a"};
        d.m_healthCollectionInterval = interval;
        return d;
    }
    std::unique_ptr<Scripts> Make(std::map<std::string, CCustomScriptDetails> scripts)
    {
        m_config.setScriptsToMonitor(scripts);
        return std::make_unique<Scripts>(&m_config);
    }
    std::unique_ptr<Scripts> Make(const CCustomScriptDetails& script)
    {
        return Make(std::map<std::string, CCustomScriptDetails>{{script.m_scriptName, script}});
    }
    CHealthClassInfo Collect(Scripts& scripts)
    {
        CHealthClassInfo info;
        EXPECT_EQ(scripts.GetHealth(info), 0);
        return info;
    }
    HRESULT Evaluate(Scripts& scripts, CHealthClassInfo reply, BOOL remediate = TRUE)
    {
        m_messages = std::make_unique<CShaMessages>();
        return scripts.ProcessHealthResponse(reply, 1, remediate, *m_messages, m_handler);
    }
    std::vector<std::wstring> Messages()
    {
        const std::list<std::wstring> list = m_messages->GetMessageList();
        return {list.begin(), list.end()};
    }
    void Advance(int seconds) { m_clock.Advance(std::chrono::seconds(seconds)); }
    int64_t Now() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(m_clock.Now().time_since_epoch()).count();
    }

    qs_test::ScratchDir m_dir;
    qs_test::ManualClock m_clock;
    qs_test::FakeCommandRunner m_runner;
    CHealthClassInfoConfig m_config{m_dir / "HealthMonitor.info"};
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
    std::string m_path;
    std::string m_digest;
};

CApplicationInfo App(const std::string& name, HRESULT status, std::map<UINT16, std::string> attributes = {})
{
    CApplicationInfo app;
    app.m_strName = name;
    app.m_hrStatus = status;
    for (const auto& [id, value] : attributes)
        app.AddAttribute(CAttribute(id, value));
    return app;
}

CHealthClassInfo Reply(HRESULT status, std::vector<CApplicationInfo> apps)
{
    CHealthClassInfo info;
    info.m_classId = static_cast<tagHealthClassType>(19);
    info.m_hrStatus = status;
    for (const CApplicationInfo& app : apps)
        info.AddApplication(app);
    return info;
}

std::string Stamp(uint32_t t)
{
    return std::string{static_cast<char>(t & 0xFF), static_cast<char>((t >> 8) & 0xFF),
                       static_cast<char>((t >> 16) & 0xFF), static_cast<char>(t >> 24)};
}

} // namespace

TEST_F(CustomScriptClassTest, ScriptsRunOncePerIntervalAndEveryTimeWithoutOne)
{
    std::map<std::string, CCustomScriptDetails> list{{"slow", Script("slow", 300)}, {"each", Script("each")}};
    auto scripts = Make(list);
    std::vector<std::string> runs;
    auto collect = [&] {
        const size_t before = m_runner.Commands().size();
        CHealthClassInfo info = Collect(*scripts);
        EXPECT_EQ(info.m_classId, static_cast<tagHealthClassType>(19));
        EXPECT_EQ(info.m_applicationMap.size(), 2u);
        return m_runner.Commands().size() - before;
    };
    EXPECT_EQ(collect(), 2u);
    Advance(299);
    EXPECT_EQ(collect(), 1u); // "slow" cached
    Advance(1);
    EXPECT_EQ(collect(), 2u);

    CHealthClassInfo info = Collect(*scripts);
    const CApplicationInfo& app = info.m_applicationMap.at("each");
    EXPECT_EQ(app.m_attributeMap.at(Scripts::kScriptName).m_strValue, "each");
    EXPECT_EQ(app.m_attributeMap.at(Scripts::kScriptOutput).m_strValue,
              "{\"ExitCode\":0,\"output\":{\"a\":\"1\"}}\n");
    EXPECT_EQ(app.m_attributeMap.count(Scripts::kLastUnhealthyTimeStamp), 0u);
    EXPECT_EQ(app.m_attributeMap.at(Scripts::kIsGracePeriodValid).m_strValue, std::string(1, '\0'));
    for (const auto& [id, attribute] : app.m_attributeMap)
        EXPECT_EQ(attribute.m_usLength, attribute.m_strValue.size());

    // Switched off: the record passed in stays as it was.
    scripts->setEnableCollectHealth(false);
    CHealthClassInfo untouched;
    untouched.m_hrStatus = 5;
    EXPECT_EQ(scripts->GetHealth(untouched), 0);
    EXPECT_EQ(untouched.m_hrStatus, 5);
    EXPECT_TRUE(untouched.m_applicationMap.empty());
}

TEST_F(CustomScriptClassTest, TheIntervalRunsOnTheSteadyClockWhateverTheWallClockDoes)
{
    for (const int jump : {-86400, 86400}) {
        SCOPED_TRACE(jump);
        auto scripts = Make(Script("slow", 300));
        const size_t before = m_runner.Commands().size();
        Collect(*scripts);
        m_clock.SetWall(m_clock.Now() + std::chrono::seconds(jump));
        Advance(299);
        Collect(*scripts);
        EXPECT_EQ(m_runner.Commands().size() - before, 1u); // cached
        Advance(1);
        Collect(*scripts);
        EXPECT_EQ(m_runner.Commands().size() - before, 2u);
    }
}

TEST_F(CustomScriptClassTest, GracePeriodCountsFromTheServersTimeStamp)
{
    struct Case {
        int grace;
        int64_t sinceUnhealthy; // -1: no time stamp
        char expected;
    };
    const Case cases[] = {{600, 599, 1}, {600, 600, 0}, {-1, 10, 0}, {600, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.grace) + "/" + std::to_string(c.sinceUnhealthy));
        CCustomScriptDetails d = Script("g");
        d.m_gracePeriod = c.grace;
        auto scripts = Make(d);
        const int64_t stamp = c.sinceUnhealthy < 0 ? 0 : Now() - c.sinceUnhealthy;
        d.m_lastUnhealthyTimeStamp = stamp;
        scripts->UpdateCustomScriptInfoInMap(d);
        const CApplicationInfo app = Collect(*scripts).m_applicationMap.at("g");
        EXPECT_EQ(app.m_attributeMap.at(Scripts::kIsGracePeriodValid).m_strValue, std::string(1, c.expected));
        if (stamp > 0) {
            const std::string five = app.m_attributeMap.at(Scripts::kLastUnhealthyTimeStamp).m_strValue;
            EXPECT_EQ(five, SystemUtils::GetTimeAsScanTime(static_cast<long>(stamp)));
            EXPECT_EQ(five.size(), 5u);
        } else {
            EXPECT_EQ(app.m_attributeMap.count(Scripts::kLastUnhealthyTimeStamp), 0u);
        }
    }
}

TEST_F(CustomScriptClassTest, ForeignOsIsReportedWithoutRunningAndAnEmptyNameKeysByPath)
{
    CCustomScriptDetails linux = Script("lin");
    linux.m_osType = "Linux";
    CCustomScriptDetails unnamed = Script("");
    auto scripts = Make(std::map<std::string, CCustomScriptDetails>{{"lin", linux}, {"", unnamed}});
    CHealthClassInfo info = Collect(*scripts);
    EXPECT_EQ(m_runner.Commands().size(), 1u); // only the unnamed one
    EXPECT_EQ(info.m_applicationMap.at("lin").m_attributeMap.at(Scripts::kScriptOutput).m_strValue,
              "{\"ExitCode\":265,\"output\":null}\n");
    const CApplicationInfo& byPath = info.m_applicationMap.at(m_path);
    EXPECT_EQ(byPath.m_attributeMap.at(Scripts::kScriptName).m_strValue, m_path);
    EXPECT_EQ(byPath.m_attributeMap.count(Scripts::kIsGracePeriodValid), 0u);
    // Its cache time is never stored, so it runs at every collection.
    Collect(*scripts);
    EXPECT_EQ(m_runner.Commands().size(), 2u);
}

TEST_F(CustomScriptClassTest, EvaluationMessagesRemediationAndResults)
{
    const std::string remediationLine = "'/bin/sh' '" + m_path + "' '--fix'";
    const std::string goodFix =
        "{\"Name\":\"fix\",\"Path\":\"" + m_path + "\",\"Command\":\"" + remediationLine +
        "\",\"ExecutionLevel\":\"System\",\"OSType\":\"macOS\",\"SHA256\":\"" + m_digest + "\"}";
    const std::string linuxFix =
        "{\"Name\":\"fix\",\"Path\":\"" + m_path + "\",\"Command\":\"" + remediationLine +
        "\",\"ExecutionLevel\":\"System\",\"OSType\":\"Linux\",\"SHA256\":\"" + m_digest + "\"}";
    struct Case {
        const char* name;
        HRESULT classStatus;
        std::map<UINT16, std::string> attributes;
        BOOL remediate;
        std::string failureMsg;
        int fixStatus;
        HRESULT result;
        std::vector<std::wstring> messages;
        size_t runs;
        const char* scriptApt; // nullptr: no member
    };
    const std::wstring unhealthy = Formatted(744, L"s");
    const Case cases[] = {
        {"class healthy", 0, {}, TRUE, "", 0, 0, {}, 0, nullptr},
        {"unhealthy, catalogue text", 1, {}, TRUE, "", 0, 0, {Text(733), unhealthy}, 0, "UNHEALTHY"},
        {"unhealthy, own failure text",
         1,
         {},
         TRUE,
         "Fix it.",
         0,
         0,
         {Text(733), L"Fix it.\r"},
         0,
         "UNHEALTHY"},
        {"notification off", 1, {{65529, std::string(1, '\0')}}, TRUE, "", 0, 0, {}, 0, "UNHEALTHY"},
        {"remediation off by the flag",
         1,
         {{17, goodFix}},
         FALSE,
         "",
         0,
         kFail,
         {Text(733), unhealthy},
         0,
         "UNHEALTHY"},
        {"remediation off by attribute",
         1,
         {{17, goodFix}, {65530, std::string(1, '\0')}},
         TRUE,
         "",
         0,
         kFail,
         {Text(733), unhealthy},
         0,
         "UNHEALTHY"},
        {"remediation runs",
         1,
         {{17, goodFix}},
         TRUE,
         "",
         0,
         0,
         {Text(733), Formatted(746, L"fix")},
         1,
         "UNHEALTHY"},
        {"remediation exits 1",
         1,
         {{17, goodFix}},
         TRUE,
         "",
         1,
         kFail,
         {Text(733), Formatted(745, L"fix")},
         1,
         "UNHEALTHY"},
        {"remediation for Linux",
         1,
         {{17, linuxFix}},
         TRUE,
         "",
         0,
         kFail,
         {Text(733), Formatted(745, L"fix")},
         0,
         "UNHEALTHY"},
        {"remediation that does not parse",
         1,
         {{17, "{not json"}},
         TRUE,
         "",
         0,
         kFail,
         {Text(733), Formatted(745, L"")},
         0,
         "UNHEALTHY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScriptDetails d = Script("s");
        d.m_failureMsg = c.failureMsg;
        auto scripts = Make(d);
        m_runner.Answer(remediationLine, "", c.fixStatus);
        const size_t before = m_runner.Commands().size();
        qs_test::LogCapture log;
        EXPECT_EQ(Evaluate(*scripts, Reply(c.classStatus, {App("s", 1, c.attributes)}), c.remediate),
                  c.result);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(m_runner.Commands().size() - before, c.runs);
        const Json::Value result = scripts->getLastHealthCheckResult()["custom_script"];
        EXPECT_EQ(result["apt"].asString(), c.classStatus == 0 ? "HEALTHY" : "UNHEALTHY");
        EXPECT_EQ(result.isMember("s"), c.scriptApt != nullptr);
        if (c.scriptApt != nullptr) {
            EXPECT_EQ(result["s"]["apt"].asString(), c.scriptApt);
        }
        if (std::string(c.name) == "notification off") {
            EXPECT_FALSE(m_config.getEnableUserNotification(19));
        }
        if (std::string(c.name) == "remediation that does not parse") {
            EXPECT_TRUE(log.Contains(L"ProcessRemediationScriptAttr: Script Name is empty."));
        }
        m_config.setEnableUserNotification(19, true);
    }
}

TEST_F(CustomScriptClassTest, VerdictsAreStoredFromStatusAndLittleEndianTimeStamp)
{
    struct Case {
        const char* name;
        std::map<UINT16, std::string> attributes;
        int32_t state;
        int64_t stamp;
        bool changed;
    };
    const Case cases[] = {
        {"healthy, 4-byte stamp",
         {{18, std::string(1, '\1')}, {3, std::string("\x00\xE1\xF5\x05", 4)}},
         1,
         100000000,
         true},
        {"unhealthy, 5-byte stamp", {{18, std::string(1, '\0')}, {3, std::string(5, '\1')}}, 3, 0, true},
        {"stamp absent", {{18, std::string(1, '\1')}}, 0, 0, false},
        {"status absent", {{3, Stamp(7)}}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scripts = Make(Script("s", 300));
        Collect(*scripts);
        EXPECT_EQ(Evaluate(*scripts, Reply(0, {App("s", 0, c.attributes)}), FALSE), 0);
        CCustomScriptDetails stored;
        ASSERT_TRUE(scripts->GetCustomScriptInfoFromMap("s", stored));
        EXPECT_EQ(stored.m_healthState, c.state);
        EXPECT_EQ(stored.m_lastUnhealthyTimeStamp, c.stamp);
        EXPECT_EQ(scripts->IsChanged(), c.changed);
        // A changed verdict makes the script run at the next collection.
        EXPECT_EQ(scripts->GetCacheTimeForScript("s") == 0, c.changed);
    }
}

TEST_F(CustomScriptClassTest, TheWatchListChangesOnlyWhenItsPersistedFieldsDo)
{
    auto listText = [&](const std::string& names) {
        std::string text = "[";
        for (char n : names) {
            if (text.size() > 1)
                text += ",";
            text += "{\"Name\":\"" + std::string(1, n) + "\",\"Path\":\"" + m_path + "\",\"Command\":\"" +
                    Line() +
                    "\",\"ExecutionLevel\":\"System\",\"OSType\":\"macOS\",\"HealthCollectionInterval\":300}";
        }
        return text + "]";
    };
    auto defaultApp = [](const std::string& list) { return App("DefaultCustomScriptsApp", 0, {{16, list}}); };
    auto verdict = App("a", 0, {{18, std::string(1, '\1')}, {3, Stamp(1234)}});

    auto scripts = Make(std::map<std::string, CCustomScriptDetails>{});
    EXPECT_EQ(Evaluate(*scripts, Reply(0, {defaultApp(listText("ab")), verdict}), FALSE), 0);
    EXPECT_TRUE(scripts->IsChanged());
    EXPECT_EQ(m_config.getScriptsToMonitor().size(), 2u);
    EXPECT_EQ(m_config.getScriptsToMonitor().at("a").m_lastUnhealthyTimeStamp, 0); // verdicts stay in memory

    // The same list again, the verdict kept: nothing changed, caches stay.
    Collect(*scripts);
    const time_t cached = scripts->GetCacheTimeForScript("b");
    ASSERT_NE(cached, 0);
    EXPECT_EQ(Evaluate(*scripts, Reply(0, {defaultApp(listText("ab")), verdict}), FALSE), 0);
    EXPECT_FALSE(scripts->IsChanged());
    EXPECT_EQ(scripts->GetCacheTimeForScript("b"), cached);
    EXPECT_EQ(scripts->GetScriptsToMonitor().at("a").m_lastUnhealthyTimeStamp, 1234);

    // Text that is no JSON array keeps the list.
    qs_test::LogCapture log;
    EXPECT_EQ(Evaluate(*scripts, Reply(0, {defaultApp("{\"Name\":1}")}), FALSE), 0);
    EXPECT_EQ(scripts->GetScriptsToMonitor().size(), 2u);
    EXPECT_FALSE(scripts->IsChanged());
    EXPECT_TRUE(log.Contains(L"is not a JSON array; keeping the list"));

    // The remediate flag drops every cache time, also for a healthy class.
    EXPECT_EQ(Evaluate(*scripts, Reply(0, {}), TRUE), 0);
    EXPECT_EQ(scripts->GetCacheTimeForScript("b"), 0);

    // An empty array empties the list and hands it to the store.
    EXPECT_EQ(Evaluate(*scripts, Reply(0, {defaultApp("[]")}), FALSE), 0);
    EXPECT_TRUE(scripts->GetScriptsToMonitor().empty());
    EXPECT_TRUE(m_config.getScriptsToMonitor().empty());
}
