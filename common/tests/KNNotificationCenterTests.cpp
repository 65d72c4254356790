#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/NetworkUtils/KNNotificationCenter.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::cf::Owned;
using qs_platform::cf::StringUtf8;

const char* kVpnName = "com.korvelnetworks.externaleventmanager.vpn";

// Every process of these tests finds the others' sockets under one root.
const std::string& Root()
{
    static qs_test::ScratchDir dir;
    static const bool set = [] {
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
        return true;
    }();
    (void)set;
    return dir.Path();
}

CFStringRef Str(const char* utf8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

struct Delivery {
    void* userPointer = nullptr;
    std::string name;
    std::string object;
    CFDictionaryRef userInfo = nullptr;
};

// A wrapper that records what reaches its callback.
class Catcher {
public:
    Catcher() { Root(); }
    ~Catcher()
    {
        center.reset();
        for (Delivery& d : m_got)
            CFQRelease(d.userInfo);
    }

    int32_t Register(const char* name)
    {
        return center->RegisterNotification(name, this, &Catcher::Callback);
    }

    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_got.size() >= count; });
    }
    std::vector<Delivery> Got()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }

    std::unique_ptr<C_KNNotificationCenter> center = std::make_unique<C_KNNotificationCenter>();

private:
    static void Callback(void* userPointer, CFStringRef name, const void* object, CFDictionaryRef userInfo)
    {
        auto* self = static_cast<Catcher*>(userPointer);
        Delivery d;
        d.userPointer = userPointer;
        d.name = StringUtf8(name);
        if (object != nullptr)
            d.object = StringUtf8(static_cast<CFStringRef>(object));
        d.userInfo = static_cast<CFDictionaryRef>(CFQRetain(userInfo));
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_got.push_back(d);
        }
        self->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Delivery> m_got;
};

// The long number under key, or -1 when it is not a long number.
long LongValue(CFDictionaryRef info, const char* key)
{
    Owned<CFStringRef> k(Str(key));
    const auto* n = static_cast<CFNumberRef>(CFDictionaryGetValue(info, k.get()));
    long v = -1;
    if (n == nullptr || CFGetTypeID(n) != CFNumberGetTypeID() || CFNumberGetType(n) != kCFNumberLongType ||
        !CFNumberGetValue(n, kCFNumberLongType, &v))
        return -1;
    return v;
}

void PostRaw(const char* name, const char* object, CFDictionaryRef info)
{
    Owned<CFStringRef> n(Str(name));
    Owned<CFStringRef> o(Str(object));
    CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterGetDistributedCenter(), n.get(),
                                                    o.get(), info, kCFNotificationPostToAllSessions);
}

TEST(KNNotificationCenter, ExternalVpnNoticeHasTheExactNameObjectAndUserInfo)
{
    Catcher catcher;
    ASSERT_EQ(catcher.Register(kVpnName), 0);
    ASSERT_TRUE(KNExternalVPNConnectDisconnect("QuillgateSentrel"));
    ASSERT_TRUE(catcher.WaitFor(1));
    const Delivery d = catcher.Got()[0];
    EXPECT_EQ(d.name, "com.korvelnetworks.externaleventmanager.vpn");
    EXPECT_EQ(d.object, "QuillgateSentrel");
    ASSERT_NE(d.userInfo, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(d.userInfo), 1);
    EXPECT_EQ(LongValue(d.userInfo, "KnExternalMessageType"), 0);
}

TEST(KNNotificationCenter, PostsReachTheCallbackWithUserPointerAndDropThoseWithoutUserInfo)
{
    Catcher receiver;
    ASSERT_EQ(receiver.Register("test.kn.app"), 0);

    C_KNNotificationCenter sender;
    sender.SetComponentName("Sender");
    sender.SetComponentName(static_cast<const char*>(nullptr)); // changes nothing
    sender.SetComponentName(static_cast<CFStringRef>(nullptr));
    CFMutableDictionaryRef info = nullptr;
    ASSERT_EQ(CFQDictionaryCreateMutable(&info), 0);
    Owned<CFStringRef> key(Str("a"));
    ASSERT_EQ(CFQDictionarySetNumber(info, key.get(), 5), 0);

    EXPECT_EQ(sender.SendMessage("test.kn.app", nullptr), 0); // never reaches the callback
    EXPECT_EQ(sender.SendMessage("test.kn.app", info), 0);
    // The observer's own posts carry the observed name as their object.
    EXPECT_EQ(receiver.center->SendMessage("test.kn.app", info), 0);
    ASSERT_TRUE(receiver.WaitFor(2));
    const std::vector<Delivery> got = receiver.Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].userPointer, &receiver);
    EXPECT_EQ(got[0].name, "test.kn.app");
    EXPECT_EQ(got[0].object, "Sender");
    EXPECT_EQ(LongValue(got[0].userInfo, "a"), 5);
    EXPECT_EQ(got[1].object, "test.kn.app");
    CFQRelease(info);
}

