#include "Sentrel/UIControllers/SentrelViewController.h"

#include <pthread.h>

#include <clocale>
#include <cstdio>
#include <mutex>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/TrayStates.h"
#include "Sentrel/SentrelPlugin/LogUtils.h"
#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

namespace {

const VELMAR_COMMON::Logger& Log()
{
    static const VELMAR_COMMON::Logger s_log("SentrelPlugin.SentrelViewController");
    return s_log;
}

std::wstring W(const std::string& text)
{
    return VELMAR_COMMON::Logging::Widen(text);
}

NSAttributedString Joined(const NSAttributedString& first, const NSAttributedString& second)
{
    NSAttributedString out = first;
    out.append(u"\n", NSTextAttributes());
    for (const NSAttributedRun& run : second.runs()) {
        out.append(second.characters().substr(run.range.location, run.range.length), run.attributes);
    }
    return out;
}

// The component's layout: status image and one-line field on top, the two
// log tabs, then the buttons and the progress indicator.
bool BuildSentrelView(NSObject& owner)
{
    auto* controller = dynamic_cast<SentrelViewController*>(&owner);
    if (controller == nullptr) {
        return false;
    }
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 420, 330));
    auto image = std::make_shared<NSImageView>(NSMakeRect(14, 282, 36, 36));
    auto field = std::make_shared<NSTextField>(NSMakeRect(58, 290, 348, 20));
    field->setEditable(false);
    field->setBordered(false);
    auto tabs = std::make_shared<NSTabView>(NSMakeRect(10, 50, 400, 226));
    auto messages = std::make_shared<NSTextView>(NSMakeRect(0, 0, 380, 190));
    messages->setEditable(false);
    auto health = std::make_shared<NSTextView>(NSMakeRect(0, 0, 380, 190));
    health->setEditable(false);
    auto tab0 = std::make_shared<NSTabViewItem>(messages.get());
    tab0->setView(messages);
    auto tab1 = std::make_shared<NSTabViewItem>(health.get());
    tab1->setView(health);
    tabs->addTabViewItem(tab0);
    tabs->addTabViewItem(tab1);
    auto login = std::make_shared<NSButton>(NSMakeRect(224, 12, 90, 28));
    login->setAction([controller](NSControl&) { controller->loginOutButton(nullptr); });
    auto retry = std::make_shared<NSButton>(NSMakeRect(320, 12, 90, 28));
    retry->setAction([controller](NSControl&) { controller->retryButton(nullptr); });
    auto progress = std::make_shared<NSProgressIndicator>(NSMakeRect(14, 16, 16, 16));
    progress->setStyle(NSProgressIndicatorStyleSpinning);
    progress->setHidden(true);
    for (const std::shared_ptr<NSView>& v :
         std::vector<std::shared_ptr<NSView>>{image, field, tabs, login, retry, progress}) {
        view->addSubview(v);
    }
    controller->setStatusImageView(image);
    controller->setHeaderMsgField(field);
    controller->setLogsTabView(tabs);
    controller->setZarnMsgView(messages);
    controller->setHealthLogView(health);
    controller->setLoginButton(login);
    controller->setRetryButton(retry);
    controller->setProgressIndicator(progress);
    controller->setView(view);
    controller->awakeFromNib();
    return true;
}

bool BuildPreferenceView(NSObject& owner)
{
    auto* controller = dynamic_cast<SentrelPreference*>(&owner);
    if (controller == nullptr) {
        return false;
    }
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 460, 120));
    view->setToolTip(KNLocalizedString("Sentrel"));
    auto box = std::make_shared<NSButton>(NSMakeRect(20, 70, 420, 22));
    box->setButtonType(NSButtonTypeSwitch);
    box->setAction([controller](NSControl&) { controller->saveCredSelected(nullptr); });
    view->addSubview(box);
    controller->setSaveCredButton_(box);
    controller->setView(view);
    controller->awakeFromNib();
    return true;
}

void RegisterNibs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSRegisterNib(SentrelViewController::kNibName, BuildSentrelView);
        QSRegisterNib(SentrelPreference::kNibName, BuildPreferenceView);
    });
}

} // namespace

SentrelPreference::SentrelPreference(const std::string& nibName, CFBundleRef bundle)
    : NSViewController(nibName, bundle), sd_(QSServiceDelegate::getServiceDelegate())
{
    RegisterNibs();
}

void SentrelPreference::awakeFromNib()
{
    if (const auto box = saveCredButton_()) {
        box->setTitle(KNLocalizedString("SavePassword"));
    }
}

void SentrelPreference::loadView()
{
    NSViewController::loadView();
    int32_t option = 0;
    const auto box = saveCredButton_();
    if (box && KnGetSaveCredOption(&option)) {
        box->setState(option != 0 ? NSControlStateValueOn : NSControlStateValueOff);
    }
}

void SentrelPreference::saveCredSelected(NSObject*)
{
    const auto box = saveCredButton_();
    const long state = box ? box->state() : 0;
    char line[64];
    std::snprintf(line, sizeof line, "Cred Option status %ld", state);
    SentrelPlugin::SystemLog(6, line);
    KnSetSaveCredOption(static_cast<int32_t>(state));
}

