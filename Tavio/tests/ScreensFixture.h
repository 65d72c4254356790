// The client's real screens over the application manager of the manager
// tests, installed as the shared manager: a factory that makes the screens
// and loads their nibs (a recorded name for every other class), and a
// navigator that records each call, shows screens in windows, refreshes them
// and hands dialogs to the real dialog, which a scripted responder answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseWindow.h"
#include "Tavio/taviovpn-bundle/DialogViewController.h"
#include "Tavio/taviovpn-bundle/IKEAuthenticationListViewController.h"
#include "Tavio/taviovpn-bundle/LoginViewController.h"
#include "Tavio/taviovpn-bundle/LogonBannerViewController.h"
#include "Tavio/taviovpn-bundle/PreferencesViewController.h"
#include "Tavio/taviovpn-bundle/WebAuthenticationListViewController.h"
#include "Tavio/taviovpn-bundle/XAuthViewController.h"
#include "Tavio/tests/AppManagerFixture.h"
#include "common/HttpClientWrapper/HttpCookieShare.h"
#include "testsupport/ScriptedAlertResponder.h"

namespace tavio_test {

class ScreenFactory : public qs_tavio::RecordingUIFactory {
public:
    using Make = std::function<std::shared_ptr<Tavio::BaseViewController>()>;
    std::map<std::string, Make> screens = {
        {"XAuthViewController", [] { return std::make_shared<Tavio::XAuthViewController>(); }},
        {"PreferencesViewController", [] { return std::make_shared<Tavio::PreferencesViewController>(); }},
        {"LogonBannerViewController", [] { return std::make_shared<Tavio::LogonBannerViewController>(); }},
        {"LoginViewController", [] { return std::make_shared<Tavio::LoginViewController>(); }},
        {"WebAuthenticationListViewController",
         [] { return std::make_shared<Tavio::WebAuthenticationListViewController>(); }},
        {"IKEAuthenticationListViewController",
         [] { return std::make_shared<Tavio::IKEAuthenticationListViewController>(); }},
    };

    Tavio::UIControllerPtr viewcontrollerOfType(const std::string& className) override
    {
        const auto it = screens.find(className);
        if (it == screens.end())
            return RecordingUIFactory::viewcontrollerOfType(className);
        auto screen = it->second();
        return screen->contentView() ? screen : nullptr;
    }
};

class ShowingNavigator : public qs_tavio::RecordingNavigator {
public:
    struct Shown {
        std::shared_ptr<Tavio::BaseViewController> screen;
        std::shared_ptr<Tavio::BaseWindow> window;
    };
    std::vector<Shown> pushed;
    std::vector<Shown> presented; // the sheets still shown, oldest first

    void pushViewController(Tavio::UIControllerPtr controller, Tavio::UIInputPtr input,
                            const std::string& transition) override
    {
        RecordingNavigator::pushViewController(controller, input, transition);
        if (auto screen = Show(controller, input, nullptr))
            pushed.push_back(*screen);
    }
    void presentViewController(Tavio::UIControllerPtr controller, Tavio::UIInputPtr input,
                               const std::string& transition, Tavio::DismissCallback callback) override
    {
        RecordingNavigator::presentViewController(controller, input, transition, callback);
        if (auto screen = Show(controller, input, callback))
            presented.push_back(*screen);
    }
    void dismissViewControllerWithAnimation(const std::string& transition) override
    {
        RecordingNavigator::dismissViewControllerWithAnimation(transition);
        if (!presented.empty())
            presented.erase(presented.begin());
    }
    void updateUI() override
    {
        RecordingNavigator::updateUI();
        for (const auto* list : {&presented, &pushed})
            for (const Shown& shown : *list)
                shown.screen->updateView(Tavio::BaseViewController::appState());
    }
    void showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                             Tavio::DialogCallback callback) override
    {
        RecordingNavigator::showDialogWithTitle(title, message, callback);
        Tavio::DialogViewController::sharedDialog().showDialogWithTitle(title, message, callback);
    }

    // The latest shown screen of the class; null when none.
    template <typename T> std::shared_ptr<T> Latest() const
    {
        for (const auto* list : {&presented, &pushed})
            for (auto it = list->rbegin(); it != list->rend(); ++it)
                if (auto screen = std::dynamic_pointer_cast<T>(it->screen))
                    return screen;
        return nullptr;
    }

private:
    static std::unique_ptr<Shown> Show(const Tavio::UIControllerPtr& controller,
                                       const Tavio::UIInputPtr& input, Tavio::DismissCallback callback)
    {
        auto screen = std::dynamic_pointer_cast<Tavio::BaseViewController>(controller);
        if (!screen)
            return nullptr;
        auto window = Tavio::BaseWindow::windowWithDefaultStyleAndViewController(screen);
        screen->setInputAttributes(input);
        screen->setCallback(std::move(callback));
        screen->updateView(Tavio::BaseViewController::appState());
        return std::unique_ptr<Shown>(new Shown{screen, window});
    }
};

// The manager of the tests as the process's shared manager.
class SharedTestManager : public TestManager {
public:
    using TestManager::TestManager;
    static SharedTestManager* Install(const std::function<std::unique_ptr<SharedTestManager>()>& make)
    {
        return static_cast<SharedTestManager*>(sharedManagerOf(
            "SharedTestManager", [&make]() -> std::unique_ptr<ApplicationManager> { return make(); }));
    }
};

class ScreensTest : public AppManagerTest {
protected:
    void SetUp() override
    {
        AppManagerTest::SetUp();
        navigator = screensNavigator;
        Tavio::UIFactory::setSharedFactory(&screenFactory);
        Tavio::ApplicationManager::resetSharedManager();
        shared = SharedTestManager::Install([this] {
            auto made = std::make_unique<SharedTestManager>(store.get());
            made->setExternalSenderCheck(senderCheck);
            made->setLogCollection(&logs);
            made->setURLOpener([this](const std::string& url) {
                opened.push_back(url);
                return openSucceeds;
            });
            return made;
        });
        ASSERT_NE(shared, nullptr);
        Run();
        navigator->log.Clear();
        ServiceMessages().Clear();
    }
    void TearDown() override
    {
        screensNavigator->pushed.clear();
        screensNavigator->presented.clear();
        QSGlobalQueuesReset();
        QSMainLoopReset();
        Tavio::ApplicationManager::resetSharedManager();
        VELMAR_COMMON::CHttpCookieShare::Clear();
        AppManagerTest::TearDown();
    }

    std::shared_ptr<ShowingNavigator> screensNavigator = std::make_shared<ShowingNavigator>();
    ScreenFactory screenFactory;
    SharedTestManager* shared = nullptr;
};

} // namespace tavio_test
