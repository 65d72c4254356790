// The sheet that shows the gateway's logon banner (HTML) before a connection
// and dismisses itself with 28 when the user agrees, 44 when not. Its web
// view performs only the banner's own load and anchors inside it; a web
// address opens in the default browser and anything else is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseViewController.h"
#include "platform/AppKit/WebView.h"

namespace Tavio {

class LogonBannerViewController : public BaseViewController, public WebPolicyDelegate {
public:
    static constexpr const char* kNibName = "LogonBannerViewController";

    LogonBannerViewController();
    std::string className() const override { return "LogonBannerViewController"; }
    static void registerNib();

    // Loads the input profile's banner text with its default controller's
    // address as base; nothing without a profile.
    void updateView(ApplicationStateInfo* state) override;
    void showBannerWithMessage(const std::string& html, const std::string& baseURL);
    void userDidAgree(NSObject* sender);
    void userDidDisagree(NSObject* sender);

    void webViewDecidePolicyForNavigationAction(WebView& view, const WebNavigationAction& action,
                                                std::shared_ptr<WebPolicyDecisionListener> listener) override;

    std::shared_ptr<WebView> webview;

    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_bannerAddress;
};

} // namespace Tavio
