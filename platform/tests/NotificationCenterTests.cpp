#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Notifications/NotificationBus.h"
#include "testsupport/OtherUser.h"
#include "testsupport/ScratchDir.h"

using qs_platform::cf::Owned;
namespace notify = qs_platform::notify;

namespace {

CFStringRef Str(const char* utf8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

CFNumberRef Long(long v)
{
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &v);
}

TEST(CFNumber, KeepsItsTypeAndReportsLoss)
{
    Owned<CFNumberRef> n(Long(300));
    EXPECT_EQ(CFGetTypeID(n.get()), CFNumberGetTypeID());
    EXPECT_EQ(CFNumberGetType(n.get()), kCFNumberLongType);
    EXPECT_FALSE(CFNumberIsFloatType(n.get()));
    long l = 0;
    EXPECT_TRUE(CFNumberGetValue(n.get(), kCFNumberLongType, &l));
    EXPECT_EQ(l, 300);
    int8_t small = 0;
    EXPECT_FALSE(CFNumberGetValue(n.get(), kCFNumberSInt8Type, &small)) << "300 does not fit 8 bits";
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n.get(), kCFNumberDoubleType, &d));
    EXPECT_EQ(d, 300.0);

    const double half = 2.5;
    Owned<CFNumberRef> real(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &half));
    EXPECT_TRUE(CFNumberIsFloatType(real.get()));
    int64_t i = 0;
    EXPECT_FALSE(CFNumberGetValue(real.get(), kCFNumberSInt64Type, &i));
    EXPECT_EQ(i, 2);
    EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, nullptr), nullptr);

    Owned<CFNumberRef> same(Long(300));
    EXPECT_TRUE(CFEqual(n.get(), same.get()));
}

TEST(CFDictionary, MutableDictionaryRetainsAndReleases)
{
    Owned<CFStringRef> key(Str("key"));
    Owned<CFStringRef> keyAgain(Str("key"));
    Owned<CFNumberRef> one(Long(1));
    Owned<CFNumberRef> two(Long(2));
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    ASSERT_NE(dict, nullptr);
    EXPECT_TRUE(QSCFDictionaryIsMutable(dict));

    CFDictionarySetValue(dict, key.get(), one.get());
    EXPECT_EQ(CFGetRetainCount(one.get()), 2);
    CFDictionarySetValue(dict, keyAgain.get(), two.get()); // equal key replaces
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFGetRetainCount(one.get()), 1);
    EXPECT_EQ(CFDictionaryGetValue(dict, key.get()), two.get());
    CFDictionaryAddValue(dict, key.get(), one.get()); // present: unchanged
    EXPECT_EQ(CFDictionaryGetValue(dict, key.get()), two.get());

    CFDictionaryRef frozen = CFDictionaryCreateCopy(kCFAllocatorDefault, dict);
    EXPECT_FALSE(QSCFDictionaryIsMutable(frozen));
    EXPECT_TRUE(CFEqual(frozen, dict));
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(frozen), key.get(), one.get());
    EXPECT_EQ(CFDictionaryGetValue(frozen, key.get()), two.get())
        << "an immutable dictionary does not change";

    CFDictionaryRemoveValue(dict, key.get());
    EXPECT_EQ(CFDictionaryGetCount(dict), 0);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, key.get()));
    CFRelease(dict);
    EXPECT_EQ(CFGetRetainCount(two.get()), 2) << "still held by the copy";
    CFRelease(frozen);
    EXPECT_EQ(CFGetRetainCount(two.get()), 1);
    EXPECT_EQ(CFGetRetainCount(key.get()), 1);
}

// Each test receives on a socket of its own, in a socket folder of its own.
class DistributedNotificationCenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        notify::StopReceivingForTests();
        notify::SetRunFolder(runFolder.Path());
    }
    void TearDown() override
    {
        notify::StopReceivingForTests();
        notify::SetRunFolder("");
    }

    qs_test::ScratchDir runFolder;
};

struct Received {
    std::string name;
    bool hasObject = false;
    std::string object;
    CFDictionaryRef userInfo = nullptr; // retained copy
    pid_t sender = -1;
    bool onDeliveryThread = false;
};

