// Every recording fake driven once through every operation of its interface,
// as the components that use them will call them.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using namespace qs_test;
using Names = std::vector<std::string>;

namespace {

CClientNetworkInterface En0()
{
    return CClientNetworkInterface(L"en0", INTERFACE_WIRED, L"Ethernet", "00:1A:2B:3C:4D:5E", "10.0.0.9",
                                   false);
}

} // namespace

TEST(CallRecorderTest, RecordsInOrderAndWaitsAcrossThreads)
{
    CallRecorder recorder;
    std::thread caller([&] {
        for (int i = 0; i < 3; ++i)
            recorder.Record("Tick", {Arg(i)});
    });
    EXPECT_TRUE(recorder.WaitForCall("Tick", 3));
    caller.join();
    ASSERT_EQ(recorder.CallsOf("Tick").size(), 3u);
    EXPECT_EQ(recorder.CallsOf("Tick")[2].args, Names{"2"});
    EXPECT_EQ(recorder.LastArgs("Tick"), Names{"2"});
    EXPECT_TRUE(recorder.LastArgs("Other").empty());
    EXPECT_FALSE(recorder.WaitForCall("Other", 1, std::chrono::milliseconds(20)));
    recorder.Clear();
    EXPECT_EQ(recorder.Count("Tick"), 0u);
}

TEST(AgentFakesTest, AgentControlAndControllerNotification)
{
    FakeAgentControl fake;
    IAgentControl& control = fake;
    control.DisplayMessage("info", "Updating");
    control.HealthInfoChanged(true);
    control.InterfaceUp(En0());
    control.InterfaceDown(L"en0", false);
    control.AgentHealthStatus(L"en0", CHealthEvaluationResponse());
    control.AgentNotifyMessage(L"en0", L"Hello", "https://ps/info");
    control.AgentUpgradeInfo(L"en0", "6.10.2", "AutoUpdate", "https://ps/agent/installer/mac/a.dmg");
    control.AgentButtonsState(L"en0", 5);
    control.AgentDiagnosticLogMessage(2, L"bad");
    control.AgentUpdateAgentSettings(L"en0", tagAgentSettings());
    control.AgentUpdateStatus(tagStatusUpdateInfo(L"INFO", L"Response processed", 388, 369));
    control.ReloadSentrelPlugin(30);
    control.SetClientId("Quillgate Agent", "abc");
    EXPECT_EQ(
        fake.calls.Names(),
        (Names{"DisplayMessage", "HealthInfoChanged", "InterfaceUp", "InterfaceDown", "AgentHealthStatus",
               "AgentNotifyMessage", "AgentUpgradeInfo", "AgentButtonsState", "AgentDiagnosticLogMessage",
               "AgentUpdateAgentSettings", "AgentUpdateStatus", "ReloadSentrelPlugin", "SetClientId"}));
    EXPECT_EQ(fake.calls.LastArgs("InterfaceDown"), (Names{"en0", "0"}));
    EXPECT_EQ(fake.calls.LastArgs("AgentUpdateAgentSettings"), (Names{"en0", "0", "15"}));
    EXPECT_EQ(fake.calls.LastArgs("AgentUpdateStatus"), (Names{"388", "369", "INFO", "Response processed"}));

    FakeControllerNotification notificationFake;
    IControllerNotification& notification = notificationFake;
    IControlChannelCloseListener& closeListener = notificationFake;
    closeListener.ControlChannelClosed(L"en0");
    notification.Bounce(L"en0", JSON_WRAPPER::CBounceRequest("Bye", "https://b"));
    notification.Notification(L"en0", JSON_WRAPPER::CNotificationRequest("Note", ""));
    notification.RestartSession(L"en1", JSON_WRAPPER::CRestartSessionRequest());
    EXPECT_FALSE(notification.GetCachedCredentials().IsSet());
    notification.SetCachedCredentials(L"en0", CUserAuthInfo("alice", "pw", true, L""));
    EXPECT_EQ(notification.GetCachedCredentials(), CUserAuthInfo("alice", "pw", true, L""));
    notification.SetCachedCredentialsValidity(15);
    EXPECT_EQ(
        notificationFake.calls.Names(),
        (Names{"ControlChannelClosed", "Bounce", "Notification", "RestartSession", "GetCachedCredentials",
               "SetCachedCredentials", "GetCachedCredentials", "SetCachedCredentialsValidity"}));
    EXPECT_EQ(notificationFake.calls.LastArgs("Bounce"), (Names{"en0", "Bye", "https://b"}));
    const std::string recorded = notificationFake.calls.LastArgs("SetCachedCredentials")[1];
    EXPECT_NE(recorded.find("alice"), std::string::npos);
    EXPECT_EQ(recorded.find("pw,"), std::string::npos);

    FakeControlChannelCloseListener closeFake;
    static_cast<IControlChannelCloseListener&>(closeFake).ControlChannelClosed(L"en2");
    EXPECT_TRUE(closeFake.calls.WaitForCall("ControlChannelClosed"));
}

