// Collection and verdicts of the processes class on the fake machine.
#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/ProcessWorld.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using qs_test::Counted;
using qs_test::Watched;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// The fixed folder variables, byte for byte.
const std::string kEnvVars = std::string("\x00\x0c"
                                         "applications"
                                         "\x00\x0d"
                                         "/Applications"
                                         "\x00\x07"
                                         "userbin"
                                         "\x00\x08"
                                         "/usr/bin"
                                         "\x00\x0c"
                                         "userlocalbin"
                                         "\x00\x0e"
                                         "/usr/local/bin"
                                         "\x00\x08"
                                         "usersbin"
                                         "\x00\x09"
                                         "/usr/sbin",
                                         99);

std::string Md5(const std::string& data)
{
    std::string digest;
    SystemUtils::GetMD5Sum(data, digest);
    return digest;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::map<UINT16, std::string> Attributes(const CHealthClassInfo& info)
{
    std::map<UINT16, std::string> out;
    for (const auto& app : info.m_applicationMap)
        for (const auto& attribute : app.second.m_attributeMap) {
            EXPECT_EQ(attribute.second.m_usLength, attribute.second.m_strValue.size());
            out[attribute.first] = attribute.second.m_strValue;
        }
    return out;
}

// The first field of every entry of a list value.
std::vector<std::string> Names(const std::string& value, int fieldsPerEntry)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at + 2 <= value.size()) {
        for (int f = 0; f < fieldsPerEntry; ++f) {
            const size_t length =
                static_cast<unsigned char>(value[at]) << 8 | static_cast<unsigned char>(value[at + 1]);
            if (f == 0)
                names.push_back(value.substr(at + 2, length));
            at += 2 + length;
        }
    }
    EXPECT_EQ(at, value.size());
    return names;
}

class ProcHealthClass : public qs_test::ProcessWorld {
protected:
    void SetUp() override
    {
        ProcessWorld::SetUp();
        safari = Executable("Applications/Safari.app/Contents/MacOS/Safari", "safari image");
        vim = Executable("usr/bin/vim", "vim image");
        Machine({{100, "Safari", safari, safari},
                 {200, "vim", "vim notes.txt", vim},
                 {300, "agent", "agent --serve", "/nowhere/agent"}}); // no digest: unreadable
    }

    CHealthClassInfo Collect(const CHealthClassInfoConfig::ProcessSet& monitored)
    {
        Monitor(monitored);
        auto procs = MakeClass();
        CHealthClassInfo info;
        EXPECT_EQ(procs->GetHealth(info), 0);
        return info;
    }

    std::string safari, vim;
};

CApplicationInfo App(std::map<UINT16, std::string> attributes)
{
    CApplicationInfo app;
    app.m_strName = "MacProcesses";
    for (const auto& a : attributes)
        app.AddAttribute(CAttribute(a.first, a.second));
    return app;
}

} // namespace

