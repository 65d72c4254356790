#include <gtest/gtest.h>

#include <chrono>

#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/LogonBannerSetting.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "testsupport/ManualClock.h"

namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Tavio::LogonBannerSetting;

class LogonBannerSettingTest : public tavio_test::ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        LogonBannerSetting::setReappearanceTimeout(0);
    }
    void TearDown() override
    {
        LogonBannerSetting::setReappearanceTimeout(0);
        ScratchUserTest::TearDown();
    }
    static void Store(const std::string& text)
    {
        Tavio::UserDefaults defaults;
        defaults.SetString(kLastUserAcceptedLogonBannerTimeKey, text);
        defaults.Synchronize();
    }
    static std::optional<std::string> Stored()
    {
        return Tavio::UserDefaults().StringForKey(kLastUserAcceptedLogonBannerTimeKey);
    }
    static Tavio::TavioProfilePtr Profile(const char* banner, const char* timeout)
    {
        auto attributes = Tavio::NewDictionary();
        Tavio::SetText(attributes.get(), "name", "corp");
        if (banner)
            Tavio::SetText(attributes.get(), "tavio_banner_message", banner);
        if (timeout)
            Tavio::SetText(attributes.get(), "tavio_banner_message_reappear_timeout", timeout);
        return std::make_shared<Tavio::TavioProfile>(
            std::vector<Tavio::ControllerPtr>{std::make_shared<Tavio::Controller>("gw", "10.0.0.1", "gw")},
            std::vector<Tavio::AuthProfilePtr>{Tavio::AuthProfile::defaultAuthProfile()}, attributes.get());
    }

    qs_test::ManualClock clock;
};

TEST_F(LogonBannerSettingTest, NoAgreementShowsTheBanner)
{
    EXPECT_FALSE(LogonBannerSetting::lastUserAcceptedTime());
    EXPECT_TRUE(LogonBannerSetting::canDisplayLogonBanner());
    EXPECT_TRUE(qs_tavio::Logged("User has not accepted logon banner before"));
}

TEST_F(LogonBannerSettingTest, AgreementAgainstTheTimeout)
{
    LogonBannerSetting::initializeWithTavioProfile(*Profile("<b>Rules</b>", "15"));
    ASSERT_EQ(LogonBannerSetting::reappearanceTimeout(), 15);
    const struct {
        seconds ago;
        bool shown;
    } cases[] = {{minutes(10), false}, {seconds(900), false}, {minutes(16), true}};
    for (const auto& c : cases) {
        LogonBannerSetting::saveLastUserAcceptedTimeToUserDefaults(clock.Now() - c.ago);
        EXPECT_EQ(LogonBannerSetting::canDisplayLogonBanner(), c.shown) << c.ago.count();
    }
}

TEST_F(LogonBannerSettingTest, TimeoutFromTheProfile)
{
    const struct {
        const char* banner;
        const char* timeout;
        double minutes;
    } cases[] = {
        {nullptr, "15", 2147483647.0}, {"", "15", 2147483647.0}, {"Rules", nullptr, 0},
        {"Rules", "abc", 0},           {"Rules", "7.5min", 7.5},
    };
    for (const auto& c : cases) {
        LogonBannerSetting::initializeWithTavioProfile(*Profile(c.banner, c.timeout));
        EXPECT_EQ(LogonBannerSetting::reappearanceTimeout(), c.minutes) << (c.banner ? c.banner : "none");
    }
    // Without banner text a recorded agreement holds.
    LogonBannerSetting::initializeWithTavioProfile(*Profile(nullptr, nullptr));
    LogonBannerSetting::saveLastUserAcceptedTimeToUserDefaults(clock.Now() - minutes(60 * 24 * 365));
    EXPECT_FALSE(LogonBannerSetting::canDisplayLogonBanner());
}

TEST_F(LogonBannerSettingTest, BeforeAnyProfileAnAgreementIsFollowedByTheBanner)
{
    LogonBannerSetting::updateUserAgreement();
    EXPECT_EQ(Stored().value_or(""), "1700000000.000000");
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(LogonBannerSetting::canDisplayLogonBanner());
}

TEST_F(LogonBannerSettingTest, ResetRemovesTheRecord)
{
    LogonBannerSetting::setReappearanceTimeout(60);
    LogonBannerSetting::updateUserAgreement();
    EXPECT_FALSE(LogonBannerSetting::canDisplayLogonBanner());
    LogonBannerSetting::resetSettings();
    EXPECT_FALSE(Stored());
    EXPECT_TRUE(qs_tavio::Logged("Removing last user accepted time"));
    EXPECT_TRUE(LogonBannerSetting::canDisplayLogonBanner());
}

TEST_F(LogonBannerSettingTest, RecordsThatAreNoAgreement)
{
    LogonBannerSetting::setReappearanceTimeout(2147483647.0);
    for (const char* text : {"0", "-5", "", "junk", "0.000000"}) {
        Store(text);
        EXPECT_FALSE(LogonBannerSetting::lastUserAcceptedTime()) << text;
        EXPECT_TRUE(LogonBannerSetting::canDisplayLogonBanner()) << text;
    }
    // An agreement after now, as after the clock was set back.
    LogonBannerSetting::saveLastUserAcceptedTimeToUserDefaults(clock.Now() + minutes(5));
    EXPECT_TRUE(LogonBannerSetting::canDisplayLogonBanner());
}

} // namespace
