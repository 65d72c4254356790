// Status, credential, interface-state and host records.
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/auth/Status.h"
#include "SentrelPluginManager/auth/StatusUpdateInfo.h"
#include "SentrelPluginManager/client/backend/HostInfo.h"

using VELMAR_COMMON::tagHealthState;

namespace {

bool BytesContain(const void* object, std::size_t size, const char* text)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(object);
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i + length <= size; ++i) {
        if (std::memcmp(bytes + i, text, length) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(StatusTest, FactoriesConstructorsAndTextForms)
{
    const tagHealthState none = CStatus::HEALTH_STATE_NONE;
    const struct {
        const char* label;
        std::function<CStatusSPtr()> make;
        bool success;
        bool error;
        tagHealthState state;
        std::size_t messages;
        const wchar_t* text;
    } cases[] = {
        {"Fail(\"\")", [] { return CStatus::Fail(L""); }, false, false, none, 1,
         L"Status [healthState=4, msgList=, remediationUrl=, error=0, success=0]"},
        {"Fail(list)",
         [] {
             return CStatus::Fail(std::list<std::wstring>{L"a", L"b"});
         },
         false, false, none, 2, L"Status [healthState=4, msgList=a, b, remediationUrl=, error=0, success=0]"},
        {"Error", [] { return CStatus::Error(L"no server"); }, false, true, none, 1,
         L"Status [healthState=4, msgList=no server, remediationUrl=, error=1, success=0]"},
        {"Success()", [] { return CStatus::Success(); }, true, false, none, 0,
         L"Status [healthState=4, msgList=, remediationUrl=, error=0, success=1]"},
        {"Success(state, url)", [] { return CStatus::Success(VELMAR_COMMON::HEALTHY, L"https://r"); }, true,
         false, VELMAR_COMMON::HEALTHY, 0,
         L"Status [healthState=1, msgList=, remediationUrl=https://r, error=0, success=1]"},
        {"Success(list, state, url)",
         [] { return CStatus::Success({L"fix AV"}, VELMAR_COMMON::QUARANTINE, L"https://r"); }, true, false,
         VELMAR_COMMON::QUARANTINE, 1,
         L"Status [healthState=3, msgList=fix AV, remediationUrl=https://r, error=0, success=1]"},
        {"three-argument success", [] { return std::make_shared<CStatus>(true, L"ok", L"u"); }, true, false,
         none, 1, L"Status [healthState=4, msgList=ok, remediationUrl=u, error=0, success=1]"},
        {"three-argument failure", [] { return std::make_shared<CStatus>(false, L"", L""); }, false, false,
         none, 1, L"Status [healthState=4, msgList=, remediationUrl=, error=0, success=0]"},
        {"SetIsError on a success",
         [] {
             CStatusSPtr s = CStatus::Success();
             s->SetIsError();
             return s;
         },
         true, true, none, 0, L"Status [healthState=4, msgList=, remediationUrl=, error=1, success=1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CStatusSPtr status = c.make();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->IsSuccess(), c.success);
        EXPECT_EQ(status->IsError(), c.error);
        EXPECT_EQ(status->GetHealthState(), c.state);
        EXPECT_EQ(status->GetMsgList().size(), c.messages);
        EXPECT_EQ(status->ToString(), c.text);
    }
    EXPECT_EQ(CStatus::Fail(L"")->GetMsgList().front(), L"");
    EXPECT_EQ(CStatus::CreateMsgList(L"x"), std::list<std::wstring>{L"x"});
}

TEST(UserAuthInfoTest, IsSetEqualityUpdateAndClear)
{
    EXPECT_FALSE(CUserAuthInfo::EmptyAuthInfo.IsSet());
    EXPECT_FALSE(CUserAuthInfo("alice", "", L"").IsSet());
    EXPECT_FALSE(CUserAuthInfo("", "pw", L"").IsSet());
    EXPECT_FALSE(CUserAuthInfo("", "", true, L"/certs/a.p12").IsSet());
    EXPECT_TRUE(CUserAuthInfo("alice", "pw", L"").IsSet());
    EXPECT_FALSE(CUserAuthInfo("alice", "pw", L"").GetPasswordValid());

    EXPECT_NE(CUserAuthInfo("alice", "pw", true, L""), CUserAuthInfo("alice", "pw", false, L""));
    EXPECT_NE(CUserAuthInfo("alice", "pw", L""), CUserAuthInfo("Alice", "pw", L""));
    EXPECT_NE(CUserAuthInfo("alice", "pw", L""), CUserAuthInfo("alice", "PW", L""));
    EXPECT_NE(CUserAuthInfo("alice", "pw", L"a"), CUserAuthInfo("alice", "pw", L"b"));
    EXPECT_EQ(CUserAuthInfo("alice", "pw", L"c"), CUserAuthInfo("alice", "pw", false, L"c"));
    EXPECT_EQ(CUserAuthInfo(), CUserAuthInfo::EmptyAuthInfo);

    CUserAuthInfo info;
    info.Update(CUserAuthInfo("bob", "pw2", true, L"/c"));
    EXPECT_EQ(info, CUserAuthInfo("bob", "pw2", true, L"/c"));
    info.Update(info);
    EXPECT_EQ(info.GetPassword(), "pw2");
    info.SetPassword(info.GetPassword());
    EXPECT_EQ(info.GetPassword(), "pw2");
    info.Clear();
    EXPECT_EQ(info, CUserAuthInfo::EmptyAuthInfo);
}

TEST(UserAuthInfoTest, PasswordIsWipedAndNeverShown)
{
    // A short password lives inside the object, so its bytes can be read back.
    const char* password = "s3cr3tpw";
    alignas(CUserAuthInfo) unsigned char storage[sizeof(CUserAuthInfo)];

    auto* info = new (storage) CUserAuthInfo("alice", password, L"");
    ASSERT_TRUE(BytesContain(storage, sizeof(storage), password));
    EXPECT_EQ(info->ToString().find(password), std::string::npos);
    EXPECT_EQ(info->ToString(),
              "UserAuthInfo [username=alice, password=set, passwordValid=0, clientCertFilePath=]");
    info->~CUserAuthInfo();
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), password)) << "destroyed";

    info = new (storage) CUserAuthInfo("alice", password, L"");
    info->Clear();
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), password)) << "cleared";
    info->~CUserAuthInfo();

    info = new (storage) CUserAuthInfo("alice", password, L"");
    info->SetPassword("x");
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), "3cr3tpw")) << "replaced";
    *info = CUserAuthInfo("bob", "", L"");
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), "3cr3tpw")) << "assigned";
    EXPECT_EQ(info->ToString(),
              "UserAuthInfo [username=bob, password=empty, passwordValid=0, clientCertFilePath=]");
    info->~CUserAuthInfo();
}