TEST_F(ProcHealthClass, MonitoredRecordsMatchByDigestOrElseByNameAndBundle)
{
    struct Case {
        const char* what;
        CHealthClassInfoConfig::ProcessSet monitored;
        std::vector<std::string> reported; // names in attribute 1, in process id order
    } cases[] = {
        {"digests never match by name", {Watched(L"vim", {Md5("other image")})}, {}},
        {"digest in any case", {Watched(L"x", {"0123", Upper(Md5("vim image"))})}, {"vim"}},
        {"bundle name", {Watched(L"Safari.app")}, {"safari.app"}},
        {"executable name", {Watched(L"SAFARI")}, {"safari"}},
        {"two records on one process",
         {Watched(L"Safari"), Watched(L"safari", {Md5("safari image")})},
         {"safari"}},
        {"several processes",
         {Watched(L"agent"), Watched(L"vim"), Watched(L"safari")},
         {"safari", "vim", "agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attributes = Attributes(Collect(c.monitored));
        EXPECT_EQ(attributes.at(5), kEnvVars);
        if (c.reported.empty()) {
            EXPECT_EQ(attributes.count(1), 0u);
            EXPECT_EQ(attributes.count(7), 0u);
            continue;
        }
        EXPECT_EQ(Names(attributes.at(1), 3), c.reported);
        EXPECT_EQ(Names(attributes.at(7), 2), c.reported);
    }
}

TEST_F(ProcHealthClass, AttributesCarryTheReportAndPathListsByteForByte)
{
    const CHealthClassInfo info = Collect({Watched(L"agent"), Watched(L"Safari.app")});
    EXPECT_EQ(info.m_classId, HEALTH_CLASS_PROCESSES);
    EXPECT_TRUE(info.m_bCompare);
    ASSERT_EQ(info.m_applicationMap.count("MacProcesses"), 1u);
    const auto attributes = Attributes(info);
    EXPECT_EQ(attributes.at(1), Counted("safari.app") + Counted(safari) + Counted(Md5("safari image")) +
                                    Counted("agent") + Counted("agent --serve") + std::string(2, '\0'));
    EXPECT_EQ(attributes.at(7),
              Counted("safari.app") + Counted(safari) + Counted("agent") + Counted("/nowhere/agent"));
    EXPECT_EQ(attributes.at(5), kEnvVars);
}

TEST_F(ProcHealthClass, NothingIsCollectedWhileOffOrWithoutMonitoredProcesses)
{
    // Nothing running: the folder variables alone.
    EXPECT_EQ(Attributes(Collect({Watched(L"Mail")})), (std::map<UINT16, std::string>{{5, kEnvVars}}));

    CHealthClassInfo empty = Collect({});
    EXPECT_TRUE(empty.m_applicationMap.empty());

    store.setEnableCollectHealth(6, false);
    const size_t before = runner.Commands().size();
    CHealthClassInfo off = Collect({Watched(L"vim")});
    EXPECT_TRUE(off.m_applicationMap.empty());
    EXPECT_EQ(runner.Commands().size(), before); // no snapshot either
}

TEST_F(ProcHealthClass, ReportListsStopBeforePassing65535Bytes)
{
    std::vector<Proc> many;
    for (uint64_t pid = 1; pid <= 40; ++pid)
        many.push_back({pid, "p", "p " + std::string(1998, static_cast<char>('a' + pid % 26)), vim});
    Machine(many);
    qs_test::LogCapture log;
    const auto attributes = Attributes(Collect({Watched(L"p")}));
    // 2 + 1 + 2 + 2000 + 2 + 32 bytes an entry: 32 fit.
    EXPECT_EQ(Names(attributes.at(1), 3).size(), 32u);
    EXPECT_LE(attributes.at(1).size(), 65535u);
    EXPECT_TRUE(log.Contains(L"RunningProcs would pass 65535 bytes; 8 entries left out"));
    EXPECT_EQ(Names(attributes.at(7), 2).size(), 40u);
}

TEST_F(ProcHealthClass, MonitorListsReplaceTheSetOnlyWhenTheyParseAndDiffer)
{
    const std::string safariOnly = Counted("Safari") + std::string(2, '\0');
    struct Case {
        const char* what;
        HRESULT status;
        const std::string* value; // attribute 6; nullptr: absent
        CHealthClassInfoConfig::ProcessSet expected;
        bool written; // the store will write its file
    };
    const std::string mail = Counted("Mail") + std::string(2, '\0');
    const std::string lower = Counted("safari") + std::string(2, '\0');
    const std::string oneByte = "\x01";
    const std::string empty;
    const std::string overrun = Counted("x") + std::string("\x00\x02", 2) + std::string(32, 'a');
    const Case cases[] = {
        {"healthy response saves a new list", 0, &mail, {Watched(L"Mail")}, true},
        {"unhealthy response too", 1, &mail, {Watched(L"Mail")}, true},
        // The class takes it over; the store keeps it without a write of its own.
        {"a case-only change is a change", 0, &lower, {Watched(L"safari")}, false},
        {"the same list", 0, &safariOnly, {Watched(L"Safari")}, false},
        {"absent", 0, nullptr, {Watched(L"Safari")}, false},
        {"one byte", 0, &oneByte, {Watched(L"Safari")}, false},
        {"digest count beyond the bytes", 0, &overrun, {Watched(L"Safari")}, false},
        {"empty value empties the set", 0, &empty, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHealthClassInfoConfig fresh(root / (std::string(c.what) + ".info"));
        fresh.setProcsToMonitor({Watched(L"Safari")});
        fresh.updateHealthMonitorInfoFile(true);
        CProcHealthClassInfoFactory procs(&fresh);
        CHealthClassInfo info;
        info.m_hrStatus = c.status;
        std::map<UINT16, std::string> attributes;
        if (c.value != nullptr)
            attributes[6] = *c.value;
        info.AddApplication(App(attributes));
        CShaMessages messages;
        qs_test::RecordingRemediationHandler handler;
        EXPECT_EQ(procs.ProcessHealthResponse(info, 1, TRUE, messages, handler), 0);
        EXPECT_TRUE(std::equal(procs.GetProcsToMonitor().begin(), procs.GetProcsToMonitor().end(),
                               c.expected.begin(), c.expected.end()));
        const auto stored = fresh.getProcsToMonitor();
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), c.expected.begin(), c.expected.end()));
        EXPECT_EQ(fresh.IsChanged(), c.written);
    }
}

TEST_F(ProcHealthClass, VerdictsFollowTheSharedPatternAndRecordTheNotificationSwitch)
{
    Monitor({Watched(L"Safari")});
    auto procs = MakeClass();
    qs_test::RecordingRemediationHandler handler;

    CHealthClassInfo missing;
    missing.m_hrStatus = 1;
    CShaMessages messages;
    EXPECT_EQ(procs->ProcessHealthResponse(missing, 1, TRUE, messages, handler), kFail);
    EXPECT_EQ(messages.GetMessageList(),
              (std::list<std::wstring>{L"\nProcesses Check:\r",
                                       L"Internal Error - Missing WindowsProcs Application.\r"}));

    // Unhealthy, notification off, a stop list whose process runs, no remediation.
    CHealthClassInfo info;
    info.m_hrStatus = 1;
    info.AddApplication(App({{4, Counted("vim") + Counted("Editor") + Counted("")},
                             {65529, std::string(1, '\0')},
                             {65530, std::string(1, '\0')}}));
    CShaMessages quiet;
    EXPECT_EQ(procs->ProcessHealthResponse(info, 1, TRUE, quiet, handler), kFail);
    EXPECT_TRUE(quiet.GetMessageList().empty());
    EXPECT_FALSE(store.getEnableUserNotification(6));
    Json::Value expected;
    expected["processes"]["apt"] = "UNHEALTHY";
    expected["processes"]["failed_checks"]["not_allowed"].append("vim");
    EXPECT_EQ(procs->getLastHealthCheckResult(), expected);
    EXPECT_TRUE(procs->getLastAutoRemediationResult().isNull());
    EXPECT_TRUE(control.Kills().empty());

    CHealthClassInfo healthy;
    healthy.m_hrStatus = 0;
    healthy.AddApplication(App({}));
    CShaMessages none;
    EXPECT_EQ(procs->ProcessHealthResponse(healthy, 1, TRUE, none, handler), 0);
    EXPECT_TRUE(none.GetMessageList().empty());
    expected = Json::Value();
    expected["processes"]["apt"] = "HEALTHY";
    EXPECT_EQ(procs->getLastHealthCheckResult(), expected);
}
