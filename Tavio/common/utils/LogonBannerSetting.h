// Whether the gateway's logon banner must be shown again before a VPN
// connection: the reappearance time-out of the profile in use (minutes, one
// process-wide value) and the moment the user last agreed, kept in the
// client's user defaults under "LastUserAcceptedLogonBannerTime" as seconds
// since 1970 written with "%f". Times come from the process clock.
#pragma once

#include <chrono>
#include <optional>

namespace Tavio {

class TavioProfile;

#define kLastUserAcceptedLogonBannerTimeKey "LastUserAcceptedLogonBannerTime"

class LogonBannerSetting {
public:
    using Date = std::chrono::system_clock::time_point;

    LogonBannerSetting() = delete;

    // A profile without banner text: 2147483647 minutes; otherwise the number
    // "tavio_banner_message_reappear_timeout" starts with (0 when none).
    static void initializeWithTavioProfile(const TavioProfile& profile);
    static double reappearanceTimeout();
    // The recorded agreement; nothing when absent or not above 0.
    static std::optional<Date> lastUserAcceptedTime();
    static void updateUserAgreement();
    // Writes the date, or removes the record for nothing, and writes the
    // defaults to disk at once.
    static void saveLastUserAcceptedTimeToUserDefaults(std::optional<Date> date);
    // YES without an agreement, with one later than now, or with one older
    // than the time-out.
    static bool canDisplayLogonBanner();
    static void resetSettings();

    // The process starts with 0 (tests).
    static void setReappearanceTimeout(double minutes);
};

} // namespace Tavio