TEST(AgentFakesTest, ActionListenerComponentsAndDiscovery)
{
    FakeInterfaceActionListener listenerFake;
    IInterfaceActionListener& listener = listenerFake;
    listener.SetUserAuthInfo("alice", "pw", L"");
    listener.Logout();
    listener.Reconnect();
    listener.ToggleManagedState();
    EXPECT_EQ(listenerFake.calls.Names(),
              (Names{"SetUserAuthInfo", "Logout", "Reconnect", "ToggleManagedState"}));

    FakeAgentComponent componentFake;
    componentFake.initResult.Set(1);
    CAgentComponent& component = componentFake;
    EXPECT_EQ(component.Init(), 1);
    EXPECT_EQ(component.Close(), 0);
    EXPECT_EQ(componentFake.calls.Names(), (Names{"Init", "Close"}));

    FakeAuthServerUpdateReceiver receiverFake;
    FakeAuthServerQueryComponent queryFake;
    IAuthServerQueryComponent& query = queryFake;
    EXPECT_EQ(query.Init(), 0);
    query.SetUpdateReceiver(&receiverFake);
    EXPECT_EQ(queryFake.receiver.Get(), &receiverFake);
    queryFake.receiver.Get()->UpdateActiveAuthServers(En0(), {"10.0.0.1", "10.0.0.2"},
                                                      VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN);
    EXPECT_EQ(query.Close(), 0);
    EXPECT_EQ(queryFake.calls.Names(), (Names{"Init", "SetUpdateReceiver", "Close"}));
    EXPECT_EQ(receiverFake.calls.LastArgs("UpdateActiveAuthServers"),
              (Names{"en0", "10.0.0.1,10.0.0.2", "3"}));

    FakeAuthSessionControl sessionFake;
    IAuthSessionControl& session = sessionFake;
    session.Bounce(JSON_WRAPPER::CBounceRequest("b", ""));
    session.Notify(JSON_WRAPPER::CNotificationRequest("n", "https://n"));
    session.RestartSession(JSON_WRAPPER::CRestartSessionRequest("r", ""));
    session.UpdateRegisterAckQueue();
    session.UpdateKeepAliveAckQueue();
    EXPECT_EQ(sessionFake.calls.Names(), (Names{"Bounce", "Notify", "RestartSession",
                                                "UpdateRegisterAckQueue", "UpdateKeepAliveAckQueue"}));
    EXPECT_EQ(sessionFake.calls.LastArgs("Notify"), (Names{"n", "https://n"}));
}

