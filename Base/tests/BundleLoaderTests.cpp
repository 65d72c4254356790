#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Base/App/BundleLoader.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/tests/UITestSupport.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Notifications/NotificationBus.h"
#include "testsupport/SigningFixture.h"

namespace {

using qs_base_test::Logged;

const char* const kPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict><key>NSPrincipalClass</key>"
                           "<string>TestComponent</string></dict></plist>\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BundleLoaderTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        qs_base_test::ClearLoggedLines();
    }
    void TearDown() override
    {
        QSServiceDelegate::setServiceDelegate(std::make_shared<QSServiceDelegate>());
        SigningFixture::TearDown();
    }

    // A bundle folder "<name>.bundle" holding the library (as Test) and the
    // Info.plist given (none when empty).
    std::string MakeBundle(const std::string& name, const std::string& library, const std::string& plist)
    {
        const std::string root = name + ".bundle";
        if (!plist.empty()) {
            dir.Write(root + "/Contents/Info.plist", plist);
        }
        dir.Write(root + "/Contents/MacOS/Test", ReadFile(library));
        dir.Write(root + "/Contents/Resources/image.png", "png");
        return (dir / root);
    }
    std::shared_ptr<ComponentBaseViewController> Load(const std::string& path,
                                                      const std::function<void()>& afterOpen = {})
    {
        return BundleLoader::loadBundleAtPath(path, "Test.bundle", "TestView", nullptr, afterOpen);
    }
    // The signed test bundle loaded and started on the bus, with the host's
    // receiver "TestBundleHost" registered; null when it did not start.
    std::shared_ptr<ComponentBaseViewController>
    StartTestBundle(const std::shared_ptr<KNMessageHandler>& host)
    {
        const std::string path = MakeBundle("Test", QS_TEST_COMPONENT_LIB, kPlist);
        Sign(path, application);
        const auto component = Load(path);
        const auto bus = QSServiceDelegate::getServiceDelegate();
        if (component == nullptr || !component->startActivity(bus))
            return nullptr;
        bus->registerMessageHandler("TestBundleHost", host);
        return component;
    }
};

TEST_F(BundleLoaderTest, AGoodBundleLoadsAndSharesTheHostsBus)
{
    const std::string path = MakeBundle("Test", QS_TEST_COMPONENT_LIB, kPlist);
    Sign(path, application);
    const auto component = Load(path);
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->getView(), nullptr);
    EXPECT_EQ(component->getView()->frame().size, NSMakeSize(100, 50));
    EXPECT_EQ(component->bundlePath().value_or(""), path);

    const auto bus = QSServiceDelegate::getServiceDelegate();
    EXPECT_TRUE(component->startActivity(bus));
    const KNItem answer = bus->sendMessageToCompnent("TestBundleReceiver", KNOCMessage("Ping"), "host");
    int64_t value = 0;
    ASSERT_NE(answer.object(), nullptr);
    KNOCMessage holder("x");
    holder.setItem(answer, "x");
    ASSERT_TRUE(holder.numberItem(value, "x"));
    EXPECT_EQ(value, 42);
}

// Names counted as they arrive, from any thread.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> count;
    std::vector<std::string> order;

    void Add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count[name];
        order.push_back(name);
        changed.notify_all();
    }
    std::vector<std::string> Order()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    bool WaitFor(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count[name] > 0; });
    }
};

// The host's receiver "TestBundleHost": the message types it gets.
struct Host : KNMessageHandler {
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        arrivals.Add(message.messageType());
        return KNItem();
    }
    Arrivals arrivals;
};

// The bundle has its own copy of the platform; its main-queue tasks run on
// the program's main loop all the same.
TEST_F(BundleLoaderTest, TheBundlesMainQueueIsTheProgramsOne)
{
    const auto host = std::make_shared<Host>();
    const auto component = StartTestBundle(host);
    ASSERT_NE(component, nullptr);
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("TestBundleReceiver", KNOCMessage("Later"),
                                                                   "host");
    EXPECT_TRUE(host->arrivals.Order().empty());
    EXPECT_EQ(QSMainLoopRunDue(), 1u);
    EXPECT_EQ(host->arrivals.Order(), std::vector<std::string>{"Ran"});
}

void OnHostNote(CFNotificationCenterRef, void* observer, CFNotificationName, const void*, CFDictionaryRef)
{
    static_cast<Arrivals*>(observer)->Add("test.host.note");
}

// A frame written straight to the socket the program's center listens on.
bool SendToOwnSocket(const std::string& name)
{
    qs_platform::notify::Message message;
    message.name = name;
    const std::string frame = qs_platform::notify::EncodeFrame(message);
    const std::string path = qs_platform::notify::OwnSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool sent = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    if (fd >= 0)
        ::close(fd);
    return sent;
}

