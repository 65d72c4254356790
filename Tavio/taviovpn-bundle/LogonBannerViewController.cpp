#include "Tavio/taviovpn-bundle/LogonBannerViewController.h"

#include <mutex>

#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/BannerNavigationRule.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"

namespace Tavio {

namespace {

constexpr long long kAgreed = 28;
constexpr long long kDisagreed = 44;

bool BuildBannerNib(NSObject& owner)
{
    auto* screen = dynamic_cast<LogonBannerViewController*>(&owner);
    if (screen == nullptr)
        return false;
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 520, 380));
    auto web = std::make_shared<WebView>(NSMakeRect(20, 60, 480, 300));
    auto agree = std::make_shared<NSButton>(NSMakeRect(410, 14, 90, 32));
    auto disagree = std::make_shared<NSButton>(NSMakeRect(310, 14, 90, 32));
    agree->setTitle("Agree");
    disagree->setTitle("Disagree");
    view->addSubview(web);
    view->addSubview(agree);
    view->addSubview(disagree);
    QSNibBinding nib(LogonBannerViewController::kNibName, owner);
    nib.outlet("webview", web)
        .action(agree, "userDidAgree:")
        .action(disagree, "userDidDisagree:")
        .delegate(web, &WebView::setPolicyDelegate, "web policy delegate");
    screen->setView(view);
    return nib.ok();
}

} // namespace

void LogonBannerViewController::registerNib()
{
    QSRegisterNib(kNibName, BuildBannerNib);
}

LogonBannerViewController::LogonBannerViewController() : BaseViewController(kNibName)
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
    DeclareOutlet("webview", webview);
    DeclareAction("userDidAgree:", [this](NSObject* sender) { userDidAgree(sender); });
    DeclareAction("userDidDisagree:", [this](NSObject* sender) { userDidDisagree(sender); });
}

void LogonBannerViewController::updateView(ApplicationStateInfo*)
{
    const UIInputPtr& input = inputAttributes();
    const TavioProfilePtr profile = input ? input->profile : nullptr;
    if (!profile)
        return;
    std::string text;
    const CFRef<CFTypeRef> banner = profile->getAttributeForKey("tavio_banner_message");
    if (banner && CFGetTypeID(banner.get()) == CFStringGetTypeID())
        text = Utf8Of(static_cast<CFStringRef>(banner.get()));
    const ControllerPtr controller = profile->defaultController();
    showBannerWithMessage(text, controller ? controller->external_ip() : std::string());
}

void LogonBannerViewController::showBannerWithMessage(const std::string& html, const std::string& baseURL)
{
    TAVIO_LOG(kTavioLogTrace, "Showing logon banner. Base url - %s Message - %s", baseURL.c_str(),
              html.c_str());
    if (!webview)
        return;
    // The banner's own load is not put to the rule.
    webview->setPolicyDelegate(nullptr);
    webview->loadHTMLString(html, baseURL);
    m_bannerAddress = webview->mainFrameURL();
    webview->setPolicyDelegate(this);
}

void LogonBannerViewController::userDidAgree(NSObject*)
{
    TAVIO_LOG(kTavioLogEvent, "User accepted logon banner message");
    dismissViewWithResult(NumberOf(kAgreed).get());
}

void LogonBannerViewController::userDidDisagree(NSObject*)
{
    TAVIO_LOG(kTavioLogEvent, "User disagreed logon banner message");
    dismissViewWithResult(NumberOf(kDisagreed).get());
}

void LogonBannerViewController::webViewDecidePolicyForNavigationAction(
    WebView&, const WebNavigationAction& action, std::shared_ptr<WebPolicyDecisionListener> listener)
{
    if (listener)
        DecideBannerNavigation(action, *listener, m_bannerAddress);
}

void LogonBannerViewController::describe(std::vector<std::string>& lines, int depth) const
{
    NSViewController::describe(lines, depth);
    AddStateLine(lines, depth + 1, "banner address \"" + m_bannerAddress + "\"");
}

} // namespace Tavio
