// Small text, time and data helpers of the VPN client: percent-escaping,
// duration and date texts, and a SHA-1 digest in hex.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace Tavio {

// Every byte of the UTF-8 text that is not an ASCII letter or digit as '%'
// and two lowercase hex digits. The whole text is escaped, however long.
std::string StringByEscapingCharacters(std::string_view text);

// Whole seconds of the elapsed time as "%ldh %ldm %lds", "%ldm %lds" or "%lds".
std::string StringByFormattingVPNConnectionTime(double seconds);

using TimePoint = std::chrono::system_clock::time_point;

// The time from date to now (the process clock) as "HHh:MMm:SSs"; hours do
// not wrap at 24.
std::string VpnConnectionTimeFormatString(TimePoint date);
// Hour, minute and second of the date in the local time zone as "HH_MM_SS".
std::string LogNameFormatString(TimePoint date);

enum class DateFormatterStyle { None, Short, Medium, Long, Full };
// The date in the local time zone with the styles' formats, month and day
// names in the user's locale (LC_ALL, LC_TIME, LANG; "C" when none is usable).
std::string StringWithDateFormattingStyle(TimePoint date, DateFormatterStyle dateStyle,
                                          DateFormatterStyle timeStyle);

// Units of DateComponents.
enum CalendarUnit : unsigned {
    kCalendarUnitYear = 1u << 2,
    kCalendarUnitMonth = 1u << 3,
    kCalendarUnitDay = 1u << 4,
    kCalendarUnitHour = 1u << 5,
    kCalendarUnitMinute = 1u << 6,
    kCalendarUnitSecond = 1u << 7,
    kCalendarUnitWeekday = 1u << 9,
};
// Gregorian components of the date in the local time zone; a unit not asked
// for stays kUndefinedComponent.
constexpr long kUndefinedComponent = 0x7fffffffffffffffL;
struct DateComponents {
    long year = kUndefinedComponent;
    long month = kUndefinedComponent;
    long day = kUndefinedComponent;
    long hour = kUndefinedComponent;
    long minute = kUndefinedComponent;
    long second = kUndefinedComponent;
    long weekday = kUndefinedComponent; // 1 is Sunday
};
DateComponents DateComponentsOf(TimePoint date, unsigned units);

// SHA-1 of the bytes as 40 lowercase hex characters.
std::string Sha1Hash(std::string_view bytes);

} // namespace Tavio
