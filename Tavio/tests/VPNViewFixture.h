// The principal view in a host window as the shared application manager's
// navigator, over the real manager, VPN service and store (the fixture of
// AppManagerFixture.h), with the client's factory over small test screens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/utils/ConnectionLogStorage.h"
#include "Tavio/taviovpn-bundle/ScreenClassRegistry.h"
#include "Tavio/taviovpn-bundle/SentrelTavioUIFactory.h"
#include "Tavio/taviovpn-bundle/VPNViewController.h"
#include "Tavio/tests/AppManagerFixture.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFURL.h"

namespace tavio_test {

// Every updateView of the test screens and of the main view, in order.
inline std::vector<std::string>& Refreshes()
{
    static std::vector<std::string> refreshes;
    return refreshes;
}

// A screen of the given class name whose nib of that name gives it a view.
class TestScreen : public Tavio::BaseViewController {
public:
    explicit TestScreen(std::string name) : BaseViewController(name), m_name(std::move(name)) {}
    std::string className() const override { return m_name; }
    void updateView(Tavio::ApplicationStateInfo*) override { Refreshes().push_back(m_name); }

private:
    std::string m_name;
};

// The main view, recording its refreshes.
class RecordingMainView : public Tavio::VPNViewController {
public:
    using VPNViewController::VPNViewController;
    void updateView(Tavio::ApplicationStateInfo* state) override
    {
        Refreshes().push_back("main");
        VPNViewController::updateView(state);
    }
};

// The application state with network facts and a running profile the test
// may pin as well as the status.
class ViewState : public PinnedState {
public:
    using PinnedState::PinnedState;
    std::optional<Tavio::NetworkType> network;
    std::optional<bool> detecting;
    std::optional<Tavio::ProfilePtr> running;
    Tavio::ReachabilityDetails networkReachabilityResult() override
    {
        Tavio::ReachabilityDetails details = PinnedState::networkReachabilityResult();
        if (network)
            details.networkType = *network;
        return details;
    }
    bool isNetworksDetectionInProgress() override
    {
        return detecting ? *detecting : PinnedState::isNetworksDetectionInProgress();
    }
    Tavio::ProfilePtr currentConnectionProfile() override
    {
        return running ? *running : PinnedState::currentConnectionProfile();
    }
};

// The shared manager; prepare runs before it initialises.
class SharedViewManager : public TestManager {
public:
    SharedViewManager(Tavio::TavioProfileManager* store, const std::function<void(TestManager&)>& prepare)
        : TestManager(store)
    {
        prepare(*this);
    }
    static SharedViewManager* Make(Tavio::TavioProfileManager* store,
                                   std::function<void(TestManager&)> prepare)
    {
        return static_cast<SharedViewManager*>(sharedManagerOf(
            "TestManager", [store, prepare] { return std::make_unique<SharedViewManager>(store, prepare); }));
    }
    std::shared_ptr<ViewState> view;

protected:
    std::shared_ptr<Tavio::ApplicationStateInfo> createApplicationState() override
    {
        view = std::make_shared<ViewState>(&store(), [this] { return initializationState(); });
        pinned = view;
        return view;
    }
};

class VPNViewTest : public AppManagerTest {
protected:
    // The test screens: "ScreenA" to "ScreenD", "Broken" (its nib fails)
    // and "Preferences" outside the list.
    static std::vector<std::string> ScreenNames() { return {"ScreenA", "ScreenB", "ScreenC", "ScreenD"}; }

    void SetUp() override
    {
        AppManagerTest::SetUp();
        qs_settings::Set("ScreenSize", "1440x900");
        NSApplication::sharedApplication().reset();
        Refreshes().clear();
        Tavio::ConnectionLogStorage::sharedStorage().clearLogs();
        for (const std::string& name : AllScreens()) {
            Tavio::RegisterScreenClass(name, [name] { return std::make_shared<TestScreen>(name); });
            QSRegisterNib(name, [name](NSObject& owner) {
                if (name == "Broken")
                    return false;
                dynamic_cast<NSViewController&>(owner).setView(
                    std::make_shared<NSView>(NSMakeRect(0, 0, 200, 100)));
                return true;
            });
        }
        for (const char* image : {"spinner.gif", "vpn_connected.png", "vpn_disconnected.png"})
            root.Write(std::string("Tavio.bundle/Contents/Resources/") + image, "image");
        const Tavio::CFRef<CFStringRef> path = Tavio::StringOf(root / "Tavio.bundle");
        const auto url = Tavio::CFRef<CFURLRef>::Adopt(
            CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
        bundle = Tavio::CFRef<CFBundleRef>::Adopt(CFBundleCreate(nullptr, url.get()));
        ASSERT_TRUE(bundle);
    }
    void TearDown() override
    {
        QSGlobalQueuesReset();
        QSMainLoopReset();
        Tavio::ApplicationManager::resetSharedManager();
        shared = nullptr;
        main.reset();
        host.reset();
        for (const std::string& name : AllScreens()) {
            Tavio::RegisterScreenClass(name, nullptr);
            QSRegisterNib(name, nullptr);
        }
        qs_settings::Set("ScreenSize", "");
        NSApplication::sharedApplication().reset();
        AppManagerTest::TearDown();
    }
    static std::vector<std::string> AllScreens()
    {
        std::vector<std::string> names = ScreenNames();
        names.push_back("Broken");
        names.push_back("Preferences");
        return names;
    }

    // The main view from its nib, shown in the host's window, the client's
    // factory over the test screens, then the shared manager started.
    void StartView()
    {
        main = std::make_shared<RecordingMainView>(Tavio::VPNViewController::kNibName, bundle.get());
        ASSERT_TRUE(main->getView());
        host = std::make_shared<NSWindow>(NSMakeRect(0, 0, 420, 360), NSWindowStyleMaskTitled,
                                          NSBackingStoreBuffered, false);
        host->setContentView(main->getView());
        host->makeKeyAndOrderFront(nullptr);
        // The bundle started with the nib: the client's factory is the shared one.
        EXPECT_EQ(&Tavio::UIFactory::sharedFactory(), &Tavio::SentrelTavioUIFactory::shared());
        Tavio::UIFactory::setSharedFactory(&screens);
        shared = SharedViewManager::Make(store.get(), [this](TestManager& m) {
            m.setExternalSenderCheck(senderCheck);
            m.setLogCollection(&logs);
            m.setURLOpener([this](const std::string& url) {
                opened.push_back(url);
                return openSucceeds;
            });
        });
        ASSERT_NE(shared, nullptr);
        Run();
        Refreshes().clear();
    }
    ViewState& State() { return *shared->view; }

    // The screen classes of the visible screen windows, oldest first.
    static std::vector<std::string> VisibleScreens()
    {
        std::vector<std::string> out;
        for (const auto& window : NSApplication::sharedApplication().windows()) {
            const auto screen = std::dynamic_pointer_cast<Tavio::BaseWindow>(window);
            if (screen && screen->isVisible() && screen->viewController())
                out.push_back(screen->viewController()->className());
        }
        return out;
    }

    Tavio::CFRef<CFBundleRef> bundle;
    Tavio::SentrelTavioUIFactory screens{{"ScreenA", "ScreenB", "ScreenC", "ScreenD", "Broken"}};
    std::shared_ptr<RecordingMainView> main;
    std::shared_ptr<NSWindow> host;
    SharedViewManager* shared = nullptr;
};

} // namespace tavio_test
