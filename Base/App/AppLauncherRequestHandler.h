// AppLauncherRequestHandler: carries out the launch requests that the
// per-user helper posts as a distributed notification. One handler per
// process, kept by the class between registerRequestHandler and
// ungisterRequestHandler. A delivery is checked on the delivery thread: only
// a process of this user that runs the installed helper with the maker's
// application signature may ask. An accepted request is handled on the main
// loop, each absolute path launched in order through AppLauncher.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"

extern const char* const kLaunchApplicationsRequestNotification;
extern const char* const kLaunchApplicationRequestGenerator;
extern const char* const kLaunchRequestUserNameParameter;
extern const char* const kLaunchRequestApplicationPathsParameter;

// What the handler needs to know of this process and of a request's sender.
class ILaunchRequestSenderCheck {
public:
    virtual ~ILaunchRequestSenderCheck() = default;
    virtual uid_t OwnUid() const = 0;
    // The login name of the user running this application.
    virtual std::string OwnUserName() const = 0;
    // True when process pid runs the installed helper, signed by the maker.
    virtual bool RunsSignedHelper(pid_t pid) const = 0;
};

class CSystemLaunchRequestSenderCheck : public ILaunchRequestSenderCheck {
public:
    uid_t OwnUid() const override;
    std::string OwnUserName() const override;
    bool RunsSignedHelper(pid_t pid) const override;
};

class AppLauncherRequestHandler {
public:
    // Most paths one request may hold.
    static const size_t kMaxPaths = 16;

    using Launcher = std::function<bool(const std::string& path, std::string* errorDescription)>;

    // The handler with the sender check and the launcher given (null: the
    // system's check, AppLauncher::launchApplication); once registered, a
    // later call keeps the registered one.
    static void registerRequestHandler(std::shared_ptr<ILaunchRequestSenderCheck> check = nullptr,
                                       Launcher launcher = nullptr);
    static void ungisterRequestHandler();
    // The registered handler, null when none.
    static AppLauncherRequestHandler* sharedInstance();

    ~AppLauncherRequestHandler();
    AppLauncherRequestHandler(const AppLauncherRequestHandler&) = delete;
    AppLauncherRequestHandler& operator=(const AppLauncherRequestHandler&) = delete;

    void registerNotification();
    void unregisterNotification();
    // On the main loop: the notification's name, its object and user info.
    void handleRequest(const std::string& name, const std::string& object, CFDictionaryRef userInfo);
    // On the delivery thread: true when the sender may ask.
    bool AcceptsSender(pid_t pid, uid_t uid) const;

private:
    AppLauncherRequestHandler(std::shared_ptr<ILaunchRequestSenderCheck> check, Launcher launcher);
    static void OnNotification(CFNotificationCenterRef center, void* observer, CFNotificationName name,
                               const void* object, CFDictionaryRef userInfo);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<ILaunchRequestSenderCheck> m_check;
    Launcher m_launcher;
};
