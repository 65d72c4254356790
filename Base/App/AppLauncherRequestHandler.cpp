#include "Base/App/AppLauncherRequestHandler.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "Base/Utils/AppLauncher.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/ProcessInfo.h"

const char* const kLaunchApplicationsRequestNotification =
    "QuillgateSentrelLaunchApplicationsRequestNotification";
const char* const kLaunchApplicationRequestGenerator = "LaunchApplicationRequestGenerator";
const char* const kLaunchRequestUserNameParameter = "UserNameParameter";
const char* const kLaunchRequestApplicationPathsParameter = "ApplicationPathsParameter";

namespace {

const char* const kPrefix = "AppLauncherRequestHandler::";

void Log(const std::string& line)
{
    AppLauncherLog(kPrefix + line);
}

std::string Text(CFTypeRef value, bool* isText)
{
    *isText = value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
    if (!*isText)
        return std::string();
    bool ok = false;
    std::string text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(value), ok);
    *isText = ok;
    return ok ? text : std::string();
}

CFTypeRef Value(CFDictionaryRef dict, const char* key)
{
    if (dict == nullptr)
        return nullptr;
    const CFStringRef cfKey = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const CFTypeRef value = static_cast<CFTypeRef>(CFDictionaryGetValue(dict, cfKey));
    CFRelease(cfKey);
    return value;
}

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The installed helper: GetQuillgateAgentHelperFilePath gives it as
// ' "<path>"' for a command line.
std::string InstalledHelperPath()
{
    std::string quoted = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateAgentHelperFilePath();
    const size_t open = quoted.find('"');
    const size_t close = quoted.rfind('"');
    if (open == std::string::npos || close <= open)
        return std::string();
    return quoted.substr(open + 1, close - open - 1);
}

std::mutex s_mutex;
std::unique_ptr<AppLauncherRequestHandler> s_handler;

} // namespace

struct AppLauncherRequestHandler::Shared {
    std::atomic<bool> alive{true};
    AppLauncherRequestHandler* handler = nullptr;
};

uid_t CSystemLaunchRequestSenderCheck::OwnUid() const
{
    return ::getuid();
}

std::string CSystemLaunchRequestSenderCheck::OwnUserName() const
{
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::string();
}

bool CSystemLaunchRequestSenderCheck::RunsSignedHelper(pid_t pid) const
{
    if (pid <= 0)
        return false;
    std::string program;
    int error = 0;
    const std::string helper = InstalledHelperPath();
    if (helper.empty() || !qs_platform::ProcessPath(pid, &program, &error) || program != helper)
        return false;
    const std::wstring image = VELMAR_COMMON::Logging::Widen(qs_platform::ProcessImagePath(pid));
    const std::wstring identity =
        VELMAR_COMMON::Logging::Widen(qs_platform::CodeSigningApplicationIdentity());
    return VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures({image}, {identity});
}

void AppLauncherRequestHandler::registerRequestHandler(std::shared_ptr<ILaunchRequestSenderCheck> check,
                                                       Launcher launcher)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_handler)
        s_handler.reset(new AppLauncherRequestHandler(std::move(check), std::move(launcher)));
}

void AppLauncherRequestHandler::ungisterRequestHandler()
{
    std::unique_ptr<AppLauncherRequestHandler> handler;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        handler = std::move(s_handler);
    }
}

AppLauncherRequestHandler* AppLauncherRequestHandler::sharedInstance()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_handler.get();
}

// Called with s_mutex held.
AppLauncherRequestHandler::AppLauncherRequestHandler(std::shared_ptr<ILaunchRequestSenderCheck> check,
                                                     Launcher launcher)
    : m_shared(std::make_shared<Shared>()), m_check(std::move(check)), m_launcher(std::move(launcher))
{
    if (!m_check)
        m_check = std::make_shared<CSystemLaunchRequestSenderCheck>();
    if (!m_launcher)
        m_launcher = &AppLauncher::launchApplication;
    m_shared->handler = this;
    Log("init: Initializing request handler");
    registerNotification();
}

AppLauncherRequestHandler::~AppLauncherRequestHandler()
{
    Log("dealloc");
    unregisterNotification();
    m_shared->alive.store(false);
}

