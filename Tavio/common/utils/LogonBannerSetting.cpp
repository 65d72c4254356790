#include "Tavio/common/utils/LogonBannerSetting.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "common/SystemUtils/Clock.h"

namespace Tavio {

namespace {

constexpr double kNoBannerTimeout = 2147483647.0;

std::atomic<double> s_timeout{0.0};

double SecondsOf(LogonBannerSetting::Date date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::string LongText(LogonBannerSetting::Date date)
{
    return StringWithDateFormattingStyle(date, DateFormatterStyle::Long, DateFormatterStyle::Long);
}

std::string AttributeText(const TavioProfile& profile, const char* key)
{
    const CFRef<CFTypeRef> value = profile.getAttributeForKey(key);
    if (!value || CFGetTypeID(value.get()) != CFStringGetTypeID())
        return std::string();
    return Utf8Of(static_cast<CFStringRef>(value.get()));
}

} // namespace

void LogonBannerSetting::initializeWithTavioProfile(const TavioProfile& profile)
{
    if (AttributeText(profile, "tavio_banner_message").empty()) {
        s_timeout.store(kNoBannerTimeout);
        return;
    }
    const std::string text = AttributeText(profile, "tavio_banner_message_reappear_timeout");
    s_timeout.store(std::strtod(text.c_str(), nullptr));
}

double LogonBannerSetting::reappearanceTimeout()
{
    return s_timeout.load();
}

void LogonBannerSetting::setReappearanceTimeout(double minutes)
{
    s_timeout.store(minutes);
}

std::optional<LogonBannerSetting::Date> LogonBannerSetting::lastUserAcceptedTime()
{
    const std::optional<std::string> stored =
        UserDefaults().StringForKey(kLastUserAcceptedLogonBannerTimeKey);
    if (!stored || stored->empty())
        return std::nullopt;
    const double seconds = std::strtod(stored->c_str(), nullptr);
    if (!(seconds > 0))
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

void LogonBannerSetting::updateUserAgreement()
{
    saveLastUserAcceptedTimeToUserDefaults(VELMAR_COMMON::GetClock().Now());
}

void LogonBannerSetting::saveLastUserAcceptedTimeToUserDefaults(std::optional<Date> date)
{
    UserDefaults defaults;
    if (date) {
        const double seconds = SecondsOf(*date);
        TAVIO_LOG(kTavioLogEvent, "Saving logon banner user accepted time(%f) - %s", seconds,
                  LongText(*date).c_str());
        char text[64];
        std::snprintf(text, sizeof text, "%f", seconds);
        defaults.SetString(kLastUserAcceptedLogonBannerTimeKey, text);
        defaults.Synchronize();
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "Removing last user accepted time");
    // The defaults offer no removal: the file is rewritten without the key.
    CFRef<CFDictionaryRef> stored = ReadDictionaryFile(defaults.Path(), "user defaults");
    if (!stored)
        return;
    CFRef<CFMutableDictionaryRef> values = MutableCopy(stored.get());
    RemoveValue(values.get(), kLastUserAcceptedLogonBannerTimeKey);
    WriteDictionaryFile(defaults.Path(), values.get(), "user defaults");
}

bool LogonBannerSetting::canDisplayLogonBanner()
{
    const std::optional<Date> accepted = lastUserAcceptedTime();
    if (!accepted) {
        TAVIO_LOG(kTavioLogEvent, "Displaying logon banner. User has not accepted logon banner before");
        return true;
    }
    const Date now = VELMAR_COMMON::GetClock().Now();
    const double timeout = s_timeout.load();
    const double elapsed = SecondsOf(now) - SecondsOf(*accepted);
    if (elapsed < 0) {
        // A clock set back, or a record from elsewhere: no agreement to go by.
        TAVIO_LOG(kTavioLogEvent,
                  "Displaying logon banner. Last user accepted time(%f) is later than current time(%f)",
                  SecondsOf(*accepted), SecondsOf(now));
        return true;
    }
    if (elapsed > timeout * 60) {
        TAVIO_LOG(kTavioLogEvent,
                  "Displaying logon banner. Last user accepted logon banner time has passed reappearance "
                  "time[ %f min]. Last user accepted time(%f)[%s], Current Time(%f)[%s], TimeDifference [%f "
                  "min]",
                  timeout, SecondsOf(*accepted), LongText(*accepted).c_str(), SecondsOf(now),
                  LongText(now).c_str(), elapsed);
        return true;
    }
    TAVIO_LOG(kTavioLogEvent,
              "Can't display logon banner. Last user accepted logon banner time has not passed reappearance "
              "time[ %f min]. Last user accepted time(%f)[%s], Current Time(%f)[%s], TimeDifference [%f sec]",
              timeout, SecondsOf(*accepted), LongText(*accepted).c_str(), SecondsOf(now),
              LongText(now).c_str(), elapsed);
    return false;
}

void LogonBannerSetting::resetSettings()
{
    saveLastUserAcceptedTimeToUserDefaults(std::nullopt);
}

} // namespace Tavio
