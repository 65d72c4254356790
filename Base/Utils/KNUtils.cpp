#include "Base/Utils/KNUtils.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/make_shared.hpp>

#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

namespace {

// The AppKit version from which the platform has the current VPN agent.
constexpr double kYosemiteAppKitVersion = 1265;

struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, KNUtils::Factory> factories;
};

ClassRegistry& Registry()
{
    static auto* registry = new ClassRegistry;
    return *registry;
}

std::optional<std::string> TakeText(KorvelText text, bool wipe)
{
    if (!text)
        return std::nullopt;
    std::string result(text.get());
    if (wipe && !result.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(text.get(), static_cast<int32_t>(result.size()));
    return result;
}

// Days since 1970-01-01 of a civil date.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

} // namespace

std::optional<std::string> KNUtils::strEscape(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0f];
        }
    }
    return out;
}

void KNUtils::registerClass(const std::string& className, Factory factory)
{
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories[className] = std::move(factory);
}

std::unique_ptr<KNObject> KNUtils::instantiateWithClassName(const char* className)
{
    if (className == nullptr)
        return nullptr;
    Factory factory;
    {
        ClassRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.factories.find(className);
        if (found == registry.factories.end())
            return nullptr;
        factory = found->second;
    }
    return factory ? factory() : nullptr;
}

std::optional<std::string> KNUtils::encryptedString(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return TakeText(korvelEncryptBuffer(text.c_str()), false);
}

std::optional<std::string> KNUtils::encryptedString(const std::string& text, const KorvelKeySet& keys)
{
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return TakeText(korvelEncryptBuffer(text.c_str(), keys), false);
}

std::optional<std::string> KNUtils::plainString(const char* scrambled)
{
    return TakeText(korvelDecryptBuffer(scrambled), true);
}

std::optional<std::string> KNUtils::plainString(const char* scrambled, const KorvelKeySet& keys)
{
    return TakeText(korvelDecryptBuffer(scrambled, keys), true);
}

std::unique_ptr<char[]> KNUtils::toUTF8String(CFStringRef string)
{
    if (string == nullptr)
        return nullptr;
    const CFIndex size = CFStringGetLength(string) * 4 + 1;
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    if (!CFStringGetCString(string, buffer.get(), size, kCFStringEncodingUTF8))
        return nullptr;
    return buffer;
}

double KNUtils::appKitVersionNumber()
{
    const std::string text = qs_settings::Get("AppKitVersionNumber");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0) {
        const qs_settings::SettingInfo* row = qs_settings::Find("AppKitVersionNumber");
        return std::strtod(row->defaultValue, nullptr);
    }
    return value;
}

bool KNUtils::isMacOSXYosemiteOrGreater()
{
    return std::floor(appKitVersionNumber()) > kYosemiteAppKitVersion;
}

bool KNUtils::isMacOSXVersionAboveOrEqual(double version)
{
    return appKitVersionNumber() >= version;
}

std::string KNUtils::getVPNAgentBinaryPath()
{
    return qs_settings::RootedPath("/usr/libexec/" + getVPNAgentBinaryName());
}

std::string KNUtils::getVPNAgentBinaryName()
{
    return isMacOSXYosemiteOrGreater() ? "neagent" : "vpnagent";
}

NSCalendar::NSCalendar(std::string posixTimeZone) : m_timeZone(std::move(posixTimeZone)) {}

long NSCalendar::DayNumber(CFAbsoluteTime at) const
{
    const double unixSeconds = std::floor(at + kCFAbsoluteTimeIntervalSince1970);
    const auto seconds = static_cast<time_t>(unixSeconds);
    if (m_timeZone.empty()) {
        std::tm local{};
        localtime_r(&seconds, &local);
        return DaysFromCivil(local.tm_year + 1900L, static_cast<unsigned>(local.tm_mon + 1),
                             static_cast<unsigned>(local.tm_mday));
    }
    boost::local_time::time_zone_ptr zone;
    try {
        zone = boost::make_shared<boost::local_time::posix_time_zone>(m_timeZone);
    } catch (const std::exception&) {
        zone = boost::make_shared<boost::local_time::posix_time_zone>("UTC0");
    }
    const boost::posix_time::ptime utc = boost::posix_time::from_time_t(seconds);
    const boost::local_time::local_date_time local(utc, zone);
    const boost::gregorian::date day = local.local_time().date();
    return DaysFromCivil(day.year(), day.month(), day.day());
}

long NSCalendar::daysWithinEraFromDate(CFAbsoluteTime from, CFAbsoluteTime to) const
{
    return DayNumber(to) - DayNumber(from);
}
