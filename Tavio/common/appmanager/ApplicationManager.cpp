// Start-up, the shared instance, windows, navigation, messages, dialogs, the
// connection-log entry point, input actions and the interface refresh.
#include "Tavio/common/appmanager/ApplicationManager.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/KNDownloadConfig.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/LogonBannerSetting.h"
#include "common/SystemUtils/Clock.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

std::mutex s_sharedLock;
bool s_sharedSpent = false;
// Never destroyed at exit: work queued on the global queues (the services'
// loading) may still run on it while the process ends.
std::unique_ptr<ApplicationManager>& Shared()
{
    static auto* shared = new std::unique_ptr<ApplicationManager>();
    return *shared;
}

} // namespace

void ApplicationManager::load(const std::function<void()>& enableLogger)
{
    unsigned int seed = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1) {
        TAVIO_LOG(kTavioLogWarning, "No random bytes for the generator seed. Seeding from the clock");
        seed = static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                         static_cast<unsigned long>(std::time(nullptr)));
    }
    srandom(seed);
    if (enableLogger)
        enableLogger();
}

ApplicationManager* ApplicationManager::sharedManagerOf(const std::string& className, const Maker& make)
{
    std::lock_guard<std::mutex> lock(s_sharedLock);
    if (!s_sharedSpent) {
        s_sharedSpent = true;
        if (className != "ApplicationManager" && make) {
            Shared() = make();
            if (Shared())
                Shared()->initialize();
        }
    }
    return Shared().get();
}

ApplicationManager* ApplicationManager::sharedManager()
{
    return sharedManagerOf("ApplicationManager", nullptr);
}

void ApplicationManager::resetSharedManager()
{
    std::unique_ptr<ApplicationManager> old;
    {
        std::lock_guard<std::mutex> lock(s_sharedLock);
        old = std::move(Shared());
        s_sharedSpent = false;
    }
}

ApplicationManager::ApplicationManager(TavioProfileManager* store) : m_store(store) {}

ApplicationManager::~ApplicationManager()
{
    if (const auto vpn = std::dynamic_pointer_cast<VPNService>(service(kVPNServiceName))) {
        if (vpn->delegate() == static_cast<TavioObject*>(this)) {
            vpn->setLogonBannerFace(nullptr);
            vpn->setSentrelMessageFace(nullptr);
        }
    }
}

TavioProfileManager& ApplicationManager::store() const
{
    return m_store ? *m_store : TavioProfileManager::sharedManager();
}

std::shared_ptr<ApplicationStateInfo> ApplicationManager::createApplicationState()
{
    return std::make_shared<ApplicationStateInfo>(m_store, [this] { return initializationState(); });
}

UINavigatorPtr ApplicationManager::createUINavigator()
{
    return nullptr;
}

void ApplicationManager::attachServiceFaces()
{
    const auto vpn = std::dynamic_pointer_cast<VPNService>(service(kVPNServiceName));
    if (!vpn)
        return;
    if (!m_external)
        m_external = ExternalEventManager::create(m_senderCheck);
    vpn->setLogonBannerFace(&m_bannerFace);
    vpn->setSentrelMessageFace(m_external.get());
    vpn->setConfigDownloadFactory(GatewayConfigDownloadFactory());
}

void ApplicationManager::initialize()
{
    TAVIO_LOG(kTavioLogEvent, "Initialize Application Manager");
    TAVIO_LOG(kTavioLogEvent, "OEM Information: short - %s full - %s",
              AppConfigurationInfo::GetOEMShortName().c_str(),
              AppConfigurationInfo::GetOEMFullName().c_str());
    Service::setManagerLink(this);
    Service::loadServicesWithDelegate(this);
    attachServiceFaces();
    setInitializationState(1);
    m_appState = createApplicationState();
    m_uiNavigator = createUINavigator();
    if (!m_uiNavigator) {
        TAVIO_LOG(kTavioLogError, "Failed to create UINavigator");
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [this] { logEntry(13); });
    dispatch_async(dispatch_get_main_queue(), [this] {
        setInitializationState(0);
        pushViewController("SplashViewController", nullptr, "");
    });
    dispatch_async(dispatch_get_main_queue(), [this] { showApplicationWindow(); });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] { loadServices(); });
}

