/*
 * Keeps the application's state in one process-wide AppState behind a mutex, and a registry of
 * running applications as small files named by pid. The NSApplication methods read and change that
 * state under its lock. Registering, naming or transforming the process rewrites its own entry
 * through WriteEntry, while QSRunningApplicationsOf reads the entries of a user back through
 * ParseEntry. Activating another process posts a distributed notification with its pid; OnActivate
 * receives it in the target and passes the activation to the main queue. The mutex is not
 * recursive, so code that holds it must not call a method that locks it again.
 */
#include "platform/AppKit/NSApplication.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"
#include "platform/ProcessWide/ProcessWide.h"
#include "platform/Settings/Settings.h"

namespace {

// Largest entry, in bytes, that the registry reader asks for.
constexpr size_t kEntryCap = 4096;
// Sender and observer must use the same name, and the pid in decimal as object.
const char* const kActivateNotification = "QSActivateApplication";

// Windows are held weakly, so being listed or being key doesn't keep one alive; readers must
// expect expired pointers.
struct AppState {
    std::mutex mutex;
    std::weak_ptr<NSWindow> keyWindow;
    std::vector<std::weak_ptr<NSWindow>> windows;
    bool active = false;
    int activations = 0;
    ProcessApplicationTransformState kind = kProcessTransformToForegroundApplication;
    // When set, TransformProcessType answers this and changes nothing.
    std::optional<OSStatus> forcedTransform;
    SystemUIMode uiMode = kUIModeNormal;
    std::string bundleIdentifier; // registered under it when not empty
    std::string name;             // the application's name in its entry, if any
    // Set once the activation observer is claimed, so registering again doesn't add a second one.
    bool observing = false;
};

// One application per process: a loaded bundle's windows are the
// program's too.
AppState& State()
{
    // The static caches the pointer after the first lookup. The object is not deleted here, so it
    // can still be used while the process exits.
    static auto* state = static_cast<AppState*>(
        QSProcessWideObject("appkit.application", []() -> void* { return new AppState(); }));
    return *state;
}

// The two numberings differ: kind 1 gives policy 0, kind 4 gives 1 and kind 2 gives 2, so a cast
// would not do.
NSApplicationActivationPolicy PolicyOf(ProcessApplicationTransformState kind)
{
    switch (kind) {
    case kProcessTransformToBackgroundApplication:
        return NSApplicationActivationPolicyProhibited;
    case kProcessTransformToUIElementApplication:
        return NSApplicationActivationPolicyAccessory;
    default:
        return NSApplicationActivationPolicyRegular;
    }
}

// Signal 0 sends nothing and just checks the target. EPERM means the process exists but belongs to
// someone else, so it counts as alive. The pid > 0 test matters because kill takes zero and
// negative values as process groups.
bool Alive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The file name is the pid in decimal, which QSRunningApplicationsOf parses back.
std::string EntryPath(pid_t pid)
{
    return QSRunningApplicationsFolder() + "/" + std::to_string(pid);
}

// Writes this process's entry from the state (the caller holds its lock).
bool WriteEntry(const AppState& state)
{
    // An empty identifier means not registered: the entry is removed, and one that was not there
    // counts as success.
    const std::string path = EntryPath(::getpid());
    if (state.bundleIdentifier.empty()) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    if (!qs_posix::CreateFolders(QSRunningApplicationsFolder(), 0700)) {
        return false;
    }
    // An accessory application "a.b" named "N" gives "a.b\n1\nN\n"; without a name the third line
    // is left out. Identifier and name must not hold a line break, which their setters check.
    std::string text = state.bundleIdentifier + "\n" + std::to_string(PolicyOf(state.kind)) + "\n";
    if (!state.name.empty()) {
        text += state.name + "\n";
    }
    return qs_posix::WriteFileAtomic(path, text, qs_posix::AtomicWriteOptions{0600, false, false});
}

// "<bundle identifier>\n<policy>\n", optionally followed by "<name>\n";
// false for anything else.
bool ParseEntry(const std::string& text, std::string& bundleIdentifier, NSApplicationActivationPolicy& policy,
                std::string& name)
{
    // With the final line break required, the loop below leaves no rest behind: "a.b\n1\n" splits
    // into "a.b" and "1". A text cut off in the middle of a line is refused.
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    long value = 0;
    // The line count is tested first, since the later conditions index into lines. An empty third
    // line is refused, because WriteEntry leaves the line out when there is no name.
    if ((lines.size() != 2 && lines.size() != 3) || lines[0].empty() ||
        !qs_posix::ParseNumber(std::string_view(lines[1]), value) ||
        value < NSApplicationActivationPolicyRegular || value > NSApplicationActivationPolicyProhibited ||
        (lines.size() == 3 && lines[2].empty())) {
        return false;
    }
    // The outputs are set after every check has passed, so on failure the caller's values stay as
    // they were.
    bundleIdentifier = lines[0];
    policy = value;
    name = lines.size() == 3 ? lines[2] : std::string();
    return true;
}

void OnActivate(CFNotificationCenterRef, void*, CFNotificationName, const void*, CFDictionaryRef)
{
    // Only processes of this user may bring it to the front.
    if (QSCFNotificationGetSenderUID() != ::getuid()) {
        qs_platform::cf::Diagnose("activation request from pid " +
                                  std::to_string(QSCFNotificationGetSenderPID()) +
                                  " of another user ignored");
        return;
    }
    // The activation takes the state's lock and runs later on the main queue, not inside the
    // notification callback.
    dispatch_async(dispatch_get_main_queue(),
                   [] { NSApplication::sharedApplication().activateIgnoringOtherApps(true); });
}

} // namespace

