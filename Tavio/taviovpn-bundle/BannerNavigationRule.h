// What the logon banner's web view does with a navigation: it performs only
// the banner's own load and anchors inside it; a web address (http or https
// with a host) opens in the default browser; anything else (javascript:,
// file:, data:, an address without a host, text with blanks or control
// characters) is refused.
#pragma once

#include <string>

#include "platform/AppKit/WebView.h"

namespace Tavio {

enum class BannerNavigation { Perform, OpenInBrowser, Refuse };

// bannerAddress: the address the banner was loaded with ("about:blank" when
// it had no base address).
BannerNavigation BannerNavigationFor(const std::string& url, const std::string& bannerAddress);

// Answers the banner view's navigation by the rule: the listener uses what
// the banner performs and ignores the rest; a web address goes to the
// workspace to open. Each outcome is logged with the address. Returns the
// rule's outcome.
BannerNavigation DecideBannerNavigation(const WebNavigationAction& action,
                                        WebPolicyDecisionListener& listener,
                                        const std::string& bannerAddress);

} // namespace Tavio