void AppLauncherRequestHandler::registerNotification()
{
    Log("registerNotification: Registering for distribiuted notifications");
    const CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    CFNotificationCenterRemoveObserver(center, this, nullptr, nullptr);
    const CFStringRef name =
        CFStringCreateWithCString(nullptr, kLaunchApplicationsRequestNotification, kCFStringEncodingUTF8);
    const CFStringRef object =
        CFStringCreateWithCString(nullptr, kLaunchApplicationRequestGenerator, kCFStringEncodingUTF8);
    CFNotificationCenterAddObserver(center, this, &AppLauncherRequestHandler::OnNotification, name, object,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFRelease(object);
    CFRelease(name);
}

void AppLauncherRequestHandler::unregisterNotification()
{
    Log("unregisterNotification: Unregistering for distribiuted notifications");
    const CFStringRef name =
        CFStringCreateWithCString(nullptr, kLaunchApplicationsRequestNotification, kCFStringEncodingUTF8);
    const CFStringRef object =
        CFStringCreateWithCString(nullptr, kLaunchApplicationRequestGenerator, kCFStringEncodingUTF8);
    CFNotificationCenterRemoveObserver(CFNotificationCenterGetDistributedCenter(), this, name, object);
    CFRelease(object);
    CFRelease(name);
}

bool AppLauncherRequestHandler::AcceptsSender(pid_t pid, uid_t uid) const
{
    return pid > 0 && uid == m_check->OwnUid() && m_check->RunsSignedHelper(pid);
}

void AppLauncherRequestHandler::OnNotification(CFNotificationCenterRef, void* observer,
                                               CFNotificationName name, const void* object,
                                               CFDictionaryRef userInfo)
{
    auto* self = static_cast<AppLauncherRequestHandler*>(observer);
    if (self == nullptr)
        return;
    const pid_t pid = QSCFNotificationGetSenderPID();
    const uid_t uid = QSCFNotificationGetSenderUID();
    if (!self->AcceptsSender(pid, uid)) {
        Log("handleRequest: Request from pid " + std::to_string(pid) + " of uid " +
            std::to_string(static_cast<long>(uid)) + " dropped: not the signed helper of this user.");
        return;
    }
    bool isText = false;
    const std::string nameText = Text(name, &isText);
    const std::string objectText = Text(static_cast<CFTypeRef>(object), &isText);
    CFDictionaryRef copy = userInfo != nullptr ? CFDictionaryCreateCopy(nullptr, userInfo) : nullptr;
    const std::shared_ptr<const QSCFDictionary> held(copy, [](CFDictionaryRef dict) {
        if (dict != nullptr)
            CFRelease(dict);
    });
    std::shared_ptr<Shared> shared = self->m_shared;
    dispatch_async(dispatch_get_main_queue(), [shared, nameText, objectText, held] {
        if (shared->alive.load())
            shared->handler->handleRequest(nameText, objectText, held.get());
    });
}

void AppLauncherRequestHandler::handleRequest(const std::string& name, const std::string& object,
                                              CFDictionaryRef userInfo)
{
    bool userIsText = false;
    const std::string user = Text(Value(userInfo, kLaunchRequestUserNameParameter), &userIsText);
    const std::string expected = m_check->OwnUserName();
    Log("handleRequest: Received request. Notification - " + name + " (" + object + ")");
    Log("handleRequest: Notification for User - " + user + ", Expected - " + expected);
    if (name != kLaunchApplicationsRequestNotification || object != kLaunchApplicationRequestGenerator ||
        !userIsText || expected.empty() || user != expected) {
        Log("handleRequest: Notification name, object or username is not matching.");
        return;
    }
    const CFTypeRef pathsValue = Value(userInfo, kLaunchRequestApplicationPathsParameter);
    if (pathsValue != nullptr && CFGetTypeID(pathsValue) != CFArrayGetTypeID()) {
        Log("handleRequest: Malformed request: the paths are not a list. Dropped.");
        return;
    }
    const CFArrayRef array = static_cast<CFArrayRef>(pathsValue);
    const CFIndex count = array != nullptr ? CFArrayGetCount(array) : 0;
    if (count > static_cast<CFIndex>(kMaxPaths)) {
        Log("handleRequest: Malformed request: " + std::to_string(count) + " paths, at most " +
            std::to_string(kMaxPaths) + ". Dropped.");
        return;
    }
    std::vector<std::string> paths;
    std::string listed;
    for (CFIndex i = 0; i < count; ++i) {
        bool isText = false;
        const std::string path = Text(CFArrayGetValueAtIndex(array, i), &isText);
        if (!isText) {
            Log("handleRequest: Malformed request: a path is not a text. Dropped.");
            return;
        }
        paths.push_back(path);
        listed += (i == 0 ? "" : ", ") + path;
    }
    Log("handleRequest: Requested Apps to launch - (" + listed + ")");
    if (paths.empty()) {
        Log("handleRequest: Empty Paths.");
        return;
    }
    for (const std::string& path : paths) {
        Log("handleRequest: Processing Request for - " + path);
        if (path.empty() || path[0] != '/') {
            Log("handleRequest: Not an absolute path, not launched - " + path);
            continue;
        }
        std::string description;
        if (m_launcher(path, &description))
            Log("handleRequest: Application '" + LastComponent(path) + "' launched successfully");
    }
}