// Collects the deliveries of its registrations.
class Observer {
public:
    explicit Observer(const char* name, const char* object = nullptr)
    {
        Owned<CFStringRef> n(name != nullptr ? Str(name) : nullptr);
        Owned<CFStringRef> o(object != nullptr ? Str(object) : nullptr);
        CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), this, &Observer::Callback,
                                        n.get(), o.get(), CFNotificationSuspensionBehaviorDeliverImmediately);
    }
    ~Observer()
    {
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), this);
        for (Received& r : m_got)
            if (r.userInfo != nullptr)
                CFRelease(r.userInfo);
    }

    // Waits for the count-th delivery (10 s at most).
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_got.size() >= count; });
    }
    std::vector<Received> Got()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }

    std::function<void()> during; // runs inside the callback

private:
    static void Callback(CFNotificationCenterRef, void* observer, CFNotificationName name, const void* object,
                         CFDictionaryRef userInfo)
    {
        auto* self = static_cast<Observer*>(observer);
        Received r;
        r.name = qs_platform::cf::StringUtf8(name);
        r.hasObject = object != nullptr;
        if (object != nullptr)
            r.object = qs_platform::cf::StringUtf8(static_cast<CFStringRef>(object));
        if (userInfo != nullptr)
            r.userInfo = static_cast<CFDictionaryRef>(CFRetain(userInfo));
        r.sender = QSCFNotificationGetSenderPID();
        r.onDeliveryThread = notify::IsDeliveryThread();
        if (self->during)
            self->during();
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_got.push_back(r);
        }
        self->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Received> m_got;
};

void Post(const char* name, const char* object, CFDictionaryRef info)
{
    Owned<CFStringRef> n(Str(name));
    Owned<CFStringRef> o(object != nullptr ? Str(object) : nullptr);
    CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterGetDistributedCenter(), n.get(),
                                                    o.get(), info, kCFNotificationPostToAllSessions);
}

TEST_F(DistributedNotificationCenter, UserInfoTravelsWhole)
{
    Observer observer("test.travel");
    Owned<CFStringRef> kText(Str("text"));
    Owned<CFStringRef> kNum(Str("num"));
    Owned<CFStringRef> kList(Str("list"));
    Owned<CFStringRef> kInner(Str("inner"));
    Owned<CFStringRef> text(Str("h\xC3\xA9llo"));
    Owned<CFNumberRef> num(Long(-7));
    const double real = 0.5;
    Owned<CFNumberRef> half(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &real));
    const UInt8 bytes[] = {0, 1, 2, 255};
    Owned<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes, 4));
    CFTypeRef items[] = {data.get(), half.get()};
    Owned<CFArrayRef> list(CFArrayCreate(kCFAllocatorDefault, items, 2, &kCFTypeArrayCallBacks));
    const void* innerKeys[] = {kText.get()};
    const void* innerValues[] = {text.get()};
    Owned<CFDictionaryRef> inner(CFDictionaryCreate(kCFAllocatorDefault, innerKeys, innerValues, 1,
                                                    &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
    const void* keys[] = {kText.get(), kNum.get(), kList.get(), kInner.get()};
    const void* values[] = {text.get(), num.get(), list.get(), inner.get()};
    Owned<CFDictionaryRef> info(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 4,
                                                   &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks));

    Post("test.travel", "me", info.get());
    ASSERT_TRUE(observer.WaitFor(1));
    const Received r = observer.Got()[0];
    EXPECT_EQ(r.name, "test.travel");
    EXPECT_EQ(r.object, "me");
    ASSERT_NE(r.userInfo, nullptr);
    EXPECT_NE(r.userInfo, info.get()) << "the observer gets its own copy";
    EXPECT_TRUE(CFEqual(r.userInfo, info.get()));
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(CFDictionaryGetValue(r.userInfo, kNum.get()))),
              kCFNumberLongType);
    EXPECT_EQ(r.sender, getpid());
    EXPECT_TRUE(r.onDeliveryThread);
}

