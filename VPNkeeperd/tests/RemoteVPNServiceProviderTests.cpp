// The daemon's root object: the operations' results and effects on the
// configuration store, their log lines, and the refusal of peers and
// malformed requests before any work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VPNkeeperd/RemoteVPNServiceProvider.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperdTestSupport.h"
#include "platform/VPNConfiguration/VPNStateFile.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::named::Peer;
using qs_platform::named::RequestRefused;
using qs_platform::named::Value;
using Tavio::CFRef;
using vpnkeeperd::RemoteVPNServiceProvider;
using vpnkeeperd_test::Text;

class ProviderTest : public vpnkeeperd_test::ScratchRootTest {
protected:
    std::string State() { return qs_test::ReadFile(qs_platform::vpn::StateFilePath()); }
    Value Args(const std::vector<CFTypeRef>& values) { return Tavio::EncodeRemoteVPNArguments(values); }

    RemoteVPNServiceProvider provider{[](const Peer&, std::string*) { return true; }};
    Peer peer;
};

TEST_F(ProviderTest, OperationsChangeAndReadTheStore)
{
    Tavio::CFRef<CFMutableDictionaryRef> vendor = Tavio::NewDictionary();
    Tavio::SetText(vendor.get(), "maxsessiontime", "30");
    ASSERT_TRUE(provider.createConfigurationWithAdaptorName(
        Text("gw1").get(), Text("alice").get(), Text("secret-pw").get(), Text("vpn.example.com").get(),
        Text("password").get(), Text("corp").get(), vendor.get()));
    EXPECT_EQ(0, provider.getVPNStatusForAdaptor(Text("gw1").get()));
    CFRef<CFDictionaryRef> data = provider.getVendorDataForAdaptor(Text("gw1").get());
    ASSERT_TRUE(data);
    EXPECT_EQ("30", Tavio::TextValue(data.get(), "maxsessiontime").value_or(""));
    EXPECT_TRUE(provider.getConfigurationDataForAdaptor(Text("gw1").get()));

    Tavio::SetText(vendor.get(), "maxsessiontime", "90");
    EXPECT_TRUE(provider.setVendorDataForAdaptor(vendor.get(), Text("gw1").get()));
    EXPECT_EQ("90",
              Tavio::TextValue(provider.getVendorDataForAdaptor(Text("gw1").get()).get(), "maxsessiontime")
                  .value_or(""));
    EXPECT_FALSE(provider.setVendorDataForAdaptor(vendor.get(), Text("none").get()));
    EXPECT_FALSE(provider.setConfigurationDataForAdaptor(vendor.get(), Text("none").get()));

    EXPECT_TRUE(provider.removeConfigurationForAdaptor(Text("gw1").get()));
    EXPECT_FALSE(provider.removeConfigurationForAdaptor(Text("gw1").get()));
    Create("gw2");
    EXPECT_TRUE(provider.removeAllConfigurations());
    EXPECT_FALSE(Find("gw2"));

    // The password went into the store but never into a line of the log.
    EXPECT_TRUE(vpnkeeperd_test::LoggedText(log, "gw1"));
    for (const qs_test::LogLine& line : log.Lines())
        EXPECT_EQ(std::wstring::npos, line.message.find(L"secret-pw"));
}

TEST_F(ProviderTest, OperationsThatDoNothingAnswerNoAndLeaveTheStore)
{
    Create("gw1");
    const std::string before = State();
    CFRef<CFMutableArrayRef> list = Tavio::NewArray();
    EXPECT_FALSE(provider.createConfigurations(list.get()));
    EXPECT_FALSE(provider.setXauthUsernameAndPasswordForAdaptor(Text("bob").get(), Text("pw").get(),
                                                                Text("gw1").get()));
    const CFRef<CFDataRef> cert = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, (const UInt8*)"x", 1));
    EXPECT_FALSE(provider.setXauthCertificateForAdaptor(cert.get(), Text("gw1").get()));
    EXPECT_EQ(before, State());
}

TEST_F(ProviderTest, MissingConfigurations)
{
    // A status lookup for an unknown name logs no lookup failure; the others do.
    EXPECT_EQ(-1, provider.getVPNStatusForAdaptor(Text("nope").get()));
    EXPECT_FALSE(vpnkeeperd_test::LoggedText(log, "Failed to get tavio config with name"));
    EXPECT_FALSE(provider.getVendorDataForAdaptor(Text("nope").get()));
    EXPECT_TRUE(vpnkeeperd_test::LoggedText(log, "Failed to get tavio config with name - nope"));
    EXPECT_FALSE(provider.getLocalCertificateForAdaptor(Text("nope").get()));
    EXPECT_FALSE(provider.getECCertificateForAdaptor(Text("nope").get()));
    EXPECT_FALSE(provider.getConfigurationDataForAdaptor(Text("nope").get()));
    EXPECT_FALSE(provider.stopConnectionForAdaptor(Text("nope").get()));
    // A start of nothing is not an accepted start.
    EXPECT_NE(0, provider.startConnectionForAdaptor(Text("nope").get()));
}

