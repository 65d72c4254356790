// The application launcher and the launch requests it carries out: bundles
// start detached, programs run to their end with their output captured, and
// only the signed helper of this user may ask for a launch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/App/AppLauncherRequestHandler.h"
#include "Base/Utils/AppLauncher.h"
#include "Base/tests/UITestSupport.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_base_test::Logged;

std::string Script(const qs_test::ScratchDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.Write(name, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

// Waits for a file the launched program writes (at most 20 s).
bool AppearsSoon(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(AppLauncherTest, LaunchApplicationStartsBundlesAndExecutablesAndNamesWhatIsMissing)
{
    qs_test::ScratchDir dir;
    const std::string bundle = dir / "Some Tool.app";
    Script(dir, "Some Tool.app/Contents/MacOS/Some Tool", "echo started > '" + dir.Path() + "/bundle-ran'");
    const std::string program = Script(dir, "bin/tool", "echo started > '" + dir.Path() + "/program-ran'");

    std::string description = "old";
    EXPECT_TRUE(AppLauncher::launchApplication(bundle, &description));
    EXPECT_EQ(description, "");
    EXPECT_TRUE(AppearsSoon(dir / "bundle-ran"));
    EXPECT_TRUE(AppLauncher::launchApplication(program, nullptr));
    EXPECT_TRUE(AppearsSoon(dir / "program-ran"));
    EXPECT_TRUE(Logged("AppLauncher::launchApplication: Application 'Some Tool.app' launched successfully."));

    const std::string missing = dir / "Gone.app";
    EXPECT_FALSE(AppLauncher::launchApplication(missing, &description));
    EXPECT_EQ(description, "Application 'Gone.app'  doesn't exist at path '" + missing + "'");

    EXPECT_FALSE(AppLauncher::launchApplication("", &description));
    EXPECT_EQ(description, "Empty application path");
    EXPECT_FALSE(AppLauncher::launchApplication("", nullptr));

    // A folder that is no bundle: the workspace's own description.
    EXPECT_FALSE(AppLauncher::launchApplication(dir / "bin", &description));
    EXPECT_NE(description.find("could not be launched"), std::string::npos) << description;
    EXPECT_TRUE(Logged("AppLauncher::launchApplication: Failed to launch application 'bin'"));
}

TEST(AppLauncherTest, LaunchProcessRunsToTheEndAndCapturesStandardOutput)
{
    qs_test::ScratchDir dir;
    Script(dir, "Tool.app/Contents/MacOS/Tool", "exit 0");
    const std::string notExecutable = dir.Write("plain", "data");
    const struct {
        const char* label;
        std::string path;
        std::vector<std::string> arguments;
        bool result;
        std::string description;
        std::optional<std::string> output;
    } cases[] = {
        // Both streams far beyond a pipe's buffer: neither may block.
        {"much output",
         Script(dir, "much", "head -c 204800 /dev/zero | tr '\\0' a; head -c 204800 /dev/zero >&2"),
         {},
         true,
         "",
         std::string(204800, 'a')},
        {"arguments",
         Script(dir, "args", "printf '%s|' \"$@\""),
         {"one two", "", "'3'"},
         true,
         "",
         std::string("one two||'3'|")},
        {"exit status 3", Script(dir, "three", "echo out; exit 3"), {}, true, "", std::string("out\n")},
        {"signal", Script(dir, "signal", "kill -TERM $$"), {}, false, "", std::string()},
        {"not UTF-8", Script(dir, "binary", "printf '\\377\\376'"), {}, true, "", std::nullopt},
        {"bundle",
         dir / "Tool.app",
         {},
         false,
         "Provided application path is not command line application",
         std::nullopt},
        {"empty", "", {}, false, "Empty application path", std::nullopt},
        {"missing",
         dir / "none",
         {},
         false,
         "Application 'none'  doesn't exist at path '" + dir.Path() + "/none'",
         std::nullopt},
        {"not executable",
         notExecutable,
         {},
         false,
         "Application 'plain' could not be started: Permission denied",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string description = "old";
        std::optional<std::string> output = std::string("old");
        EXPECT_EQ(AppLauncher::launchProcess(c.path, c.arguments, &description, &output), c.result);
        EXPECT_EQ(description, c.description);
        if (c.label != std::string("signal")) {
            EXPECT_EQ(output, c.output);
        }
        EXPECT_EQ(AppLauncher::launchProcess(c.path, c.arguments, nullptr, nullptr), c.result);
    }
}

// True once the process is gone or a zombie (at most 20 s).
bool EndsSoon(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        const size_t close = line.rfind(')');
        if (close != std::string::npos && line.compare(close, 3, ") Z") == 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(AppLauncherTest, LaunchProcessEndsItsProcessGroupAtTheTimeOut)
{
    const auto saved = VELMAR_COMMON::GetDefaultCommandTimeout();
    struct Restore {
        std::chrono::milliseconds timeout;
        ~Restore() { VELMAR_COMMON::SetDefaultCommandTimeout(timeout); }
    } restore{saved};
    VELMAR_COMMON::SetDefaultCommandTimeout(std::chrono::milliseconds(1000));
    qs_test::ScratchDir dir;
    const std::string pidFile = dir / "child";
    const struct {
        const char* label;
        std::string script;
    } cases[] = {
        // The program ends at once; its child keeps both pipes open.
        {"child holds the output", "sleep 30 & echo $! > '" + pidFile + "'; echo hi"},
        // The pipes close; the program and its child stay.
        {"output closed early", "exec >/dev/null 2>&1; sleep 30 & echo $! > '" + pidFile + "'; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove(pidFile.c_str());
        std::string description;
        std::optional<std::string> output = std::string("old");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(AppLauncher::launchProcess("/bin/sh", {"-c", c.script}, &description, &output));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 10000);
        EXPECT_EQ(description, "Application 'sh' did not end within 1000 ms and was stopped");
        EXPECT_EQ(output, std::nullopt);
        pid_t child = 0;
        std::ifstream(pidFile) >> child;
        ASSERT_GT(child, 0);
        EXPECT_TRUE(EndsSoon(child)) << "the child of the program ends with its group";
    }
}

// The handler's facts: this user is "alice" with uid 1000 and the helper's
// pid is named by the test.
class FakeLaunchSenderCheck : public ILaunchRequestSenderCheck {
public:
    uid_t OwnUid() const override { return ::getuid(); }
    std::string OwnUserName() const override { return "alice"; }
    bool RunsSignedHelper(pid_t pid) const override { return pid == helperPid; }
    std::atomic<pid_t> helperPid{::getpid()};
};

const char* const kStop = "/stop";

class LaunchRequestTest : public ::testing::Test {
public:
    void SetUp() override
    {
        static qs_test::ScratchDir root;
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        QSMainLoopReset();
        qs_base_test::ClearLoggedLines();
        AppLauncherRequestHandler::registerRequestHandler(
            check, [this](const std::string& path, std::string* error) {
                if (path == kStop) {
                    CFRunLoopStop(CFRunLoopGetMain());
                    return true;
                }
                launched.push_back(path);
                *error = "failed";
                return path.find("fail") == std::string::npos;
            });
    }
    void TearDown() override
    {
        AppLauncherRequestHandler::ungisterRequestHandler();
        QSMainLoopReset();
    }

    // Posts the request; user or paths null leave the key out.
    static void Post(const char* object, CFTypeRef user, CFTypeRef paths,
                     const char* name = kLaunchApplicationsRequestNotification)
    {
        const CFMutableDictionaryRef info = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        const CFStringRef userKey = Cf(kLaunchRequestUserNameParameter);
        const CFStringRef pathsKey = Cf(kLaunchRequestApplicationPathsParameter);
        if (user != nullptr)
            CFDictionarySetValue(info, userKey, user);
        if (paths != nullptr)
            CFDictionarySetValue(info, pathsKey, paths);
        const CFStringRef cfName = Cf(name);
        const CFStringRef cfObject = Cf(object);
        CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), cfName, cfObject,
                                             info, true);
        for (CFTypeRef held : {static_cast<CFTypeRef>(cfObject), static_cast<CFTypeRef>(cfName),
                               static_cast<CFTypeRef>(pathsKey), static_cast<CFTypeRef>(userKey),
                               static_cast<CFTypeRef>(info)})
            CFRelease(held);
    }
    static CFStringRef Cf(const std::string& text)
    {
        return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    }
    static CFArrayRef Paths(const std::vector<std::string>& paths)
    {
        const CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const std::string& path : paths) {
            const CFStringRef text = Cf(path);
            CFArrayAppendValue(array, text);
            CFRelease(text);
        }
        return array;
    }
    // Posts one good request whose path stops the main loop, and runs the
    // loop until then (at most 20 s): everything posted before is handled.
    bool Settle()
    {
        PostPaths("alice", {kStop});
        bool stopped = false;
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC), dispatch_get_main_queue(),
                       [] { CFRunLoopStop(CFRunLoopGetMain()); });
        const auto start = std::chrono::steady_clock::now();
        CFRunLoopRun();
        stopped = std::chrono::steady_clock::now() - start < std::chrono::seconds(20);
        QSMainLoopReset();
        return stopped;
    }
    void PostPaths(const char* user, const std::vector<std::string>& paths,
                   const char* object = kLaunchApplicationRequestGenerator)
    {
        const CFStringRef cfUser = Cf(user);
        const CFArrayRef array = Paths(paths);
        Post(object, cfUser, array);
        CFRelease(array);
        CFRelease(cfUser);
    }

    std::shared_ptr<FakeLaunchSenderCheck> check = std::make_shared<FakeLaunchSenderCheck>();
    std::vector<std::string> launched;
};

TEST_F(LaunchRequestTest, OnlyMatchingRequestsOfTheHelperLaunchTheirPathsInOrder)
{
    const CFNumberRef number = [] {
        const int value = 7;
        return CFNumberCreate(nullptr, kCFNumberIntType, &value);
    }();
    const CFStringRef alice = Cf("alice");
    const struct {
        const char* label;
        std::function<void(LaunchRequestTest&)> post;
        std::vector<std::string> launched;
        const char* logged;
    } cases[] = {
        {"right name, object and user",
         [](LaunchRequestTest& t) { t.PostPaths("alice", {"/A.app"}); },
         {"/A.app"},
         "AppLauncherRequestHandler::handleRequest: Application 'A.app' launched successfully"},
        {"user differing in case",
         [](LaunchRequestTest& t) { t.PostPaths("Alice", {"/A.app"}); },
         {},
         "AppLauncherRequestHandler::handleRequest: Notification name, object or username is not matching."},
        {"another object", [](LaunchRequestTest& t) { t.PostPaths("alice", {"/A.app"}, "Someone"); }, {}, ""},
        {"first of two failing",
         [](LaunchRequestTest& t) {
             t.PostPaths("alice", {"/fail.app", "/B.app"});
         },
         {"/fail.app", "/B.app"},
         "AppLauncherRequestHandler::handleRequest: Application 'B.app' launched"},
        {"relative path",
         [](LaunchRequestTest& t) {
             t.PostPaths("alice", {"C.app", "/D.app"});
         },
         {"/D.app"},
         "AppLauncherRequestHandler::handleRequest: Not an absolute path, not launched - C.app"},
        {"empty list",
         [](LaunchRequestTest& t) { t.PostPaths("alice", {}); },
         {},
         "AppLauncherRequestHandler::handleRequest: Empty Paths."},
        {"no paths",
         [alice](LaunchRequestTest&) { Post(kLaunchApplicationRequestGenerator, alice, nullptr); },
         {},
         "AppLauncherRequestHandler::handleRequest: Empty Paths."},
        {"no user",
         [](LaunchRequestTest&) {
             const CFArrayRef paths = Paths({"/A.app"});
             Post(kLaunchApplicationRequestGenerator, nullptr, paths);
             CFRelease(paths);
         },
         {},
         "AppLauncherRequestHandler::handleRequest: Notification name, object or username is not matching."},
        {"user not a text",
         [number](LaunchRequestTest&) {
             const CFArrayRef paths = Paths({"/A.app"});
             Post(kLaunchApplicationRequestGenerator, number, paths);
             CFRelease(paths);
         },
         {},
         "not matching"},
        {"paths not a list",
         [alice](LaunchRequestTest&) { Post(kLaunchApplicationRequestGenerator, alice, alice); },
         {},
         "Malformed request: the paths are not a list. Dropped."},
        {"a path not a text",
         [alice, number](LaunchRequestTest&) {
             const CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
             CFArrayAppendValue(paths, alice);
             CFArrayAppendValue(paths, number);
             Post(kLaunchApplicationRequestGenerator, alice, paths);
             CFRelease(paths);
         },
         {},
         "Malformed request: a path is not a text. Dropped."},
        {"too many paths",
         [](LaunchRequestTest& t) { t.PostPaths("alice", std::vector<std::string>(17, "/A.app")); },
         {},
         "Malformed request: 17 paths, at most 16. Dropped."},
        {"sixteen paths",
         [](LaunchRequestTest& t) { t.PostPaths("alice", std::vector<std::string>(16, "/A.app")); },
         std::vector<std::string>(16, "/A.app"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        launched.clear();
        qs_base_test::ClearLoggedLines();
        c.post(*this);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(launched, c.launched);
        if (*c.logged != '\0') {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
    CFRelease(alice);
    CFRelease(number);
}

TEST_F(LaunchRequestTest, ARequestFromAnyOtherProcessIsDroppedAndLogged)
{
    check->helperPid = ::getpid() + 1;
    PostPaths("alice", {"/A.app"});
    // Once the refusal is logged, the helper's pid passes again for the
    // request that ends the loop.
    const std::string dropped = "AppLauncherRequestHandler::handleRequest: Request from pid " +
                                std::to_string(::getpid()) + " of uid " + std::to_string(::getuid()) +
                                " dropped: not the signed helper of this user.";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Logged(dropped) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Logged(dropped));
    check->helperPid = ::getpid();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(launched.empty());

    EXPECT_FALSE(AppLauncherRequestHandler::sharedInstance()->AcceptsSender(::getpid(), ::getuid() + 1));
    EXPECT_FALSE(AppLauncherRequestHandler::sharedInstance()->AcceptsSender(0, ::getuid()));
}

TEST_F(LaunchRequestTest, RegisteringTwiceKeepsOneObservation)
{
    AppLauncherRequestHandler* first = AppLauncherRequestHandler::sharedInstance();
    AppLauncherRequestHandler::registerRequestHandler();
    EXPECT_EQ(AppLauncherRequestHandler::sharedInstance(), first);
    first->registerNotification();
    PostPaths("alice", {"/A.app"});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(launched, std::vector<std::string>{"/A.app"});

    AppLauncherRequestHandler::ungisterRequestHandler();
    EXPECT_EQ(AppLauncherRequestHandler::sharedInstance(), nullptr);
    EXPECT_TRUE(Logged("AppLauncherRequestHandler::unregisterNotification: Unregistering for distribiuted "
                       "notifications"));
}

// The system's check: only this user's process that runs the installed
// helper passes; this test program is not it.
TEST(LaunchRequestSenderCheckTest, ThisTestProgramIsNotTheHelper)
{
    CSystemLaunchRequestSenderCheck check;
    EXPECT_EQ(check.OwnUid(), ::getuid());
    EXPECT_FALSE(check.OwnUserName().empty());
    EXPECT_FALSE(check.RunsSignedHelper(::getpid()));
    EXPECT_FALSE(check.RunsSignedHelper(0));
}

} // namespace