OSStatus TransformProcessType(const ProcessSerialNumber* psn, ProcessApplicationTransformState type)
{
    AppState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Comes before the argument checks, so a forced status is answered even for a wrong psn or
    // type.
    if (state.forcedTransform) {
        return *state.forcedTransform;
    }
    // The process must be named as {0, kCurrentProcess}; another process can't be changed from
    // here.
    if (psn == nullptr || psn->highLongOfPSN != 0 || psn->lowLongOfPSN != kCurrentProcess) {
        return paramErr;
    }
    if (type != kProcessTransformToForegroundApplication &&
        type != kProcessTransformToBackgroundApplication && type != kProcessTransformToUIElementApplication) {
        return paramErr;
    }
    state.kind = type;
    // The entry carries the policy, so a registered process rewrites it when its kind changes.
    // This happens under the lock, so that entries are written in the order of the state changes.
    if (!state.bundleIdentifier.empty()) {
        WriteEntry(state);
    }
    return noErr;
}

void QSSetTransformProcessTypeResult(std::optional<OSStatus> status)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().forcedTransform = status;
}

// Accepts 0, 2 and 3; another value, such as 1, leaves the mode unchanged. The options are
// ignored.
OSStatus SetSystemUIMode(SystemUIMode mode, SystemUIOptions)
{
    if (mode != kUIModeNormal && mode != kUIModeContentHidden && mode != kUIModeAllHidden) {
        return paramErr;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    State().uiMode = mode;
    return noErr;
}

SystemUIMode QSGetSystemUIMode()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().uiMode;
}

// Created on first use and not destroyed, so the reference stays valid until the process ends.
NSApplication& NSApplication::sharedApplication()
{
    static auto* app = new NSApplication();
    return *app;
}

// Returns a strong reference, so the window can't go while the caller uses it.
std::shared_ptr<NSWindow> NSApplication::keyWindow() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().keyWindow.lock();
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    std::vector<std::shared_ptr<NSWindow>> live;
    auto& list = State().windows;
    // Although const, this also drops expired windows from the shared list, which keeps it from
    // growing. The order of the others is kept.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
               list.end());
    for (const auto& w : list) {
        // Checked again because the mutex guards the list, not the windows' lifetimes: one may go
        // on another thread after the pruning above.
        if (auto window = w.lock()) {
            live.push_back(window);
        }
    }
    return live;
}

void NSApplication::AddWindow(const std::weak_ptr<NSWindow>& window)
{
    // The strong reference keeps the window alive through the comparison below. It is taken before
    // the lock and so released after it; if it is the last one, the window is destroyed with the
    // mutex free.
    const auto added = window.lock();
    if (!added) {
        return;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    auto& list = State().windows;
    // A window ordered in again keeps its first place, so the list stays oldest first.
    const bool known =
        std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.lock().get() == added.get(); });
    if (!known) {
        list.push_back(window);
    }
}

bool NSApplication::isActive() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().active;
}

// The argument has no effect. Each call counts as an activation, even when the application is
// already active.
void NSApplication::activateIgnoringOtherApps(bool)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().active = true;
    ++State().activations;
}

void NSApplication::deactivate()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().active = false;
}

int NSApplication::activationCount() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().activations;
}

// Derived from the kind on each call, so the two can't drift apart.
NSApplicationActivationPolicy NSApplication::activationPolicy() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return PolicyOf(State().kind);
}

ProcessApplicationTransformState NSApplication::processKind() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().kind;
}

// The registration survives: bundle identifier, name and the observing flag are kept, so a later
// registration doesn't add another observer.
void NSApplication::reset()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    AppState& state = State();
    state.keyWindow.reset();
    state.windows.clear();
    state.active = false;
    state.activations = 0;
    state.kind = kProcessTransformToForegroundApplication;
    state.forcedTransform.reset();
    state.uiMode = kUIModeNormal;
}

void NSApplication::SetKeyWindow(const std::shared_ptr<NSWindow>& window)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().keyWindow = window;
}

void NSApplication::ResignKeyWindow(const NSWindow* window)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Clears the key window just when it is still this one; if another has become key in the
    // meantime, it stays.
    if (State().keyWindow.lock().get() == window) {
        State().keyWindow.reset();
    }
}

