// A scratch root for the daemon's and the client's tests: the root folder,
// a pinned console user, the bridge's level at 6, the log read through the
// capture sink, and the VPN configurations of the client's type.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

namespace vpnkeeperd_test {

inline Tavio::CFRef<CFStringRef> Text(const std::string& s)
{
    return Tavio::StringOf(s);
}

// Log lines as UTF-8 for matching.
inline bool LoggedText(const qs_test::LogCapture& log, const std::string& text)
{
    return log.Contains(VELMAR_COMMON::Logging::Widen(text));
}

class ScratchRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", root.Path());
        VELMAR_COMMON::PinConsoleUser("a");
        set_log_level(6);
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        qs_settings::Set("RootFolder", "");
    }

    // A configuration of the client's type named name, created as the
    // client creates one.
    void Create(const std::string& name, const std::string& password = "pw")
    {
        Tavio::CFRef<CFMutableDictionaryRef> vendor = Tavio::NewDictionary();
        Tavio::SetText(vendor.get(), "maxsessiontime", "60");
        ASSERT_TRUE(create_tavio_configuration(
            Text(name).get(), Text("vpn.example.com").get(), Text("password").get(), Text("alice").get(),
            Text(password).get(), vendor.get(), Text("corp.example").get()));
    }
    Tavio::CFRef<VPNConfigurationRef> Find(const std::string& name)
    {
        return Tavio::CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(Text(name).get(), false));
    }

    qs_test::ScratchDir root;
    qs_test::LogCapture log;
};

} // namespace vpnkeeperd_test