TEST(AgentFakesTest, InterfaceManagerAndItsFactory)
{
    FakeInterfaceManagerFactory factoryFake;
    CInterfaceManagerFactory& factory = factoryFake;
    CInterfaceManagerSPtr manager = factory.CreateInterfaceManager(En0(), nullptr);
    ASSERT_TRUE(manager);
    ASSERT_EQ(factoryFake.Made().size(), 1u);
    FakeInterfaceManager& fake = *factoryFake.Made()[0];
    fake.sessionActive.Set(true);
    fake.logoutBounceDelay.Set(5);
    fake.lastAuthSessionTime.Set(1000);
    fake.terminateResult.Set(true);
    fake.restartSessionResult.Set(true);
    fake.cachedCredentials.Set(CUserAuthInfo("alice", "pw", L""));

    manager->HandleNoOp();
    manager->HandleUserCredentials(CUserAuthInfo("bob", "pw", L""));
    manager->HandleAuthServers({"10.0.0.1"}, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP);
    manager->HandleIfUp(En0());
    manager->HandleIfDown();
    manager->HandleHealthStateChange(false);
    manager->HandleNotification(std::make_shared<JSON_WRAPPER::CNotificationRequest>("n", "u"));
    manager->HandleBounce(std::make_shared<JSON_WRAPPER::CBounceRequest>());
    manager->HandleRestartSession(CRestartSessionRequestSPtr());
    manager->HandleLogout();
    manager->HandleReconnect();
    manager->HandleControlConnectionDown();
    manager->HandleToggleState();
    EXPECT_TRUE(manager->HandleTerminate());
    manager->HandleConnectionEstablished();
    EXPECT_TRUE(manager->RestartSession());
    manager->SetSystemPowerState(SYSTEM_WILL_SLEEP);
    manager->SetIsClosing(true);
    EXPECT_TRUE(manager->IsSessionActive());
    EXPECT_EQ(manager->GetInterfaceName(), L"en0");
    EXPECT_EQ(manager->GetLogoutBounceDelay(), 5);
    EXPECT_EQ(manager->GetLastAuthSessionTime(), 1000);
    EXPECT_EQ(manager->GetCachedCredentials().GetUsername(), "alice");
    EXPECT_EQ(fake.calls.Calls().size(), 23u);
    EXPECT_EQ(fake.calls.LastArgs("HandleNotification"), Names{"Notification [n, Info URL: u]"});
    EXPECT_EQ(fake.calls.LastArgs("HandleRestartSession"), Names{""});
    EXPECT_TRUE(fake.closing.Get());
    EXPECT_EQ(fake.powerState.Get(), SYSTEM_WILL_SLEEP);

    factoryFake.fail.Set(true);
    EXPECT_FALSE(factory.CreateInterfaceManager(En0(), nullptr));
    EXPECT_EQ(factoryFake.calls.Count("CreateInterfaceManager"), 2u);
}

