#include <thread>

#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeHealthClass.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using qs_test::FakeHealthClass;
using namespace VELMAR_COMMON;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr int kAbsent = -1;
constexpr int kEmpty = -2;

void AddFlag(CApplicationInfo& app, UINT16 id, int value)
{
    if (value == kAbsent)
        return;
    app.AddAttribute(
        CAttribute(id, value == kEmpty ? std::string() : std::string(1, static_cast<char>(value))));
}

struct VerdictCase {
    const char* what;
    HRESULT status; // health class status of the record
    bool withApplication = true;
    int enableRemediation;  // first byte, or kAbsent, or kEmpty (no byte)
    int enableNotification; // the same
    BOOL remediate = FALSE;
    bool needsUsbHandler = false;
    HRESULT actionStatus = 0;
    // Expected
    HRESULT result = 0;
    const char* apt = "UNHEALTHY"; // nullptr: no health-check result
    bool failedChecks = false;
    bool actionRemediate = false;
    std::list<std::wstring> messages;
};

} // namespace

TEST(HealthClassPattern, VerdictsFollowTheSharedSteps)
{
    const std::wstring header = L"\nFake Check:\r";
    const std::wstring action = L"Fake action.\r";
    const VerdictCase cases[] = {
        {"healthy", 0, true, 0, 0, TRUE, false, 0, 0, "HEALTHY", false, false, {}},
        {"unhealthy, attributes absent",
         1,
         true,
         kAbsent,
         kAbsent,
         TRUE,
         false,
         0,
         0,
         "UNHEALTHY",
         true,
         true,
         {header, action}},
        {"empty EnableRemediation is off",
         1,
         true,
         kEmpty,
         kAbsent,
         TRUE,
         false,
         0,
         0,
         "UNHEALTHY",
         true,
         false,
         {header, action}},
        {"remediate flag off",
         1,
         true,
         1,
         kAbsent,
         FALSE,
         false,
         0,
         0,
         "UNHEALTHY",
         true,
         false,
         {header, action}},
        {"notification off", 1, true, kAbsent, 0, TRUE, false, 0, 0, "UNHEALTHY", true, true, {}},
        {"failing action",
         1,
         true,
         kAbsent,
         kAbsent,
         TRUE,
         false,
         -1,
         kFail,
         "UNHEALTHY",
         true,
         true,
         {header, action}},
        {"no application",
         1,
         false,
         kAbsent,
         kAbsent,
         TRUE,
         false,
         0,
         kFail,
         nullptr,
         false,
         false,
         {header, L"Fake application missing.\r"}},
        {"handler without the interface",
         1,
         true,
         kAbsent,
         kAbsent,
         TRUE,
         true,
         0,
         kFail,
         nullptr,
         false,
         false,
         {header, L"Failed to start remediation for Fake. Please try again.\r"}},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHealthClass healthClass(1, "services");
        healthClass.failedCheckKey = "not_running";
        healthClass.needsUsbHandler = c.needsUsbHandler;
        healthClass.actionStatus = c.actionStatus;
        CHealthClassInfo record;
        record.m_classId = HEALTH_CLASS_SERVICES;
        record.m_hrStatus = c.status;
        if (c.withApplication) {
            CApplicationInfo app;
            app.m_strName = "FakeApp";
            AddFlag(app, EnableRemediation, c.enableRemediation);
            AddFlag(app, EnableNotification, c.enableNotification);
            record.AddApplication(app);
        }
        CShaMessages messages;
        CLoggingAVRemediationHandler handler;
        EXPECT_EQ(healthClass.ProcessHealthResponse(record, 1, c.remediate, messages, handler), c.result);
        EXPECT_EQ(messages.GetMessageList(), c.messages);
        EXPECT_EQ(healthClass.actionRemediate, c.actionRemediate);
        const Json::Value result = healthClass.getLastHealthCheckResult();
        if (c.apt == nullptr) {
            EXPECT_EQ(result, Json::Value(Json::objectValue));
            continue;
        }
        EXPECT_EQ(result["services"]["apt"].asString(), c.apt);
        EXPECT_EQ(result["services"].isMember("failed_checks"), c.failedChecks);
        if (c.failedChecks) {
            EXPECT_EQ(result["services"]["failed_checks"]["not_running"], "failed");
        }
    }
}