TEST(StatusUpdateInfoTest, TextsFirstIdsLast)
{
    tagStatusUpdateInfo none;
    EXPECT_EQ(none.m_iLevelTextId, 0);
    EXPECT_EQ(none.m_iMessageTextId, 0);
    EXPECT_TRUE(none.m_wsLevelText.empty() && none.m_wsMessageText.empty());
    const StatusUpdateInfo info(L"INFO", L"Collecting health information...", 388, 363);
    EXPECT_EQ(info.m_iLevelTextId, 388);
    EXPECT_EQ(info.m_iMessageTextId, 363);
    EXPECT_EQ(info.m_wsLevelText, L"INFO");
    EXPECT_EQ(info.m_wsMessageText, L"Collecting health information...");
}

TEST(InterfaceStateTest, ManagedNeedsServerAndSettingsAndStartsEmpty)
{
    auto settings = std::make_shared<CAgentSettings>();
    EXPECT_FALSE(CInterfaceState("10.0.0.1").IsManaged());
    EXPECT_FALSE(CInterfaceState("", URL("https", "", "/agent", -1), settings).IsManaged());
    EXPECT_FALSE(CInterfaceState("10.0.0.1", URL(), nullptr).IsManaged());

    CInterfaceState state("10.0.0.1", URL("https", "10.0.0.1", "/agent", -1), settings);
    EXPECT_TRUE(state.IsManaged());
    EXPECT_EQ(state.GetSettings().get(), settings.get());
    EXPECT_EQ(state.GetCodeBase().m_sHost, "10.0.0.1");
    EXPECT_EQ(state.GetAuthServer(), "10.0.0.1");
    EXPECT_FALSE(state.IsAuthComplete());
    EXPECT_FALSE(state.IsAuthSuccess());
    EXPECT_EQ(state.GetHealthState(), VELMAR_COMMON::NOTSET);
    EXPECT_TRUE(state.GetNwIfList().empty());
    EXPECT_FALSE(state.GetEnfAttrs());
    EXPECT_TRUE(state.GetOpaqueAuthState().empty());
    EXPECT_EQ(state.GetAuthInfo(), CUserAuthInfo::EmptyAuthInfo);
    EXPECT_TRUE(CInterfaceState("s").GetCodeBase().m_sHost.empty());

    state.UpdateAuthInfo(CUserAuthInfo("alice", "pw", true, L""));
    state.SetNwIfList({CNetworkInterfaceInfo("10.0.0.9", "001a2b3c4d5e")});
    std::list<CNetworkInterfaceInfo> list = state.GetNwIfList();
    list.clear();
    EXPECT_EQ(state.GetNwIfList().front().m_sMacAddress, "001a2b3c4d5e");
    EXPECT_EQ(state.GetAuthInfo().GetUsername(), "alice");
}

TEST(HostInfoTest, ConstructorOrderAndTextForm)
{
    CHostInfo host("Mac OS X", "x86_64", "mac-01", "0123456789abcdef0123456789abcdef", "Darwin",
                   "macOS 14.2");
    EXPECT_EQ(host.ToString(),
              "[arch=x86_64, os=Mac OS X, hostname=mac-01, hostid=0123456789abcdef0123456789abcdef"
              ", producttype=1, OS Type=Darwin, FullOSName=macOS 14.2, OSNameVersion=]");
    EXPECT_EQ(host.m_MachineInventory.m_uiOsVersionMajor, 0u);
    EXPECT_EQ(host.m_MachineInventory.m_uiOsVersionBuild, 0u);
    EXPECT_EQ(host.m_MachineInventory.m_uiProductType, 1u);
    CHostInfo copy = host;
    copy.m_sOSNameVersion = "macOS 14.2 (23C64)";
    EXPECT_NE(copy.ToString(), host.ToString());
    EXPECT_EQ(CHostInfo().ToString(),
              "[arch=, os=, hostname=, hostid=, producttype=1, OS Type=, FullOSName=, "
              "OSNameVersion=]");
}