TEST_F(ProviderTest, StartEnablesADisabledConfigurationFirst)
{
    Create("gw1");
    ASSERT_TRUE(VPNConfigurationSetEnabled(Find("gw1").get(), false));
    // No tunnel plug-in here: the start is refused, with a non-zero code.
    EXPECT_NE(0, provider.startConnectionForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(VPNConfigurationGetEnabled(Find("gw1").get()));
}

TEST(StartResult, NarrowingKeepsErrorsNonZero)
{
    const struct {
        int code, result;
    } cases[] = {{0, 0}, {-1, 255}, {53, 53}, {256, 1}, {512, 1}, {1005, 0xED}, {-256, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.result, vpnkeeperd::NarrowStartResult(c.code)) << c.code;
}

TEST_F(ProviderTest, RefusesAPeerItDoesNotTrustBeforeAnyWork)
{
    Create("gw1");
    RemoteVPNServiceProvider strict([](const Peer&, std::string* why) {
        *why = "not signed by the application identity";
        return false;
    });
    EXPECT_THROW(strict.Handle(peer, "removeAllConfigurations", Args({})), RequestRefused);
    EXPECT_TRUE(Find("gw1"));
    EXPECT_TRUE(vpnkeeperd_test::LoggedText(log, "refused - not signed by the application identity"));
}

TEST_F(ProviderTest, RefusesMalformedRequestsWithALogLine)
{
    Create("gw1");
    Value wrongKind = Args({Text("gw1").get()});
    Value notAList = Value::Object();
    notAList.members["args"] = Value::Text("gw1");
    Value badPlist = Value::Object();
    badPlist.members["args"].kind = Value::Kind::Array;
    Value garbage = Value::Object();
    garbage.members["plist"] = Value::Text("<plist><string>gw1");
    badPlist.members["args"].items.push_back(garbage);
    const struct {
        const char* operation;
        Value arguments;
        const char* why;
    } cases[] = {
        {"launchMissiles:", Args({}), "unknown operation"},
        {"getVPNStatusForAdaptor:", Args({}), "0 arguments, expected 1"},
        {"removeAllConfigurations", Args({Text("gw1").get()}), "1 arguments, expected 0"},
        {"setVendorData:forAdaptor:", Args({Text("x").get(), Text("gw1").get()}),
         "argument 1: expected a dictionary"},
        {"createConfigurations:", wrongKind, "argument 1: expected an array"},
        {"removeConfigurationForAdaptor:", notAList, "without an argument list"},
        {"removeConfigurationForAdaptor:", badPlist, "cannot be read"},
    };
    for (const auto& c : cases) {
        log.Clear();
        try {
            provider.Handle(peer, c.operation, c.arguments);
            ADD_FAILURE() << c.operation << " was served";
        } catch (const RequestRefused& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.why)) << e.what();
        }
        EXPECT_TRUE(vpnkeeperd_test::LoggedText(log, "RemoteVPNService: request of pid")) << c.operation;
    }
    EXPECT_TRUE(Find("gw1"));
}

TEST_F(ProviderTest, HandleAnswersInTheChannelsKinds)
{
    Create("gw1");
    EXPECT_EQ(Value::Kind::Int,
              provider.Handle(peer, "getVPNStatusForAdaptor:", Args({Text("gw1").get()})).kind);
    EXPECT_EQ(Value::Kind::Null,
              provider.Handle(peer, "getVendorDataForAdaptor:", Args({Text("none").get()})).kind);
    const Value data = provider.Handle(peer, "getVendorDataForAdaptor:", Args({Text("gw1").get()}));
    CFRef<CFTypeRef> decoded;
    std::string error;
    ASSERT_TRUE(Tavio::DecodeRemoteVPNValue(data, Tavio::RemoteVPNKind::Dictionary, &decoded, &error))
        << error;
    EXPECT_EQ("60",
              Tavio::TextValue(static_cast<CFDictionaryRef>(decoded.get()), "maxsessiontime").value_or(""));
    const Value stop = provider.Handle(peer, "stopConnectionForAdaptor:", Args({Text("none").get()}));
    EXPECT_EQ(Value::Kind::Bool, stop.kind);
    EXPECT_FALSE(stop.boolean);
}

} // namespace

namespace {

TEST_F(ProviderTest, NilArgumentsAreServedWithoutHarm)
{
    for (const Tavio::RemoteVPNOperationSpec& spec : Tavio::RemoteVPNOperations()) {
        const Value args = Args(std::vector<CFTypeRef>(spec.argumentCount, nullptr));
        EXPECT_NO_THROW(provider.Handle(peer, spec.name, args)) << spec.name;
    }
}

} // namespace