TEST(HealthClassPattern, RemediationResultAndCollectSwitch)
{
    qs_test::ScratchDir dir;
    CHealthClassInfoConfig store(dir / "HealthMonitor.info");
    FakeHealthClass healthClass(13, "usb_devices", &store);
    healthClass.needsUsbHandler = true;
    healthClass.actionResultKey = "ejected";
    CHealthClassInfo record;
    record.m_classId = HEALTH_CLASS_USB_DEVICES;
    record.m_hrStatus = 1;
    CApplicationInfo app;
    app.m_strName = "FakeApp";
    record.AddApplication(app);
    CShaMessages messages;
    qs_test::RecordingRemediationHandler handler;
    EXPECT_EQ(healthClass.ProcessHealthResponse(record, 1, TRUE, messages, handler), 0);
    EXPECT_TRUE(healthClass.getLastAutoRemediationResult()["usb_devices"]["ejected"].asBool());
    EXPECT_TRUE(healthClass.getLastAutoRemediationResult()["usb_devices"]["remediate"].asBool());

    healthClass.setEnableCollectHealth(false);
    EXPECT_TRUE(healthClass.getLastHealthCheckResult().isNull());
    EXPECT_TRUE(healthClass.getLastAutoRemediationResult().isNull());
    healthClass.updateEnableCollectHealth();
    EXPECT_FALSE(store.getEnableCollectHealth(13));
    EXPECT_TRUE(store.IsChanged());
}

TEST(HealthClassPattern, LoggerFollowsTheNotificationSetting)
{
    qs_test::ScratchDir dir;
    CHealthClassInfoConfig store(dir / "HealthMonitor.info");
    const Logger& log = FakeHealthClass::Log();
    auto verdict = [&](FakeHealthClass& healthClass, int notify) {
        CHealthClassInfo record;
        record.m_classId = HEALTH_CLASS_SERVICES;
        record.m_hrStatus = 1;
        CApplicationInfo app;
        app.m_strName = "FakeApp";
        AddFlag(app, EnableNotification, notify);
        record.AddApplication(app);
        CShaMessages messages;
        CLoggingAVRemediationHandler handler;
        healthClass.ProcessHealthResponse(record, 1, FALSE, messages, handler);
    };

    log.SetLevel(LogLevel::Info);
    FakeHealthClass follows(1, "services", &store);
    follows.SaveLevel();
    follows.followsNotification = true;
    follows.recordNotification = true;
    verdict(follows, 0);
    EXPECT_EQ(log.Level(), LogLevel::Error);
    EXPECT_FALSE(store.getEnableUserNotification(1));
    verdict(follows, 1);
    EXPECT_EQ(log.Level(), LogLevel::Info);
    EXPECT_TRUE(store.getEnableUserNotification(1));

    // A logger without a level of its own inherits again; a class that does
    // not follow the setting leaves the level and the store alone.
    log.SetLevel(std::nullopt);
    FakeHealthClass inherits(2, "processes", &store);
    inherits.SaveLevel();
    inherits.followsNotification = true;
    verdict(inherits, 0);
    EXPECT_EQ(log.Level(), LogLevel::Error);
    verdict(inherits, 1);
    EXPECT_EQ(log.Level(), std::nullopt);
    FakeHealthClass ignores(3, "usb_devices", &store);
    verdict(ignores, 0);
    EXPECT_EQ(log.Level(), std::nullopt);
    EXPECT_TRUE(store.getEnableUserNotification(3));
}