SentrelViewController::SentrelViewController(const std::string& nibName, CFBundleRef bundle,
                                             const std::shared_ptr<NSWindow>& window)
    : ComponentBaseViewController(nibName, bundle), mainWindowApp_(window)
{
    Create();
}

SentrelViewController::SentrelViewController(const std::string& nibName, CFBundleRef bundle)
    : ComponentBaseViewController(nibName, bundle)
{
    Create();
}

SentrelViewController::~SentrelViewController() = default;

void SentrelViewController::Create()
{
    RegisterNibs();
    std::setlocale(LC_CTYPE, "UTF-8");
    if (VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode() ==
        VELMAR_COMMON::APPLICATION_MODE_AGENT_AND_VPN) {
        initializeAgentLogger();
    } else {
        SentrelPlugin::InitializeLogger();
    }
    setFooterViewHeight(kFooterHeight);
    QS_LOG_INFO(Log(), L"SentrelPluginUI: UI intializing!!!");
    sentrelPreference_ = std::make_shared<SentrelPreference>(SentrelPreference::kNibName, nibBundle());
    QS_LOG_INFO(Log(), L"SentrelPluginUI: UI intialized!!!");
}

void SentrelViewController::initializeAgentLogger()
{
    static const char* const kAppender = "MAC_SENTREL_PLUGIN_LOG_SIZE";
    const std::string path = SentrelPlugin::BundleLogConfigFilePath();
    if (!SentrelPlugin::LogUtils::initializeLog4cxxWithConfigFile(path, kAppender)) {
        SentrelPlugin::SystemLog(
            3, std::string("Error: Failed initialize log4cxx for Tavio bundle with appender "
                           "name ") +
                   kAppender);
    }
    char thread[64];
    std::snprintf(thread, sizeof thread, "Th %p", reinterpret_cast<void*>(pthread_self()));
    VELMAR_COMMON::Logging::PushContext(thread);
    QS_LOG_INFO(Log(), L"InitializeLogger: MacSentrelTavioUI");
}

void SentrelViewController::awakeFromNib()
{
    if (const auto b = loginButton()) {
        b->setTitle(KNLocalizedString("Login"));
    }
    if (const auto b = retryButton()) {
        b->setTitle(KNLocalizedString("Retry"));
    }
    setOneMessageField(KNLocalizedString("auth_server_not_available"));
    if (const auto tabs = logsTabView()) {
        const auto& items = tabs->tabViewItems();
        if (items.size() > 0) {
            items[0]->setLabel(KNLocalizedString("remediation_messages_title"));
        }
        if (items.size() > 1) {
            items[1]->setLabel(KNLocalizedString("health_logs_title"));
        }
    }
}

bool SentrelViewController::setMenuExtraTray(const std::shared_ptr<NSStatusItem>& statusItem)
{
    statusMenuItem_ = statusItem;
    menu_ = statusItem ? statusItem->menu() : nullptr;
    return true;
}

bool SentrelViewController::startActivity(const std::shared_ptr<QSServiceDelegate>& bus)
{
    QSServiceDelegate::setServiceDelegate(bus);
    sentrelPlugin_ = CreateSentrelPluginUI();
    if (sentrelPlugin_) {
        sentrelPlugin_->setControllerObject(this);
    }
    setStatusImage(QsTrayStateUnknown);
    return true;
}

bool SentrelViewController::stopActivity()
{
    if (sentrelPlugin_) {
        sentrelPlugin_->StopPluginUI();
        sentrelPlugin_.reset();
    }
    return true;
}

std::shared_ptr<NSViewController> SentrelViewController::getPreferenceViewController()
{
    if (!sentrelPreference_ || !sentrelPreference_->view()) {
        QS_LOG_ERROR(Log(), L"SentrelViewController: Failed to  get preference view!!!");
    }
    return sentrelPreference_;
}

std::string SentrelViewController::StatusImageName(int32_t trayState)
{
    switch (trayState) {
    case QsTrayStateError:
    case QsTrayStateNotHealthy:
        return "velmar-quarantine-small.png";
    case QsTrayStateHealthy:
        return "velmar-healthy-small.png";
    case QsTrayStateSpin:
        return "tray-ajax-loader.gif";
    default:
        return "velmar-unknown-small.png";
    }
}

std::string SentrelViewController::MenuBarImageName(int32_t trayState)
{
    switch (trayState) {
    case QsTrayStateError:
    case QsTrayStateNotHealthy:
        return "velmar-quarantine-menubar.png";
    case QsTrayStateHealthy:
        return "velmar-healthy-menubar.png";
    case QsTrayStateSpin:
        return std::string();
    default:
        return "velmar-unknown-menubar.png";
    }
}

void SentrelViewController::updateLegacyStatusItemImage(int32_t trayState)
{
    const std::string name = MenuBarImageName(trayState);
    if (!name.empty() && statusMenuItem_) {
        statusMenuItem_->setImage(getImageFromBundle(name));
    }
}

KNItem SentrelViewController::MessageHandler(const char*, const KNOCMessage&, bool)
{
    return KNItem();
}

