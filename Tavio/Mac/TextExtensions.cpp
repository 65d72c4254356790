#include "Tavio/Mac/TextExtensions.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <openssl/sha.h>

#include "common/SystemUtils/Clock.h"

namespace Tavio {

namespace {

const char kHex[] = "0123456789abcdef";

bool IsAlphanumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::tm LocalTime(TimePoint date)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The fixed formats of the styles, in one place.
const char* DateFormat(DateFormatterStyle style)
{
    switch (style) {
    case DateFormatterStyle::None:
        return "";
    case DateFormatterStyle::Short:
        return "%m/%d/%y";
    case DateFormatterStyle::Medium:
        return "%b %d, %Y";
    case DateFormatterStyle::Long:
        return "%B %d, %Y";
    case DateFormatterStyle::Full:
        return "%A, %B %d, %Y";
    }
    return "";
}

const char* TimeFormat(DateFormatterStyle style)
{
    switch (style) {
    case DateFormatterStyle::None:
        return "";
    case DateFormatterStyle::Short:
        return "%H:%M";
    case DateFormatterStyle::Medium:
        return "%H:%M:%S";
    case DateFormatterStyle::Long:
    case DateFormatterStyle::Full:
        return "%H:%M:%S %Z";
    }
    return "";
}

// The user's time locale, made once; the C locale when none is usable.
locale_t UserTimeLocale()
{
    static const locale_t locale = [] {
        locale_t made = nullptr;
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                made = newlocale(LC_TIME_MASK, value, nullptr);
                break;
            }
        }
        return made ? made : newlocale(LC_TIME_MASK, "C", nullptr);
    }();
    return locale;
}

} // namespace

std::string StringByEscapingCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAlphanumeric(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::string StringByFormattingVPNConnectionTime(double seconds)
{
    // Out-of-range values (negative, NaN, huge) count as zero.
    const long t = seconds >= 0 && seconds < 9.2e18 ? static_cast<long>(seconds) : 0;
    const long hours = t / 3600;
    const long minutes = (t / 60) % 60;
    const long secs = t % 60;
    char buffer[96];
    if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%ldh %ldm %lds", hours, minutes, secs);
    else if (minutes > 0)
        std::snprintf(buffer, sizeof buffer, "%ldm %lds", minutes, secs);
    else
        std::snprintf(buffer, sizeof buffer, "%lds", secs);
    return buffer;
}

std::string VpnConnectionTimeFormatString(TimePoint date)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(VELMAR_COMMON::GetClock().Now() - date).count();
    const long t = static_cast<long>(elapsed);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.2ldh:%.2ldm:%.2lds", t / 3600, (t / 60) % 60, t % 60);
    return buffer;
}

std::string LogNameFormatString(TimePoint date)
{
    const std::tm tm = LocalTime(date);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2ld_%.2ld_%.2ld", long(tm.tm_hour), long(tm.tm_min),
                  long(tm.tm_sec));
    return buffer;
}

std::string StringWithDateFormattingStyle(TimePoint date, DateFormatterStyle dateStyle,
                                          DateFormatterStyle timeStyle)
{
    std::string format = DateFormat(dateStyle);
    const std::string time = TimeFormat(timeStyle);
    if (!format.empty() && !time.empty())
        format += " ";
    format += time;
    if (format.empty())
        return std::string();
    const std::tm tm = LocalTime(date);
    char buffer[256];
    const size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &tm, UserTimeLocale());
    return std::string(buffer, n);
}

DateComponents DateComponentsOf(TimePoint date, unsigned units)
{
    const std::tm tm = LocalTime(date);
    DateComponents c;
    if (units & kCalendarUnitYear)
        c.year = tm.tm_year + 1900L;
    if (units & kCalendarUnitMonth)
        c.month = tm.tm_mon + 1L;
    if (units & kCalendarUnitDay)
        c.day = tm.tm_mday;
    if (units & kCalendarUnitHour)
        c.hour = tm.tm_hour;
    if (units & kCalendarUnitMinute)
        c.minute = tm.tm_min;
    if (units & kCalendarUnitSecond)
        c.second = tm.tm_sec;
    if (units & kCalendarUnitWeekday)
        c.weekday = tm.tm_wday + 1L;
    return c;
}

std::string Sha1Hash(std::string_view bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

} // namespace Tavio
