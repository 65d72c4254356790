#include "MacAgentHelper/AppLaunchHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFString.h"

extern char** environ;

using VELMAR_COMMON::Logging::Widen;

namespace {

const char* const kRequestName = "QuillgateSentrelLaunchApplicationsRequestNotification";
const char* const kRequestObject = "LaunchApplicationRequestGenerator";
const char* const kUserKey = "UserNameParameter";
const char* const kPathsKey = "ApplicationPathsParameter";

VELMAR_COMMON::Logger& Log()
{
    static VELMAR_COMMON::Logger log("MacAgentHelper.AppLaunchHelper");
    return log;
}

std::string LoginName()
{
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::string();
}

// The names of the variables set, never their values.
std::string EnvironmentNames()
{
    std::string names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        names += (names.empty() ? "" : ", ") + text.substr(0, text.find('='));
    }
    return "(" + names + ")";
}

// Up to cap bytes of the file; false when it cannot be opened.
bool ReadBounded(const std::string& path, size_t cap, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    text->clear();
    char buffer[4096];
    while (text->size() < cap) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - text->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

CProcCommandLines& SystemProcesses()
{
    static CProcCommandLines processes;
    return processes;
}

} // namespace

std::string JoinProcCommandLine(const std::string& raw)
{
    std::string line = raw;
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

bool CommandLineStartsWithPath(const std::string& commandLine, const std::string& path)
{
    if (path.empty() || commandLine.compare(0, path.size(), path) != 0)
        return false;
    if (commandLine.size() == path.size() || path.back() == '/')
        return true;
    const char next = commandLine[path.size()];
    return next == '/' || next == ' ';
}

bool CProcCommandLines::CommandLines(std::vector<std::string>* lines)
{
    lines->clear();
    DIR* proc = ::opendir(m_procRoot.c_str());
    if (proc == nullptr)
        return false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string raw;
        if (!ReadBounded(m_procRoot + "/" + entry->d_name + "/cmdline", kCommandLineCap, &raw))
            continue;
        std::string line = JoinProcCommandLine(raw);
        if (!line.empty())
            lines->push_back(std::move(line));
    }
    ::closedir(proc);
    return true;
}

AppLaunchHelper::AppLaunchHelper() : AppLaunchHelper(SystemProcesses(), &AppLaunchHelper::PostLaunchRequest)
{
}

AppLaunchHelper::AppLaunchHelper(IProcessCommandLines& processes, Poster poster)
    : m_processes(processes), m_poster(std::move(poster))
{
    QS_LOG_DEBUG(Log(), L"init: Initializing app launcher");
    const std::string names = EnvironmentNames();
    syslog(LOG_INFO, "MacAgentHelper.AppLaunchHelper::init: Process environment variables - %s",
           names.c_str());
    QS_LOG_DEBUG(Log(), L"init: Process environment variables - " << Widen(names));
}

AppLaunchHelper::~AppLaunchHelper()
{
    QS_LOG_DEBUG(Log(), L"dealloc: ");
}

void AppLaunchHelper::fillErrorDescription(const std::string& description, std::string* out)
{
    if (out != nullptr)
        *out = description;
}

bool AppLaunchHelper::launchApp(const std::string& path, std::string* errorDescription)
{
    QS_LOG_DEBUG(Log(), L"launchApp: Application Path - " << Widen(path));
    if (path.empty()) {
        QS_LOG_ERROR(Log(), L"launchApp: Empty Application Path");
        fillErrorDescription("Application path is empty.", errorDescription);
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        QS_LOG_DEBUG(Log(), L"launchApp: Application doesn't exist at path - " << Widen(path));
        fillErrorDescription("Application doesn't exist at path", errorDescription);
        return false;
    }
    if (checkProcessRunning(path))
        return true;
    postNotificationToLaunchApp(path);
    using std::chrono::milliseconds;
    const milliseconds waits[] = {milliseconds(200), milliseconds(500), milliseconds(500), milliseconds(500)};
    for (const milliseconds wait : waits) {
        VELMAR_COMMON::GetClock().Sleep(wait);
        if (checkProcessRunning(path))
            return true;
    }
    return false;
}

bool AppLaunchHelper::checkProcessRunning(const std::string& path)
{
    QS_LOG_DEBUG(Log(), L"checkProcessRunning: Path - " << Widen(path));
    if (path.empty()) {
        QS_LOG_DEBUG(Log(), L"checkProcessRunning: Process Path is Empty");
        return false;
    }
    std::vector<std::string> lines;
    const bool listed = m_processes.CommandLines(&lines);
    QS_LOG_DEBUG(Log(), L"checkProcessRunning: Command  - /proc/<pid>/cmdline");
    QS_LOG_TRACE(Log(), L"checkProcessRunning: Command output  - " << lines.size() << L" processes");
    std::string cleaned = path;
    cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\\'), cleaned.end());
    if (listed) {
        for (const std::string& line : lines) {
            if (!line.empty() && CommandLineStartsWithPath(line, cleaned)) {
                QS_LOG_DEBUG(Log(), L"checkProcessRunning: Process is running");
                return true;
            }
        }
    }
    QS_LOG_DEBUG(Log(), L"checkProcessRunning: Process not running");
    return false;
}

void AppLaunchHelper::postNotificationToLaunchApp(const std::string& path)
{
    const std::string user = LoginName();
    QS_LOG_DEBUG(Log(), L"postNotificationToLaunchApp: App Path - " << Widen(path));
    QS_LOG_DEBUG(Log(), L"postNotificationToLaunchApp: Notification Name - " << Widen(kRequestName));
    QS_LOG_DEBUG(Log(), L"postNotificationToLaunchApp: Notification Sender - " << Widen(kRequestObject));
    QS_LOG_DEBUG(Log(), L"postNotificationToLaunchApp: User Name - " << Widen(user));
    m_poster(path, user);
}

void AppLaunchHelper::PostLaunchRequest(const std::string& path, const std::string& user)
{
    const CFStringRef name = CFStringCreateWithCString(nullptr, kRequestName, kCFStringEncodingUTF8);
    const CFStringRef object = CFStringCreateWithCString(nullptr, kRequestObject, kCFStringEncodingUTF8);
    const CFStringRef userKey = CFStringCreateWithCString(nullptr, kUserKey, kCFStringEncodingUTF8);
    const CFStringRef pathsKey = CFStringCreateWithCString(nullptr, kPathsKey, kCFStringEncodingUTF8);
    const CFStringRef userValue = CFStringCreateWithCString(nullptr, user.c_str(), kCFStringEncodingUTF8);
    const CFStringRef pathValue = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    if (name != nullptr && object != nullptr && userKey != nullptr && pathsKey != nullptr &&
        userValue != nullptr && pathValue != nullptr) {
        const CFTypeRef pathValues[] = {pathValue};
        const CFArrayRef paths = CFArrayCreate(nullptr, pathValues, 1, &kCFTypeArrayCallBacks);
        const void* keys[] = {userKey, pathsKey};
        const void* values[] = {userValue, paths};
        const CFDictionaryRef info = CFDictionaryCreate(
            nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterGetDistributedCenter(), name,
                                                        object, info, kCFNotificationPostToAllSessions);
        CFRelease(info);
        CFRelease(paths);
    } else {
        QS_LOG_ERROR(Log(), L"postNotificationToLaunchApp: The request cannot be built.");
    }
    for (CFStringRef text : {name, object, userKey, pathsKey, userValue, pathValue})
        if (text != nullptr)
            CFRelease(text);
}