TEST_F(DistributedNotificationCenter, FiltersByNameAndObjectAndKeepsOrder)
{
    Observer all(nullptr);
    Observer byName("test.filter");
    Observer byObject("test.filter", "wanted");
    Post("test.filter", "other", nullptr);
    Post("test.filter", "wanted", nullptr);
    Post("test.unrelated", nullptr, nullptr);
    Post("test.filter", nullptr, nullptr);
    ASSERT_TRUE(all.WaitFor(4));
    ASSERT_TRUE(byName.WaitFor(3));
    std::vector<Received> got = all.Got();
    EXPECT_EQ(got[0].object, "other");
    EXPECT_EQ(got[2].name, "test.unrelated");
    EXPECT_FALSE(got[3].hasObject);
    EXPECT_EQ(got[3].userInfo, nullptr) << "no user info is delivered as none";
    ASSERT_EQ(byObject.Got().size(), 1u) << "deliveries come in order, so all of them are in";
    EXPECT_EQ(byObject.Got()[0].object, "wanted");
}

TEST_F(DistributedNotificationCenter, RemovedObserverGetsNothingMore)
{
    Observer fence("test.fence");
    auto gone = std::make_unique<Observer>("test.removed");
    Post("test.removed", nullptr, nullptr);
    ASSERT_TRUE(gone->WaitFor(1));
    CFNotificationCenterRemoveObserver(CFNotificationCenterGetDistributedCenter(), gone.get(), nullptr,
                                       nullptr);
    Post("test.removed", nullptr, nullptr);
    Post("test.fence", nullptr, nullptr);
    ASSERT_TRUE(fence.WaitFor(1));
    EXPECT_EQ(gone->Got().size(), 1u);
}

TEST_F(DistributedNotificationCenter, RemoveWaitsForARunningCallback)
{
    Observer slow("test.slow");
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    slow.during = [&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    Post("test.slow", nullptr, nullptr);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), &slow);
        removed = true;
    });
    // The remover cannot finish while the callback runs; let it go and join.
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(removed.load());
        release = true;
    }
    cv.notify_all();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(slow.Got().size(), 1u);
}

int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> g_diagnostics;
std::mutex g_diagnosticsMutex;
void Collect(const char* text)
{
    std::lock_guard<std::mutex> lock(g_diagnosticsMutex);
    g_diagnostics.push_back(text);
}

TEST_F(DistributedNotificationCenter, BadFramesOnTheSocketAreDropped)
{
    Observer observer("test.socket");
    notify::SetDiagnosticHandler(&Collect);
    const std::string own = notify::OwnSocketPath();
    ASSERT_FALSE(own.empty());
    struct stat st;
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    notify::Message good;
    good.name = "test.socket";
    good.hasObject = true;
    good.object = "raw";
    const std::string frame = notify::EncodeFrame(good);
    std::string tooLong = frame;
    tooLong[4] = '\x7f'; // a length far over the cap
    std::string badMagic = frame;
    badMagic[0] = 'X';
    std::string badPayload = frame;
    badPayload[8] = 2; // unknown version
    const std::vector<std::string> bad = {tooLong, badMagic, badPayload, frame.substr(0, frame.size() - 1),
                                          std::string("QSDN", 4)};
    for (const std::string& bytes : bad) {
        const int fd = Connect(own);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        close(fd);
    }
    const int fd = Connect(own);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    close(fd);

    ASSERT_TRUE(observer.WaitFor(1));
    const std::vector<Received> got = observer.Got();
    ASSERT_EQ(got.size(), 1u) << "only the good frame is delivered";
    EXPECT_EQ(got[0].object, "raw");
    EXPECT_EQ(got[0].sender, getpid()) << "the kernel names the connecting process";
    notify::SetDiagnosticHandler(nullptr);
    std::lock_guard<std::mutex> lock(g_diagnosticsMutex);
    EXPECT_GE(g_diagnostics.size(), 4u);
}

// Connections to the socket at path that another user makes (nobody, when
// this test runs as root; else this process).
std::vector<int> ConnectionsOfAnotherUser(const std::string& path, int count)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (geteuid() == 0)
        return qs_test::ConnectionsOfNobody(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, count);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = Connect(path);
        if (fd < 0)
            break;
        fds.push_back(fd);
    }
    return fds;
}