std::shared_ptr<NSRunningApplication> NSRunningApplication::currentApplication()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // A snapshot: later changes of kind or identifier don't reach the returned object.
    return std::make_shared<NSRunningApplication>(::getpid(), State().bundleIdentifier,
                                                  PolicyOf(State().kind));
}

// The options are not looked at. For another process, true means that it was alive and the request
// was posted, not that it has become active.
bool NSRunningApplication::activateWithOptions(NSApplicationActivationOptions)
{
    if (m_pid == ::getpid()) {
        NSApplication::sharedApplication().activateIgnoringOtherApps(true);
        return true;
    }
    if (!Alive(m_pid)) {
        return false;
    }
    using qs_platform::cf::Owned;
    Owned<CFStringRef> name(qs_platform::cf::MakeStringFromUtf8(kActivateNotification));
    // The pid as object picks the receiver, since each application observes with its own pid.
    Owned<CFStringRef> object(qs_platform::cf::MakeStringFromUtf8(std::to_string(m_pid)));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), object.get(),
                                         nullptr, true);
    return true;
}

void NSRunningApplication::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + "NSRunningApplication " + std::to_string(m_pid) + " " +
                    m_bundleIdentifier + " policy " + std::to_string(m_policy));
}

NSWorkspace& NSWorkspace::sharedWorkspace()
{
    static auto* workspace = new NSWorkspace();
    return *workspace;
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() const
{
    return QSRunningApplicationsOf(::getuid());
}

// The list is a snapshot; a process may end right after its check. A folder that can't be opened,
// as before the first registration, gives an empty list.
std::vector<std::shared_ptr<NSRunningApplication>> QSRunningApplicationsOf(uid_t uid)
{
    std::vector<std::shared_ptr<NSRunningApplication>> apps;
    const std::string folder = QSRunningApplicationsFolderOf(uid);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return apps;
    }
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        // Skips "." and ".." and other names that are not positive numbers.
        if (qs_posix::ParseNumber(entry->d_name, pid) && pid > 0) {
            pids.push_back(pid);
        }
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting the numbers puts 9 before 10, which sorting the names
    // would not.
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        const std::string path = folder + "/" + std::to_string(pid);
        // An entry is left over when its process ended without removing it. The reader clears it
        // away and goes on even if unlink fails.
        if (!Alive(pid)) {
            ::unlink(path.c_str());
            continue;
        }
        std::string text;
        std::string bundleIdentifier;
        NSApplicationActivationPolicy policy = NSApplicationActivationPolicyRegular;
        std::string name;
        // An entry that can't be read or parsed is reported and skipped but not deleted, and the
        // others are still listed.
        if (qs_posix::ReadFileBounded(path, kEntryCap, text, true) != qs_posix::ReadStatus::Ok ||
            !ParseEntry(text, bundleIdentifier, policy, name)) {
            qs_platform::cf::Diagnose("running-application entry " + path + " is malformed; ignored");
            continue;
        }
        apps.push_back(std::make_shared<NSRunningApplication>(pid, bundleIdentifier, policy, name));
    }
    return apps;
}

bool QSRegisterRunningApplication(const std::string& bundleIdentifier)
{
    // A line break would add a line to the entry and shift the policy, so it is refused before the
    // state changes.
    if (bundleIdentifier.find('\n') != std::string::npos) {
        return false;
    }
    bool observe = false;
    bool written = false;
    {
        AppState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.bundleIdentifier = bundleIdentifier;
        written = WriteEntry(state);
        // Decided and recorded under the lock, so of two threads registering at once just one adds
        // the observer. The call to the notification center then runs without the lock.
        observe = !bundleIdentifier.empty() && !state.observing;
        state.observing = state.observing || observe;
    }
    if (observe) {
        using qs_platform::cf::Owned;
        Owned<CFStringRef> name(qs_platform::cf::MakeStringFromUtf8(kActivateNotification));
        // With its own pid as object, the process is not called for requests meant for others.
        Owned<CFStringRef> object(qs_platform::cf::MakeStringFromUtf8(std::to_string(::getpid())));
        CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), &State(), OnActivate,
                                        name.get(), object.get(),
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }
    return written;
}

std::string QSRunningApplicationsFolder()
{
    return QSRunningApplicationsFolderOf(::getuid());
}

// RootedPath puts the path under the configured root; each user has a folder named by uid.
std::string QSRunningApplicationsFolderOf(uid_t uid)
{
    return qs_settings::RootedPath("/var/run/applications/" + std::to_string(uid));
}

bool QSSetApplicationName(const std::string& name)
{
    // The name is the last line of the entry, and a line break in it would make ParseEntry refuse
    // the whole entry.
    if (name.find('\n') != std::string::npos) {
        return false;
    }
    AppState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.name = name;
    // Before registration the name is just stored, which counts as success; the entry written on
    // registration then includes it. An empty name takes the line out again.
    return state.bundleIdentifier.empty() || WriteEntry(state);
}
