#include "Sentrel/UIControllers/UINotificationBroker.h"

#include <list>

#include <unistd.h>

#include <cerrno>

#include "Sentrel/UIControllers/RemoteSentrelServiceConnection.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/UIMessages/UIMessages.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/ProcessInfo/ProcessInfo.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.UINotificationBroker");

// Refusals remembered for their one log line; past this many, a new sender
// is logged each time rather than remembered.
const size_t kRefusalMemory = 1024;

std::string Utf8(CFStringRef string)
{
    if (string == nullptr)
        return std::string();
    char* text = nullptr;
    if (CFQStringCopyCString(string, kCFStringEncodingUTF8, &text) != kCFQNoErr)
        return std::string();
    std::string result(text);
    CFQDeallocate(text);
    return result;
}

} // namespace

pid_t CSystemSenderCheck::OwnPid() const
{
    return ::getpid();
}

uid_t CSystemSenderCheck::OwnUid() const
{
    return ::getuid();
}

bool CSystemSenderCheck::RunsSignedCode(pid_t pid) const
{
    if (pid <= 0)
        return false;
    const std::wstring image = Widen(qs_platform::ProcessImagePath(pid));
    std::list<std::wstring> identities;
    for (const std::string& identity : qs_platform::CodeSigningPeerIdentities())
        identities.push_back(Widen(identity));
    return VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures({image}, identities);
}

bool CSystemSenderCheck::ImageClosed(pid_t pid)
{
    std::string path;
    int error = 0;
    return pid > 0 && !qs_platform::ProcessPath(pid, &path, &error) && (error == EACCES || error == EPERM);
}

bool CSystemSenderCheck::TrustsListener(const qs_platform::named::Peer& server) const
{
    // Only root may make the socket; a root listener's image is closed to a
    // user interface that is not root's, else it must be the maker's.
    return server.pid > 0 && server.uid == 0 && (RunsSignedCode(server.pid) || ImageClosed(server.pid));
}

bool CSystemSenderCheck::IsDaemonProcess(pid_t pid) const
{
    if (pid <= 0)
        return false;
    pid_t listener = -1;
    qs_platform::named::Client client;
    std::string why;
    const bool connected = client.Connect(
        kRemoteSentrelServiceName,
        [this, &listener](const qs_platform::named::Peer& server) {
            listener = server.pid;
            return TrustsListener(server);
        },
        &why);
    if (!connected) {
        QS_LOG_DEBUG(s_log,
                     L"IsDaemonProcess: no daemon to compare pid " << pid << L" with - " << Widen(why));
        return false;
    }
    return listener == pid;
}

bool INotificationSenderCheck::IsRootDaemon(pid_t pid, uid_t uid) const
{
    if (pid <= 0 || uid != 0)
        return false;
    return RunsSignedCode(pid) || IsDaemonProcess(pid);
}

CUINotificationBroker::CUINotificationBroker(Handler handler, std::shared_ptr<INotificationSenderCheck> check)
    : m_shared(std::make_shared<Shared>()), m_check(std::move(check))
{
    m_shared->handler = std::move(handler);
    if (!m_check)
        m_check = std::make_shared<CSystemSenderCheck>();
}

CUINotificationBroker::~CUINotificationBroker()
{
    m_shared->alive.store(false);
}

bool CUINotificationBroker::Start()
{
    bool ok = true;
    for (const char* name : {KNStaticUtilities::GetSentrelPluginId(), kUINotificationAutoUpdate,
                             kUINotificationRestartSessions}) {
        if (m_center.RegisterNotification(name, this, &CUINotificationBroker::OnNotification) != 0) {
            QS_LOG_ERROR(s_log, L"Start: cannot observe " << Widen(name));
            ok = false;
        }
    }
    return ok;
}

CUINotificationBroker::SenderRule CUINotificationBroker::RuleFor(const std::string& name)
{
    if (name == KNStaticUtilities::GetSentrelPluginId())
        return SenderRule::ThisProcess;
    if (name == kUINotificationAutoUpdate)
        return SenderRule::RootDaemon;
    if (name == kUINotificationRestartSessions)
        return SenderRule::SameUserApplication;
    return SenderRule::Refused;
}

bool CUINotificationBroker::Accepts(const std::string& name, pid_t pid, uid_t uid) const
{
    if (pid <= 0)
        return false;
    switch (RuleFor(name)) {
    case SenderRule::ThisProcess:
        return pid == m_check->OwnPid();
    case SenderRule::RootDaemon:
        return m_check->IsRootDaemon(pid, uid);
    case SenderRule::SameUserApplication:
        return uid == m_check->OwnUid() && m_check->RunsSignedCode(pid);
    case SenderRule::Refused:
        break;
    }
    return false;
}

void CUINotificationBroker::OnNotification(void* self, CFStringRef name, const void* object,
                                           CFDictionaryRef userInfo)
{
    if (self != nullptr)
        static_cast<CUINotificationBroker*>(self)->Receive(name, object, userInfo);
}

void CUINotificationBroker::Receive(CFStringRef cfName, const void* object, CFDictionaryRef userInfo)
{
    const std::string name = Utf8(cfName);
    const pid_t pid = QSCFNotificationGetSenderPID();
    const uid_t uid = QSCFNotificationGetSenderUID();
    if (!Accepts(name, pid, uid)) {
        LogRefusal(name, pid, uid);
        return;
    }
    std::string objectText;
    if (object != nullptr && CFGetTypeID(static_cast<CFTypeRef>(object)) == CFStringGetTypeID())
        objectText = Utf8(static_cast<CFStringRef>(object));
    // The delivery's dictionary lives only during this call.
    CFDictionaryRef copy = CFDictionaryCreateCopy(kCFAllocatorDefault, userInfo);
    if (copy == nullptr) {
        QS_LOG_ERROR(s_log, L"Receive: cannot copy the user info of " << Widen(name));
        return;
    }
    // Released with the task, also when the task is dropped unrun.
    const std::shared_ptr<const QSCFDictionary> held(copy, [](CFDictionaryRef dict) { CFRelease(dict); });
    std::shared_ptr<Shared> shared = m_shared;
    dispatch_async(dispatch_get_main_queue(), [shared, name, objectText, held] {
        if (shared->alive.load() && shared->handler)
            shared->handler(name, objectText, held.get());
    });
}

void CUINotificationBroker::LogRefusal(const std::string& name, pid_t pid, uid_t uid)
{
    {
        std::lock_guard<std::mutex> lock(m_refusedMutex);
        const auto key = std::make_tuple(name, pid, uid);
        if (m_refused.count(key) != 0)
            return;
        if (m_refused.size() < kRefusalMemory)
            m_refused.insert(key);
    }
    QS_LOG_WARN(s_log, L"Refused notification " << Widen(name) << L" from pid " << pid << L", uid "
                                                << static_cast<long>(uid));
}