TEST(ShaMessages, ClearsKeepTheOtherHalfAndKeysKeepTheLastValue)
{
    CShaMessages messages;
    EXPECT_TRUE(messages.GetFailedChecks().isNull());
    messages.SetQuarantineMessage(L"q");
    messages.AddMessage(L"a\r");
    messages.AddMessageList({});
    messages.AddMessageList({L"b\r", L"c\r"});
    messages.AddFailedCheck("missing", "first");
    messages.AddFailedCheck("missing", "failed");
    EXPECT_EQ(messages.GetFailedChecks()["missing"], "failed");
    EXPECT_EQ(messages.GetFailedChecks().size(), 1u);

    messages.Clear();
    EXPECT_TRUE(messages.GetMessageList().empty());
    EXPECT_EQ(messages.GetQuarantineMessage(), L"");
    EXPECT_EQ(messages.GetFailedChecks()["missing"], "failed");

    messages.AddMessage(L"d\r");
    messages.ClearFailedChecks();
    EXPECT_EQ(messages.GetFailedChecks(), Json::Value(Json::objectValue));
    EXPECT_EQ(messages.GetMessageList(), std::list<std::wstring>{L"d\r"});
}

TEST(ShaMessages, TwoWritingThreadsKeepEveryMessage)
{
    CShaMessages messages;
    auto writer = [&messages](const std::wstring& prefix) {
        for (int i = 0; i < 500; ++i) {
            messages.AddMessage(prefix + std::to_wstring(i));
            messages.AddFailedCheck("k" + std::to_string(i % 7), "failed");
            messages.GetMessageList();
        }
    };
    std::thread a(writer, L"a");
    std::thread b(writer, L"b");
    a.join();
    b.join();
    EXPECT_EQ(messages.GetMessageList().size(), 1000u);
    EXPECT_EQ(messages.GetFailedChecks().size(), 7u);
}

TEST(LoggingRemediationHandlers, LogOnlyWhenAskedAndLeaveTheOutStrings)
{
    qs_test::LogCapture log;
    CLoggingAVRemediationHandler av;
    CLoggingFWRemediationHandler fw;
    CLoggingUSBDevicessRemediationHandler usb;
    CLoggingVirtualMachineRemediationHandler vm;
    CLoggingNetConnRemediationHandler netConn;
    std::wstring out = L"keep";
    std::wstring other = L"this";
    EXPECT_EQ(av.VirusDefinitionFileUpdateV4("Guard", FALSE), 0);
    EXPECT_EQ(av.SetRTPStatusV4("Guard", FALSE, TRUE), 0);
    EXPECT_EQ(fw.SetFirewallStatusV4("Wall", FALSE, TRUE), 0);
    EXPECT_EQ(usb.EjectUSBMassStorageDevices(FALSE, out), 0u);
    EXPECT_EQ(netConn.DisconnectNetworkConnections(FALSE, {L"a"}, out, other), 0u);
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_EQ(av.SetRTPStatusV4("Guard", TRUE, TRUE), 0);
    EXPECT_EQ(fw.SetFirewallStatusV4("Wall", TRUE, FALSE), 0);
    EXPECT_EQ(usb.EjectUSBMassStorageDevices(TRUE, out), 0u);
    EXPECT_EQ(vm.StopGuestVirtualMachinesV4(TRUE, out), 0u);
    EXPECT_EQ(vm.PauseGuestVirtualMachinesV4(TRUE, out), 0u);
    EXPECT_EQ(netConn.DisconnectNetworkConnections(TRUE, {L"a", L"b"}, out, other), 0u);
    EXPECT_EQ(netConn.DisconnectNetworkConnections(TRUE, {}, out, other), 0u);
    EXPECT_TRUE(log.Contains(L"SetRTPStatus4: Product=Guard, Status=1"));
    EXPECT_TRUE(log.Contains(L"SetFirewallStatus: Product=Wall, Enable=0"));
    EXPECT_TRUE(log.Contains(L"EjectUSBMassStorageDevices: All USB Devices"));
    EXPECT_TRUE(log.Contains(L"DisconnectNetworkConnections: Network Connections List = a, b, "));
    EXPECT_EQ(log.Count(L"DisconnectNetworkConnections: Network Connections List = "), 2u);
    EXPECT_EQ(out, L"keep");
    EXPECT_EQ(other, L"this");
}