// The bundle's own copy of the distributed center listens beside the
// program's without taking its socket: what is sent to the program's socket
// still reaches the program's observers, and the program's posts reach the
// bundle's.
TEST_F(BundleLoaderTest, TheBundlesDistributedCenterLeavesTheProgramsSocketAlone)
{
    const auto host = std::make_shared<Host>();
    Arrivals& arrivals = host->arrivals;
    const CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    const CFStringRef hostNote = CFStringCreateWithCString(nullptr, "test.host.note", kCFStringEncodingUTF8);
    CFNotificationCenterAddObserver(center, &arrivals, OnHostNote, hostNote, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFRelease(hostNote);
    const std::string own = qs_platform::notify::OwnSocketPath();
    ASSERT_FALSE(own.empty());

    const auto component = StartTestBundle(host);
    ASSERT_NE(component, nullptr);
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("TestBundleReceiver",
                                                                   KNOCMessage("Listen"), "host");

    EXPECT_EQ(qs_platform::notify::OwnSocketPath(), own);
    ASSERT_TRUE(SendToOwnSocket("test.host.note"));
    EXPECT_TRUE(arrivals.WaitFor("test.host.note"));

    const CFStringRef bundleNote =
        CFStringCreateWithCString(nullptr, "test.bundle.note", kCFStringEncodingUTF8);
    CFNotificationCenterPostNotification(center, bundleNote, nullptr, nullptr, true);
    CFRelease(bundleNote);
    EXPECT_TRUE(arrivals.WaitFor("Heard"));
    CFNotificationCenterRemoveObserver(center, &arrivals, nullptr, nullptr);
}

TEST_F(BundleLoaderTest, ABundleThatFailsIsSkippedWithItsLogLine)
{
    const std::string noClass = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    qs_test::CertSpec expiredSpec = qs_test::CodeSignerSpec(kApplication);
    expiredSpec.notBeforeOffset = -7200;
    expiredSpec.notAfterOffset = -3600;
    const qs_test::TestIdentity expired = qs_test::TestIdentity::IssuedBy(ca, expiredSpec);

    struct Case {
        const char* name;
        std::function<std::string()> make;
        const char* line;
    };
    const Case cases[] = {
        {"unsigned", [&] { return MakeBundle("A", QS_TEST_COMPONENT_LIB, kPlist); },
         "Signing failed bundle = "},
        {"modified",
         [&] {
             const std::string p = MakeBundle("B", QS_TEST_COMPONENT_LIB, kPlist);
             Sign(p, application);
             dir.Write("B.bundle/Contents/Resources/image.png", "changed");
             return p;
         },
         "Signing failed bundle = "},
        {"other identity",
         [&] {
             const std::string p = MakeBundle("C", QS_TEST_COMPONENT_LIB, kPlist);
             Sign(p, other);
             return p;
         },
         "Signing failed bundle = "},
        {"expired leaf",
         [&] {
             const std::string p = MakeBundle("D", QS_TEST_COMPONENT_LIB, kPlist);
             Sign(p, expired);
             return p;
         },
         "Signing failed bundle = "},
        {"no principal class",
         [&] {
             const std::string p = MakeBundle("E", QS_TEST_COMPONENT_LIB, noClass);
             Sign(p, application);
             return p;
         },
         "Failed to load principal class Test.bundle"},
        {"null factory",
         [&] {
             const std::string p = MakeBundle("F", QS_TEST_NULL_FACTORY_LIB, kPlist);
             Sign(p, application);
             return p;
         },
         "Failed to create object TestComponent"},
        {"missing Info.plist",
         [&] {
             const std::string p = MakeBundle("G", QS_TEST_COMPONENT_LIB, "");
             Sign(p, application);
             return p;
         },
         "Failed to load bundle Test.bundle: no readable Info.plist"},
        {"malformed Info.plist",
         [&] {
             const std::string p = MakeBundle("H", QS_TEST_COMPONENT_LIB, "<plist><dict>");
             Sign(p, application);
             return p;
         },
         "Failed to load bundle Test.bundle: malformed Info.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_base_test::ClearLoggedLines();
        EXPECT_EQ(Load(c.make()), nullptr);
        EXPECT_TRUE(Logged(c.line));
    }
}

TEST_F(BundleLoaderTest, AFileSwappedInAfterTheOpenLoadsNothing)
{
    // The bundle is signed over the good library; the file in place when the
    // loader opens it is another one, and the good one comes back before the
    // check.
    const std::string path = MakeBundle("Test", QS_TEST_COMPONENT_LIB, kPlist);
    Sign(path, application);
    const std::string library = path + "/Contents/MacOS/Test";
    const std::string good = dir.Write("good.so", ReadFile(library));
    dir.Write("Test.bundle/Contents/MacOS/Test", ReadFile(QS_TEST_NULL_FACTORY_LIB));
    EXPECT_EQ(Load(path, [&] { ASSERT_EQ(std::rename(good.c_str(), library.c_str()), 0); }), nullptr);
    EXPECT_TRUE(Logged("Signing failed bundle = " + path));
    // The bundle as signed loads.
    EXPECT_NE(Load(path), nullptr);
}

TEST_F(BundleLoaderTest, ALinkInPlaceOfTheLibraryIsNotFollowed)
{
    const std::string path = MakeBundle("Test", QS_TEST_COMPONENT_LIB, kPlist);
    const std::string library = path + "/Contents/MacOS/Test";
    const std::string elsewhere = dir.Write("elsewhere.so", ReadFile(library));
    ASSERT_EQ(std::remove(library.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), library.c_str()), 0);
    Sign(path, application);
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_TRUE(Logged("Failed to load bundle Test.bundle"));
}

// The agent bundle the build assembles, checked against the build's own
// anchor and identity.
TEST(AgentBundle, TheBuiltBundleLoadsWithItsView)
{
    const auto component = BundleLoader::loadBundleAtPath(
        QS_MACSENTREL_APP "/Contents/PlugIns/Sentrel.bundle", "Sentrel.bundle", "SentrelView", nullptr);
    ASSERT_NE(component, nullptr);
    const auto view = component->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->subviews().size(), 6u);
    EXPECT_NE(component->getPreferenceViewController(), nullptr);
}

} // namespace