void SentrelViewController::setStatusImage(int32_t trayState)
{
    QS_LOG_INFO(Log(), L"setStatusImage: Sentrel state changed - "
                           << W(TrayStates::QsTrayState_ToString(trayState)));
    KNOCMessage message("MSG_UPDATE_SENTREL_STATUS_ITEM");
    message.setNumberItem(trayState, "MSG_UPDATE_SENTREL_STATUS_ITEM");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("AppDelegate", message, nullptr);
    setUIStatusImage(StatusImageName(trayState));
}

void SentrelViewController::setUIStatusImage(const std::string& fileName)
{
    if (const auto v = statusImageView()) {
        v->setImage(getImageFromBundle(fileName));
    }
}

void SentrelViewController::setOneMessageField(const std::string& text)
{
    if (const auto f = headerMsgField()) {
        f->setStringValue(text);
    }
}

void SentrelViewController::showMsgAtTextView(const NSAttributedString& text)
{
    if (const auto v = zarnMsgView()) {
        v->setAttributedString(text);
    }
}

void SentrelViewController::appendMessageBefore(const NSAttributedString& text)
{
    if (const auto v = zarnMsgView()) {
        v->setAttributedString(Joined(text, v->textStorage()));
    }
}

void SentrelViewController::showHealthLogAtTextView(const NSAttributedString& text)
{
    if (const auto v = healthLogView()) {
        v->setAttributedString(text);
    }
}

void SentrelViewController::appendHealthLogAfter(const NSAttributedString& text)
{
    if (const auto v = healthLogView()) {
        v->setAttributedString(Joined(v->textStorage(), text));
    }
}

void SentrelViewController::setLoginButtonStatus(const std::string& title)
{
    if (const auto b = loginButton()) {
        b->setTitle(title);
    }
    if (loginOutMenuItem_) {
        loginOutMenuItem_->setTitle(title);
    }
}

void SentrelViewController::enableLoginButton(bool enable)
{
    if (const auto b = loginButton()) {
        b->setEnabled(enable);
    }
    if (loginOutMenuItem_) {
        loginOutMenuItem_->setEnabled(enable);
    }
}

void SentrelViewController::enableRetryButton(bool enable)
{
    if (const auto b = retryButton()) {
        b->setEnabled(enable);
    }
    if (retryMenuItem_) {
        retryMenuItem_->setEnabled(enable);
    }
}

void SentrelViewController::hideLoginOutButton(bool hide)
{
    const auto b = loginButton();
    if (loginOutMenuItem_) {
        loginOutMenuItem_->setEnabled(!hide && b && b->isEnabled());
    }
    if (b) {
        b->setHidden(hide);
    }
}

void SentrelViewController::hideRetryButton(bool hide)
{
    const auto b = retryButton();
    if (retryMenuItem_) {
        retryMenuItem_->setEnabled(!hide && b && b->isEnabled());
    }
    if (b) {
        b->setHidden(hide);
    }
}

void SentrelViewController::showHideLoginButton(bool hide)
{
    if (const auto b = loginButton()) {
        b->setHidden(hide);
    }
}

void SentrelViewController::startStopProgressIndicator(bool start)
{
    const auto p = progressIndicator();
    if (!p) {
        return;
    }
    if (start) {
        p->setHidden(false);
        p->startAnimation(this);
    } else {
        p->stopAnimation(this);
        p->setHidden(true);
    }
}

void SentrelViewController::restartSentrelSessions()
{
    QS_LOG_INFO(Log(), L"restartSentrelSessions: Restarting Sentrel Sessions.");
    const auto b = retryButton();
    if (b && b->isEnabled()) {
        showMsgAtTextView(NSAttributedString());
        if (sentrelPlugin_) {
            sentrelPlugin_->resetAllInterfaces();
        }
        return;
    }
    QS_LOG_INFO(Log(),
                L"restartSentrelSessions: Not restarting Sentrel Sessions as retry button is not enabled.");
}

void SentrelViewController::retryButton(NSObject*)
{
    QS_LOG_INFO(Log(), L"Retry Button is clicked!!!");
    restartSentrelSessions();
}

void SentrelViewController::loginOutButton(NSObject*)
{
    QS_LOG_INFO(Log(), L"loginOut Button is clicked!!!");
    if (sentrelPlugin_) {
        sentrelPlugin_->loginOutInterfaces();
    }
}

std::shared_ptr<NSMenuItem>
SentrelViewController::AddMenuItem(const std::string& key, void (SentrelViewController::*action)(NSObject*))
{
    auto item = std::make_shared<NSMenuItem>(
        KNLocalizedString(key), [this, action](NSMenuItem&) { (this->*action)(nullptr); }, "");
    item->setEnabled(false);
    if (menu_) {
        menu_->addItem(item);
    }
    return item;
}

void SentrelViewController::addLoginOutMenuItem()
{
    loginOutMenuItem_ = AddMenuItem("Login", &SentrelViewController::loginOutButton);
}

void SentrelViewController::addRetryMenuItem()
{
    retryMenuItem_ = AddMenuItem("Retry", &SentrelViewController::retryButton);
}