TEST(AgentFakesTest, BackendClients)
{
    FakeConnectionListener connectionFake;
    IConnectionListener& connection = connectionFake;
    connection.ConnectionEstablished(BACKEND_CLIENT_POSTURE_SERVICE, "BackendClient");
    connection.ConnectionClosed(BACKEND_CLIENT_AGENT_SERVICE, "AgentServiceClient");
    EXPECT_EQ(connectionFake.calls.LastArgs("ConnectionClosed"), (Names{"2", "AgentServiceClient"}));

    FakeClientInfoStatusListener statusFake;
    static_cast<IClientInfoStatusListener&>(statusFake)
        .UpdateStatus(tagStatusUpdateInfo(L"INFO", L"x", 388, 363));
    EXPECT_EQ(statusFake.calls.LastArgs("UpdateStatus"), (Names{"388", "363", "x"}));

    FakeBackendAgentComponent componentFake;
    CBackendAgentComponent& component = componentFake;
    FakeAgentControl control;
    EXPECT_EQ(component.Init(), 0);
    component.SetConnectionListener(&connectionFake);
    component.SetAgentControl(&control);
    EXPECT_FALSE(component.IsActive());
    componentFake.active.Set(true);
    EXPECT_TRUE(component.IsActive());
    IClientInfoCollector* collector = component.GetClientInfoCollector();
    ASSERT_EQ(collector, &componentFake.ownCollector);
    EXPECT_EQ(component.Close(), 0);
    EXPECT_EQ(componentFake.connectionListener.Get(), &connectionFake);
    EXPECT_EQ(componentFake.agentControl.Get(), &control);

    FakeClientInfoCollector& fake = componentFake.ownCollector;
    fake.healthStatus.Set({"\x01\x02", "V4", "4.3.1", "Laptop"});
    fake.hostInfo.Set(CHostInfo("Mac OS X", "x86_64", "mac-01", "id", "Darwin", "macOS 14"));
    fake.networkInterfaces.Set({En0()});
    fake.healthStateChanged.Set(true);
    auto evaluation = std::make_shared<CHealthEvaluationResponse>();
    fake.healthResponse.Set(evaluation);
    fake.scriptAnswer.Set({true, false, 3, "out"});
    fake.libraryUpdateAnswer.Set({true, false});

    EXPECT_TRUE(collector->BounceInterface(L"en0"));
    collector->BounceManaged(false, 5);
    EXPECT_TRUE(collector->CollectHealthData(&statusFake));
    std::string type, version, machine;
    EXPECT_EQ(collector->GetHealthStatus(type, version, machine), "\x01\x02");
    EXPECT_EQ(machine, "Laptop");
    EXPECT_EQ(collector->GetHostInfo().m_sHostName, "mac-01");
    bool failed = true;
    EXPECT_EQ(collector->GetNetworkInterfaceList(failed).size(), 1u);
    EXPECT_FALSE(failed);
    fake.networkInterfaceRequestFails.Set(true);
    EXPECT_TRUE(collector->GetNetworkInterfaceList(failed).empty());
    EXPECT_TRUE(failed);
    collector->Init(true, false);
    EXPECT_TRUE(collector->IsHealthStateChanged());
    EXPECT_EQ(collector->ProcessHealthResponse("sohr", true, "en", false), evaluation);
    collector->SetAuthServerReachable(L"en0", "WIRED", true);
    EXPECT_TRUE(collector->StartManaged({L"en0", L"en1"}, 5));
    EXPECT_TRUE(collector->StopManaged({L"en0"}, -1));
    EXPECT_TRUE(collector->UpdateAgentConf("AuthServers=10.0.0.1\n"));
    collector->UpdateAuthStatus(L"en0", true, VELMAR_COMMON::HEALTHY);
    EXPECT_TRUE(collector->StartReconnnect(L""));
    EXPECT_TRUE(collector->UpdateSentrelCredentials("alice", "c2VjcmV0", "abcd"));
    JSON_WRAPPER::CAgentScriptRequest script;
    bool success = true;
    uint64_t exitCode = 0;
    std::string output;
    EXPECT_TRUE(collector->ExecuteCustomScript(script, 1000, success, exitCode, output));
    EXPECT_FALSE(success);
    EXPECT_EQ(exitCode, 3u);
    EXPECT_EQ(output, "out");
    success = true;
    EXPECT_TRUE(collector->InstallAgentLibraryUpdate("/tmp/lib.pkg", "1.2", "-x", 1000, success));
    EXPECT_FALSE(success);
    EXPECT_EQ(fake.calls.Names(),
              (Names{"BounceInterface", "BounceManaged", "CollectHealthData", "GetHealthStatus",
                     "GetHostInfo", "GetNetworkInterfaceList", "GetNetworkInterfaceList", "Init",
                     "IsHealthStateChanged", "ProcessHealthResponse", "SetAuthServerReachable",
                     "StartManaged", "StopManaged", "UpdateAgentConf", "UpdateAuthStatus", "StartReconnnect",
                     "UpdateSentrelCredentials", "ExecuteCustomScript", "InstallAgentLibraryUpdate"}));
    EXPECT_EQ(fake.calls.LastArgs("StartManaged"), (Names{"en0,en1", "5"}));
    EXPECT_EQ(fake.calls.LastArgs("UpdateSentrelCredentials"), (Names{"alice", "password set", "hash set"}));
}