void ApplicationManager::loadServices()
{
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    clock.Sleep(std::chrono::seconds(1));
    setInitializationState(2);
    dispatch_async(dispatch_get_main_queue(), [this] {
        pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
        updateApplicationUI();
    });
    clock.Sleep(std::chrono::seconds(1));
    dispatch_async(dispatch_get_main_queue(), [this] {
        setInitializationState(3);
        updateApplicationUI();
    });
    clock.Sleep(std::chrono::seconds(1));
    dispatch_async(dispatch_get_main_queue(), [this] { handleServicesDidLoad(); });
    clock.Sleep(std::chrono::seconds(1));
}

void ApplicationManager::handleServicesDidLoad()
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Service loaded successfully");
    Message launched = Message::messageWithType("ApplicationDidLaunch");
    Service::sendMsgToAllServices(launched);

    const CFRef<CFDictionaryRef> defaults = ReadDictionaryFile(UserDefaults().Path(), "user defaults");
    if (defaults && SwitchValue(static_cast<CFTypeRef>(
                        CFDictionaryGetValue(defaults.get(), CFSTR("PerformAutoUpdateOnNextStart"))))) {
        TAVIO_LOG(kTavioLogEvent,
                  "Software update is ready for installation. Not starting network detection");
        return;
    }
    const TavioProfilePtr profile = store().defaultProfile();
    if (profile && profile->isInititalized()) {
        startNetworkDetectionForController(profile->defaultController());
        const AuthProfilePtr auth = profile->defaultAuthProfile();
        if (!auth || auth->name().empty()) {
            auto input = std::make_shared<UIInput>();
            input->profile = profile;
            presentViewController("IKEAuthenticationListViewController", input, kCATransitionFromTop,
                                  nullptr);
        } else {
            Message prepare = Message::messageWithType("VPNPrepareForConnect");
            const CFRef<CFStringRef> name = StringOf(profile->name().value_or(""));
            if (name)
                prepare.setItem(name.get(), CFSTR("TavioProfileNameParameter"));
            sendToService(kVPNServiceName, prepare);
        }
    }
    checkAndHandleApplicationFirstLaunch();
}

void ApplicationManager::sendToService(const std::string& name, Message& message)
{
    if (const auto target = service(name))
        target->sendMsg(message);
    else
        TAVIO_LOG(kTavioLogWarning, "No service %s for message %s", name.c_str(),
                  message.description().c_str());
}

void ApplicationManager::logEntry(int code)
{
    const CFRef<CFDictionaryRef> entry = KNError::getMessageInfoDictionaryForStatus(code);
    if (entry)
        addConnectionLog(entry.get());
}

void ApplicationManager::showApplicationWindow()
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Showing main window");
    if (m_uiNavigator)
        m_uiNavigator->showMainWindow();
    updateApplicationUI();
}

void ApplicationManager::hideApplicationWindow()
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Hide main window");
    if (m_uiNavigator)
        m_uiNavigator->hideMainWindow();
}

bool ApplicationManager::isApplicationForeground()
{
    return m_uiNavigator && m_uiNavigator->isApplicationForeground();
}

void ApplicationManager::pushViewController(const std::string& className, UIInputPtr input,
                                            const std::string& transition)
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Push UIController - %s. Animation - %s Attributes - %s",
              className.c_str(), transition.c_str(), input ? input->description().c_str() : "");
    if (!m_uiNavigator)
        return;
    UIControllerPtr controller = UIFactory::sharedFactory().viewcontrollerOfType(className);
    m_uiNavigator->pushViewController(std::move(controller), std::move(input), transition);
}

void ApplicationManager::popViewController(UIInputPtr input, const std::string& transition)
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Pop UIController. Animation - %s Attributes - %s",
              transition.c_str(), input ? input->description().c_str() : "");
    if (m_uiNavigator)
        m_uiNavigator->popViewController(std::move(input), transition);
}

