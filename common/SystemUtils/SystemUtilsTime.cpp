#include "common/SystemUtils/SystemUtils.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <new>
#include <sstream>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/xtime.hpp>

#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/DateTimeText.h"

namespace VELMAR_COMMON {

namespace {

std::atomic<bool> g_agentServiceMode{false};

// UTC milliseconds since 1970 of the clock, truncated towards zero.
int64_t UtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(GetClock().Now().time_since_epoch()).count();
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Offset of local time from UTC at the given UTC second, in seconds.
int64_t LocalOffsetSeconds(int64_t utcSeconds)
{
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

// Four numbers, each followed by one skipped character; once a read fails
// the rest stay 0.
void ReadVersion(const std::string& text, int parts[4])
{
    std::istringstream in(text);
    for (int i = 0; i < 4; ++i) {
        int value = 0;
        if (!(in >> value)) {
            parts[i] = 0;
            continue;
        }
        parts[i] = value;
        in.get();
    }
}

} // namespace

const std::string SystemUtils::V4_SDK_TYPE = "V4";

int64_t SystemUtils::GetCurrentTimeInMs()
{
    const int64_t utcMs = UtcMs();
    return utcMs + LocalOffsetSeconds(FloorDiv(utcMs, 1000)) * 1000;
}

int64_t SystemUtils::GetCurrentTimeInSeconds()
{
    const int64_t utcMs = UtcMs();
    const int64_t localSeconds = utcMs / 1000 + LocalOffsetSeconds(FloorDiv(utcMs, 1000));
    return static_cast<int64_t>(static_cast<int32_t>(localSeconds));
}

std::string SystemUtils::GetCurrentTimeAsScanTime()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(GetClock().Now().time_since_epoch()).count();
    return GetTimeAsScanTime(static_cast<long>(seconds));
}

std::string SystemUtils::GetTimeAsScanTime(long t)
{
    const uint32_t low = static_cast<uint32_t>(static_cast<unsigned long>(t) & 0xFFFFFFFFUL);
    std::string bytes(5, '\0');
    bytes[0] = static_cast<char>((low >> 24) & 0xFF);
    bytes[1] = static_cast<char>((low >> 16) & 0xFF);
    bytes[2] = static_cast<char>((low >> 8) & 0xFF);
    bytes[3] = static_cast<char>(low & 0xFF);
    return bytes;
}

std::string SystemUtils::GetCurrentDateTimeAsString()
{
    return CurrentLocalDateTimeText();
}

boost::xtime SystemUtils::xsecs(int secs)
{
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(GetClock().Now().time_since_epoch()).count();
    const int64_t wholeSeconds = FloorDiv(us, 1000000);
    boost::xtime deadline;
    deadline.sec = static_cast<boost::xtime::xtime_sec_t>(wholeSeconds + secs);
    deadline.nsec = static_cast<boost::xtime::xtime_nsec_t>((us - wholeSeconds * 1000000) * 1000);
    return deadline;
}

void SystemUtils::SleepFor(boost::posix_time::time_duration d)
{
    if (d.is_not_a_date_time())
        return;
    const boost::posix_time::time_duration oneSecond = boost::posix_time::seconds(1);
    while (d >= oneSecond) {
        CheckIfThreadInterrupted();
        GetClock().Sleep(std::chrono::milliseconds(1000));
        d -= oneSecond;
    }
    if (d.is_special())
        return;
    const int64_t restMs = d.total_milliseconds();
    if (restMs >= 1)
        GetClock().Sleep(std::chrono::milliseconds(restMs));
}

void SystemUtils::CheckIfThreadInterrupted()
{
    if (boost::this_thread::interruption_enabled() && boost::this_thread::interruption_requested())
        throw boost::thread_interrupted();
}

std::string SystemUtils::GetAgentShortName()
{
    return "Sentrel";
}

std::string SystemUtils::GetAgentFullName()
{
    return "QuillgateSentrel";
}

std::string SystemUtils::GetSentrelAgentType()
{
    return g_agentServiceMode.load() ? "SentrelAgentService" : "SentrelAgent";
}

bool SystemUtils::IsAgentServiceMode()
{
    return g_agentServiceMode.load();
}

void SystemUtils::SetAgentServiceMode(bool isAgentService)
{
    g_agentServiceMode.store(isAgentService);
}

int SystemUtils::CompareVersions(const std::string& a, const std::string& b)
{
    if (a == b)
        return 0;
    int pa[4];
    int pb[4];
    ReadVersion(a, pa);
    ReadVersion(b, pb);
    for (int i = 0; i < 4; ++i) {
        if (pa[i] < pb[i])
            return -1;
        if (pa[i] > pb[i])
            return 1;
    }
    return 0;
}

std::string SystemUtils::CFStringTostring(CFStringRef s, bool& ok)
{
    ok = true;
    if (s == nullptr) {
        ok = false;
        return std::string();
    }
    // Four bytes per UTF-16 unit: room for the UTF-8 text and its zero.
    const CFIndex size = CFStringGetLength(s) * 4;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer || !CFStringGetCString(s, buffer.get(), size, kCFStringEncodingUTF8)) {
        ok = false;
        return std::string();
    }
    return std::string(buffer.get());
}

bool SystemUtils::PathNeedsExpansion(std::string path)
{
    return path.find('$') != std::string::npos;
}

bool SystemUtils::ExpandPath(std::string, std::string&)
{
    return false;
}

} // namespace VELMAR_COMMON