TEST(KNNotificationCenter, MissingCallbackAndDestroyedWrapperReachNothing)
{
    Catcher fence;
    ASSERT_EQ(fence.Register("test.kn.fence"), 0);
    Catcher gone;
    ASSERT_EQ(gone.Register("test.kn.gone"), 0);

    C_KNNotificationCenter noCallbackText;
    EXPECT_EQ(noCallbackText.RegisterNotification("test.kn.gone", nullptr, nullptr), -1);
    C_KNNotificationCenter noCallbackCF;
    Owned<CFStringRef> goneName(Str("test.kn.gone"));
    EXPECT_EQ(noCallbackCF.RegisterNotification(goneName.get(), nullptr, nullptr), -1);

    CFMutableDictionaryRef info = nullptr;
    ASSERT_EQ(CFQDictionaryCreateMutable(&info), 0);
    PostRaw("test.kn.gone", "x", info);
    ASSERT_TRUE(gone.WaitFor(1));

    gone.center.reset(); // no longer observes
    PostRaw("test.kn.gone", "y", info);
    PostRaw("test.kn.fence", "z", info);
    ASSERT_TRUE(fence.WaitFor(1));
    EXPECT_EQ(gone.Got().size(), 1u);
    CFQRelease(info);
}

// ---- Two processes ----

const char* kPeerPrefix = "KNPEER ";

void PeerSay(const std::string& line)
{
    const std::string text = kPeerPrefix + line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        // the parent reads it or the test fails there
    }
}

struct PeerState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

void PeerCallback(void* userPointer, CFStringRef name, const void* object, CFDictionaryRef userInfo)
{
    auto* state = static_cast<PeerState*>(userPointer);
    const std::string objectText = object != nullptr ? StringUtf8(static_cast<CFStringRef>(object)) : "";
    PeerSay("got " + StringUtf8(name) + "|" + objectText + "|" +
            std::to_string(CFDictionaryGetCount(userInfo)) + "|" +
            std::to_string(LongValue(userInfo, "KnExternalMessageType")) + "|" +
            std::to_string(QSCFNotificationGetSenderPID()));
    if (objectText == "done") {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    }
}

// The observing side, run by the test below in a process of its own.
TEST(KNNotificationPeer, ReportsWhatItObserves)
{
    if (std::getenv("QS_KN_PEER") == nullptr)
        GTEST_SKIP() << "runs only as the peer process of the two-process test";
    qs_settings::ReadInheritedSettings(); // the test's root folder
    PeerState state;
    C_KNNotificationCenter center;
    ASSERT_EQ(center.RegisterNotification(kVpnName, &state, &PeerCallback), 0);
    PeerSay("ready");
    std::unique_lock<std::mutex> lock(state.mutex);
    const bool done = state.cv.wait_for(lock, std::chrono::seconds(20), [&] { return state.done; });
    PeerSay(done ? "end" : "timeout");
    EXPECT_TRUE(done);
}

class Peer {
public:
    Peer()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> env = qs_settings::ChildEnvironment();
        env.push_back("QS_KN_PEER=1");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe";
        std::string filter = "--gtest_filter=KNNotificationPeer.ReportsWhatItObserves";
        char* argv[] = {&exe[0], &filter[0], nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_fd = fds[0];
    }
    ~Peer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_fd >= 0)
            close(m_fd);
    }

    // The next line from the peer (without its prefix); false at the end
    // of its output or after 20 s.
    bool NextLine(std::string& line)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            size_t nl;
            while ((nl = m_buffer.find('\n')) != std::string::npos) {
                const std::string l = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (l.compare(0, std::strlen(kPeerPrefix), kPeerPrefix) == 0) {
                    line = l.substr(std::strlen(kPeerPrefix));
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            struct pollfd p = {m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            m_buffer.append(buf, size_t(n));
        }
    }

    int Wait()
    {
        int status = -1;
        if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid)
            m_pid = -1;
        return status;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
};

TEST(KNNotificationCenter, SecondProcessObservesTheExternalVpnNotice)
{
    Root();
    Peer peer;
    ASSERT_GT(peer.Pid(), 0);
    std::string line;
    ASSERT_TRUE(peer.NextLine(line));
    ASSERT_EQ(line, "ready");

    PostRaw(kVpnName, "QuillgateSentrel", nullptr); // dropped by the peer's wrapper
    ASSERT_TRUE(KNExternalVPNConnectDisconnect("QuillgateSentrel"));
    C_KNNotificationCenter closer;
    closer.SetComponentName("done");
    CFMutableDictionaryRef empty = nullptr;
    ASSERT_EQ(CFQDictionaryCreateMutable(&empty), 0);
    closer.SendMessage(kVpnName, empty);
    CFQRelease(empty);

    std::vector<std::string> lines;
    while (peer.NextLine(line) && line != "end" && line != "timeout")
        lines.push_back(line);
    EXPECT_EQ(line, "end");
    const std::string me = std::to_string(getpid());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "got com.korvelnetworks.externaleventmanager.vpn|QuillgateSentrel|1|0|" + me);
    EXPECT_EQ(lines[1], "got com.korvelnetworks.externaleventmanager.vpn|done|0|-1|" + me);
    const int status = peer.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
