// "PrepareUninstall" over the VPN configuration stand-in, with a tunnel
// plug-in that records the stops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/App/ExternalCommandHandler.h"
#include "Base/tests/UITestSupport.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_base_test::Logged;

// Agrees to every request, so nothing fails because of the plug-in, and keeps the ids of the stops
// in order, so a test can tell which connections were ended.
class StopRecorder : public qs_platform::vpn::TunnelPlugin {
public:
    bool Start(const std::string&, CFDictionaryRef, CFDictionaryRef, int64_t&) override { return true; }
    bool Stop(const std::string& id) override
    {
        stopped.push_back(id);
        return true;
    }
    bool SendMessage(const std::string&, uint32_t) override { return true; }
    std::vector<std::string> stopped;
};

class ExternalCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the other steps, so that they already work under the scratch folder.
        qs_settings::Set("RootFolder", root.Path());
        QSMainLoopReset();
        plugin = std::make_shared<StopRecorder>();
        qs_platform::vpn::SetTunnelPlugin(plugin);
        // Several tests check that a line was not logged, which means something only when lines of
        // earlier tests are gone.
        qs_base_test::ClearLoggedLines();
    }
    void TearDown() override
    {
        // One pass can queue further blocks, so this repeats until a pass finds nothing. It comes
        // first because those blocks may still need the plug-in and the root folder that are taken
        // away below.
        while (QSMainLoopRunDue() > 0) {
        }
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        QSMainLoopReset();
        qs_settings::Set("RootFolder", "");
    }

    // A configuration of the client's type; its id.
    static std::string Make(const char* name, int status)
    {
        VPNConfigurationRef config = VPNConfigurationCreate(CFSTR(kTavioVPNPluginType));
        bool ok = true;
        CFStringRef text = C_STLCFAdapter::stringToCFString(name, ok);
        VPNConfigurationSetName(config, text);
        CFRelease(text);
        const std::string id = qs_platform::vpn::ConfigurationId(config);
        qs_platform::vpn::PostStatus(id, status);
        CFRelease(config);
        return id;
    }
    // A failed copy gives -1, so it cannot pass for an empty store, which gives 0. The array comes
    // from a Copy function and is owned, hence released, here.
    static CFIndex Count()
    {
        CFArrayRef all = VPNConfigurationCopyAll(CFSTR(kTavioVPNPluginType));
        const CFIndex n = all ? CFArrayGetCount(all) : -1;
        if (all)
            CFRelease(all);
        return n;
    }

    qs_test::ScratchDir root;
    std::shared_ptr<StopRecorder> plugin;
};

// The command counts as handled even with nothing to do. The stopping step is entered, the removal
// step is not, and the VPN type stays enabled.
TEST_F(ExternalCommandTest, PrepareUninstallWithoutConfigurationsRemovesNothing)
{
    EXPECT_TRUE(ExternalCommandHandler::handleCommands({"/Applications/MacSentrel", "PrepareUninstall"}));
    EXPECT_TRUE(Logged("Stopping vpn connection"));
    EXPECT_FALSE(Logged("Removing all vpn configurations"));
    EXPECT_TRUE(plugin->stopped.empty());
    EXPECT_TRUE(VPNConfigurationIsVPNTypeEnabled(CFSTR(kTavioVPNPluginType)));
}

// Stopping depends on the status, removing does not: of one connected and one disconnected
// configuration, the plug-in hears of the first alone, and both are gone afterwards.
TEST_F(ExternalCommandTest, PrepareUninstallStopsOnlyConnectedOnesAndRemovesAll)
{
    const std::string connected = Make("Office", kVPNStatusConnected);
    Make("Home", kVPNStatusDisconnected);
    ASSERT_EQ(Count(), 2);

    // The command word stands behind another argument here, so it is recognised beyond the first
    // place after the program path.
    EXPECT_TRUE(
        ExternalCommandHandler::handleCommands({"/Applications/MacSentrel", "-x", "PrepareUninstall"}));
    EXPECT_EQ(plugin->stopped, std::vector<std::string>{connected});
    EXPECT_TRUE(Logged("Removing all vpn configurations"));
    EXPECT_EQ(Count(), 0);
}

// A result of false lets the normal start go on. That is the answer for the program path alone,
// for the word in lower case, since the comparison respects case, and for an empty list, which
// gets a log line of its own.
TEST_F(ExternalCommandTest, OtherArgumentListsStartTheApplication)
{
    EXPECT_FALSE(ExternalCommandHandler::handleCommands({"/Applications/MacSentrel"}));
    EXPECT_TRUE(Logged("Arguments - (/Applications/MacSentrel)"));
    EXPECT_FALSE(Logged("Stopping vpn connection"));
    EXPECT_FALSE(ExternalCommandHandler::handleCommands({"/Applications/MacSentrel", "prepareuninstall"}));
    EXPECT_FALSE(ExternalCommandHandler::handleCommands({}));
    EXPECT_TRUE(Logged("Can't process external command. Empty argument list"));
    Make("Office", kVPNStatusConnected);
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(plugin->stopped.empty());
}

} // namespace
