// Headless stand-in for the application object, the process kind and the
// workspace's list of running applications.
//
// The process kind is changed by TransformProcessType (1 foreground, 2
// background, 4 user-interface element; anything else is refused with -50)
// and gives the activation policy. An application that names its bundle
// identifier (QSRegisterRunningApplication) is entered in a per-user
// registry, one file per process in <root>/var/run/applications/<uid>/, so
// other processes of the user see it; entries of processes that are gone are
// ignored and removed. Activating another application posts it the
// distributed notification "QSActivateApplication" with its pid as object;
// the registered application activates itself on the main loop when one
// arrives from a process of its own user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit/NSWindow.h"

typedef int32_t OSStatus;
constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;

struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};
constexpr uint32_t kCurrentProcess = 2;

typedef uint32_t ProcessApplicationTransformState;
enum : ProcessApplicationTransformState {
    kProcessTransformToForegroundApplication = 1,
    kProcessTransformToBackgroundApplication = 2,
    kProcessTransformToUIElementApplication = 4,
};

// Changes the kind of the current process (psn must name it); paramErr for
// another kind or process.
OSStatus TransformProcessType(const ProcessSerialNumber* psn, ProcessApplicationTransformState type);
// Stand-in only: every later transformation answers status (none: the
// normal behaviour again).
void QSSetTransformProcessTypeResult(std::optional<OSStatus> status);

typedef uint32_t SystemUIMode;
enum : SystemUIMode { kUIModeNormal = 0, kUIModeContentHidden = 2, kUIModeAllHidden = 3 };
typedef uint32_t SystemUIOptions;
OSStatus SetSystemUIMode(SystemUIMode mode, SystemUIOptions options);
SystemUIMode QSGetSystemUIMode();

typedef long NSApplicationActivationPolicy;
enum : NSApplicationActivationPolicy {
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};

typedef unsigned long NSApplicationActivationOptions;
enum : NSApplicationActivationOptions {
    NSApplicationActivateAllWindows = 1,
    NSApplicationActivateIgnoringOtherApps = 2,
};

class NSApplication : public NSResponder {
public:
    static NSApplication& sharedApplication();
    std::string className() const override { return "NSApplication"; }

    // The key window, null when none (or when it has gone).
    std::shared_ptr<NSWindow> keyWindow() const;
    // The windows ordered in at least once that still exist, oldest first.
    std::vector<std::shared_ptr<NSWindow>> windows() const;
    bool isActive() const;
    void activateIgnoringOtherApps(bool ignore);
    void deactivate();
    // Number of activations so far.
    int activationCount() const;
    NSApplicationActivationPolicy activationPolicy() const;
    // The process kind of the last transformation (1 at start).
    ProcessApplicationTransformState processKind() const;

    // Stand-in only: back to the state at start (no windows, inactive,
    // foreground).
    void reset();

private:
    friend class NSWindow;
    friend OSStatus TransformProcessType(const ProcessSerialNumber*, ProcessApplicationTransformState);
    NSApplication() = default;
    void SetKeyWindow(const std::shared_ptr<NSWindow>& window);
    void AddWindow(const std::weak_ptr<NSWindow>& window);
    void ResignKeyWindow(const NSWindow* window);
    void SetProcessKind(ProcessApplicationTransformState kind);
};

class NSRunningApplication : public NSObject {
public:
    NSRunningApplication(pid_t pid, std::string bundleIdentifier, NSApplicationActivationPolicy policy,
                         std::string name = std::string())
        : m_pid(pid), m_bundleIdentifier(std::move(bundleIdentifier)), m_policy(policy),
          m_name(std::move(name))
    {
    }
    std::string className() const override { return "NSRunningApplication"; }
    static std::shared_ptr<NSRunningApplication> currentApplication();

    pid_t processIdentifier() const { return m_pid; }
    const std::string& bundleIdentifier() const { return m_bundleIdentifier; }
    NSApplicationActivationPolicy activationPolicy() const { return m_policy; }
    // The name the application is addressed by (empty when it gave none).
    const std::string& localizedName() const { return m_name; }
    // This process activates itself; another one is sent the activation
    // notification. False when that process is gone.
    bool activateWithOptions(NSApplicationActivationOptions options);
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    pid_t m_pid;
    std::string m_bundleIdentifier;
    NSApplicationActivationPolicy m_policy;
    std::string m_name;
};

// Names of the workspace's power notifications.
constexpr const char* NSWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
constexpr const char* NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
constexpr const char* NSWorkspaceWillPowerOffNotification = "NSWorkspaceWillPowerOffNotification";

class NSWorkspace : public NSObject {
public:
    static NSWorkspace& sharedWorkspace();
    std::string className() const override { return "NSWorkspace"; }
    // The registered applications of this user that still run, by pid.
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const;
    // Hands the address to the URL opener (NSWorkspaceOpenURL.h); false
    // when it could not be opened.
    bool openURL(const std::string& url) const;
};

// Enters this process in the registry under the bundle identifier (empty:
// removes it) and listens for activation requests. False when the entry
// cannot be written.
bool QSRegisterRunningApplication(const std::string& bundleIdentifier);
// The registry folder of this user.
std::string QSRunningApplicationsFolder();
// The registry folder and the registered applications that still run of
// another user (root reads every user's).
std::string QSRunningApplicationsFolderOf(uid_t uid);
std::vector<std::shared_ptr<NSRunningApplication>> QSRunningApplicationsOf(uid_t uid);
// The name this application is addressed by, written to its entry. False
// for a name with a line break or when the entry cannot be written.
bool QSSetApplicationName(const std::string& name);

// Quit requests, as the scripting bridge's "quit" sends them: the
// distributed notification "QSQuitApplication" with the pid of the
// addressed application as object. A handler set here runs on the main loop
// for each request from a process of this user (others are ignored with a
// diagnostic line); a null handler ends the observation.
void QSSetQuitRequestHandler(std::function<void()> handler);
// Posts the quit request to process pid.
void QSPostQuitRequest(pid_t pid);