TEST(AgentFakesTest, UserInterfaceSide)
{
    FakeInterfaceStateListener listenerFake;
    IInterfaceStateListener& listener = listenerFake;
    FakeInterfaceActionListener action;
    listener.NewInterface(En0(), &action);
    listener.RemoveInterface(L"en0");
    listener.InterfaceUp(L"en0", En0());
    listener.InterfaceDown(L"en0");
    listener.SessionActive(L"en0");
    listener.StartNewSession(L"en0");
    listener.AuthServerAvailable(L"en0", "10.0.0.1");
    listener.ReadyForAuth(L"en0");
    listener.WaitingForUserCredentials(L"en0");
    listener.UpdateAgentSettings(L"en0", tagAgentSettings());
    listener.AuthInProgress(L"en0");
    listener.UpdateStatus(tagStatusUpdateInfo());
    listener.Notify(L"en0", L"Hello", L"https://n");
    listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    listener.AuthFail(L"en0", L"no", true);
    listener.RemediationResult(L"en0", {}, VELMAR_COMMON::QUARANTINE, L"https://r");
    listener.SetManagedState(L"en0", true);
    listener.ShowManagedAction(L"en0", false);
    listener.InitiateLogout(L"en0");
    listener.WaitForAuthServer(L"en0");
    listener.UsingCachedCredentials(L"en0", "alice", "pw");
    listener.AgentUpgradeInfo(L"en0", "6.10.2", "DoNothing", "");
    listener.SetButtonStates(L"en0", 5);
    listener.DiagnosticLogMessage(DIAG_LOG_LEVEL_WARN, L"careful");
    listener.ReloadSentrelPlugin(10);
    listener.UpdateAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    EXPECT_EQ(listener.ShowServerCertificateWarning(L"10.0.0.1", nullptr),
              VELMAR_COMMON::SERVER_CERT_WARNING_SELECTION_NONE);
    listenerFake.certificateWarningAnswer.Set(VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED);
    EXPECT_EQ(listener.ShowServerCertificateWarning(L"10.0.0.1", nullptr),
              VELMAR_COMMON::SERVER_CERT_WARNING_PROCEED);
    EXPECT_EQ(listenerFake.calls.Calls().size(), 28u);
    EXPECT_EQ(listenerFake.calls.LastArgs("UsingCachedCredentials"), (Names{"en0", "alice", "password set"}));
    EXPECT_EQ(listenerFake.calls.LastArgs("AuthSuccess"), (Names{"en0", "ok", "1", ""}));

    FakeUIAgentComponent uiFake;
    IUIAgentComponent& ui = uiFake;
    EXPECT_EQ(ui.NewInterface(En0(), &action), nullptr);
    uiFake.listener.Set(&listenerFake);
    EXPECT_EQ(ui.NewInterface(En0(), &action), &listenerFake);
    ui.RemoveInterface(L"en0");
    ui.SetAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_AGENT);
    ui.SetIPVersion(VELMAR_COMMON::IP_VERSION_DUAL_BOTH);
    EXPECT_EQ(uiFake.calls.Names(), (Names{"NewInterface", "NewInterface", "RemoveInterface",
                                           "SetAgentRunAsMode", "SetIPVersion"}));

    FakeSentrelPlugin pluginFake;
    ISentrelPlugin& plugin = pluginFake;
    pluginFake.initializeResult.Set(static_cast<int32_t>(0x80000008));
    EXPECT_EQ(plugin.Initialize(&listenerFake, AGENT_CONTROLLER_PLUGIN), static_cast<int32_t>(0x80000008));
    plugin.SetVPNUserName("vpnuser");
    plugin.SystemPowerStateChangeNotification(SYSTEM_DID_WAKE_FROM_SLEEP);
    EXPECT_FALSE(plugin.StartReconnect(L""));
    EXPECT_EQ(plugin.AddRef(), 2u);
    EXPECT_EQ(plugin.Release(), 1u);
    EXPECT_EQ(pluginFake.calls.Names(),
              (Names{"Initialize", "SetVPNUserName", "SystemPowerStateChangeNotification", "StartReconnect",
                     "AddRef", "Release"}));
}