// The receiver has not closed the connection: nothing to read, no hang-up.
bool StillOpen(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Writes the frame over a connection of its own, as a poster does.
bool SendFrame(const std::string& path, const std::string& frame)
{
    const int fd = Connect(path);
    if (fd < 0)
        return false;
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    close(fd);
    return sent == frame.size();
}

// The time a connection has for its frame, while this lives.
struct FrameTimeout {
    explicit FrameTimeout(int milliseconds) { notify::SetFrameTimeoutForTests(milliseconds); }
    ~FrameTimeout() { notify::SetFrameTimeoutForTests(0); }
};

// Another user holds connections open without writing, a few and then more
// than the receiver keeps: every post is delivered while they are held, and
// a frame that takes several reads still gets a place (one of that user's).
TEST_F(DistributedNotificationCenter, ConnectionsThatSendNothingHoldUpNoDelivery)
{
    const FrameTimeout never(3600 * 1000); // the held connections outlast the test
    Observer observer("test.silent");
    const std::string own = notify::OwnSocketPath();
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(chmod(runFolder.Path().c_str(), 0755), 0); // for the other user
    const int places = static_cast<int>(notify::kMaxWaitingConnections);
    for (const int held : {3, places + 8}) {
        const std::vector<int> silent = ConnectionsOfAnotherUser(own, held);
        ASSERT_EQ(silent.size(), size_t(held));
        const size_t before = observer.Got().size();
        notify::Message message;
        message.name = "test.silent";
        message.hasObject = true;
        for (int i = 0; i < 20; ++i) {
            message.object = std::to_string(i);
            ASSERT_TRUE(SendFrame(own, notify::EncodeFrame(message))) << held << " held, post " << i;
            ASSERT_TRUE(observer.WaitFor(before + static_cast<size_t>(i) + 1)) << held << " held, post " << i;
        }
        message.object.assign(250 * 1024, 'x');
        bool sent = false;
        std::thread poster([&] { sent = SendFrame(own, notify::EncodeFrame(message)); });
        const bool delivered = observer.WaitFor(before + 21);
        poster.join();
        ASSERT_TRUE(delivered) << held << " held";
        EXPECT_TRUE(sent);
        EXPECT_EQ(observer.Got().back().object.size(), 250u * 1024);
        int open = 0;
        for (int fd : silent) {
            open += StillOpen(fd) ? 1 : 0;
            close(fd);
        }
        if (held < places)
            EXPECT_EQ(open, held) << "held, unread, all along";
        else
            EXPECT_LE(open, places) << "no user keeps more than the places";
    }
}

// A connection whose frame is not complete in its time is closed: one that
// sends nothing silently, one that stops inside its frame with a diagnostic.
TEST_F(DistributedNotificationCenter, AFrameThatDoesNotComeInTimeIsDropped)
{
    const FrameTimeout shortly(20);
    Observer observer("test.late");
    {
        std::lock_guard<std::mutex> lock(g_diagnosticsMutex);
        g_diagnostics.clear();
    }
    notify::SetDiagnosticHandler(&Collect);
    const std::string own = notify::OwnSocketPath();
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(chmod(runFolder.Path().c_str(), 0755), 0);
    std::vector<int> late = ConnectionsOfAnotherUser(own, 2);
    ASSERT_EQ(late.size(), 2u);
    notify::Message message;
    message.name = "test.late";
    const std::string frame = notify::EncodeFrame(message);
    const int partial = Connect(own);
    ASSERT_GE(partial, 0);
    ASSERT_EQ(send(partial, frame.data(), frame.size() - 1, MSG_NOSIGNAL), ssize_t(frame.size() - 1));
    late.push_back(partial);
    ASSERT_TRUE(SendFrame(own, frame));
    ASSERT_TRUE(observer.WaitFor(1));
    for (int fd : late) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 10000), 1) << "closed by the receiver";
        char byte = 0;
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
        close(fd);
    }
    notify::SetDiagnosticHandler(nullptr);
    std::lock_guard<std::mutex> lock(g_diagnosticsMutex);
    EXPECT_EQ(std::count(g_diagnostics.begin(), g_diagnostics.end(),
                         "incomplete frame from pid " + std::to_string(getpid())),
              1);
}

TEST_F(DistributedNotificationCenter, StaleSocketsAreRemovedByPosters)
{
    Observer observer("test.stale");
    const std::string folder = notify::SocketFolder();
    const std::string stale = folder + "/999999999.sock";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd); // bound, never listening: like a process that died

    Post("test.stale", nullptr, nullptr);
    ASSERT_TRUE(observer.WaitFor(1));
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
}

} // namespace