void ApplicationManager::presentViewController(const std::string& className, UIInputPtr input,
                                               const std::string& transition, DismissCallback callback)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Application Event: Presenting UIController - %s. Animation - %s Attributes - %s",
              className.c_str(), transition.c_str(), input ? input->description().c_str() : "");
    if (!m_uiNavigator)
        return;
    UIControllerPtr controller = UIFactory::sharedFactory().viewcontrollerOfType(className);
    m_uiNavigator->presentViewController(std::move(controller), std::move(input), transition,
                                         std::move(callback));
}

void ApplicationManager::dismissViewControllerWithAnimation(const std::string& transition)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Application Event: Dismiss currently presenting view controller. Animation - %s",
              transition.c_str());
    if (m_uiNavigator)
        m_uiNavigator->dismissViewControllerWithAnimation(transition);
}

void ApplicationManager::refreshWhenTopNeedsIt()
{
    if (!m_uiNavigator)
        return;
    const auto top = std::dynamic_pointer_cast<UIController>(m_uiNavigator->topViewController());
    if (top && top->viewNeedContiniousRefresh())
        updateApplicationUI();
}

void ApplicationManager::addConnectionLog(CFDictionaryRef entry)
{
    TAVIO_LOG(kTavioLogTrace, "== Connection Log Event: Log - %s", DescribeDictionary(entry).c_str());
    if (!m_uiNavigator)
        return;
    m_uiNavigator->addConnectionLog(entry);
    refreshWhenTopNeedsIt();
}

void ApplicationManager::showMessageWithType(uint64_t type, const std::string& title, CFDictionaryRef message)
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Show Message - %s", DescribeDictionary(message).c_str());
    if (m_uiNavigator)
        m_uiNavigator->showMessageWithType(type, title, message);
}

void ApplicationManager::hideMessage()
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Hide Message");
    if (m_uiNavigator)
        m_uiNavigator->hideMessage();
}

void ApplicationManager::showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                                             DialogCallback callback)
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Show Dialog Title - %s Message - %s", title.c_str(),
              DescribeDictionary(message).c_str());
    if (m_uiNavigator)
        m_uiNavigator->showDialogWithTitle(title, message, std::move(callback));
}

void ApplicationManager::closeDialog()
{
    TAVIO_LOG(kTavioLogEvent, "== Application Event: Close Dialog");
    if (m_uiNavigator)
        m_uiNavigator->closeDialog();
}

void ApplicationManager::handleInputAction(uint64_t actions)
{
    TAVIO_LOG(kTavioLogTrace, "== Custom Event: Input Actions  - %llu",
              static_cast<unsigned long long>(actions));
    if (actions == 0)
        return;
    if (actions & kInputActionShowLogin) {
        actions &= ~kInputActionShowLogin;
        pushViewController("LoginViewController", nullptr, kCATransitionFromRight);
    } else if (actions & kInputActionShowConnection) {
        actions &= ~kInputActionShowConnection;
        pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
    } else if (actions & kInputActionShowSettings) {
        actions &= ~kInputActionShowSettings;
        presentViewController("SettingViewController", nullptr, kCATransitionFromTop, nullptr);
    }
    if (actions != 0 && m_uiNavigator) {
        // Every caller is on the main queue.
        UINavigatorPtr navigator = m_uiNavigator;
        dispatch_async(dispatch_get_main_queue(),
                       [navigator, actions] { navigator->handleInputAction(actions); });
    }
}

void ApplicationManager::updateApplicationUI()
{
    if (!m_uiNavigator)
        return;
    try {
        m_uiNavigator->updateUI();
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Failed to update UI. Exception caught - %s", e.what());
    } catch (...) {
        TAVIO_LOG(kTavioLogError, "Failed to update UI. Exception caught - %s", "unknown exception");
    }
}

bool ApplicationManager::openURL(const std::string& url)
{
    return m_urlOpener ? m_urlOpener(url) : OpenURLWithWorkspace(url);
}

bool ApplicationManager::BannerFace::canDisplayLogonBanner()
{
    if (m_owner.m_skipBannerCheck.exchange(false)) {
        TAVIO_LOG(kTavioLogEvent, "Logon banner was just answered. Not asking again for this connection");
        return false;
    }
    return LogonBannerSetting::canDisplayLogonBanner();
}

} // namespace Tavio
