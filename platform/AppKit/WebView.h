// Headless stand-in for the web view: it keeps the HTML loaded into its main
// frame with the base address, and the address it shows. Nothing is fetched
// or rendered. Every navigation, the load of HTML included, is put to the
// policy delegate first: it answers through the decision listener (at once
// or later), and only a navigation it uses is performed. Without a delegate
// every navigation is performed. Tests request navigations as a click on a
// link would; addresses are taken as given, not resolved against the base.
// A late answer for a view held by a shared pointer that has gone does
// nothing; a view held otherwise must outlive the answers it waits for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSView.h"

typedef long WebNavigationType;
enum : WebNavigationType {
    WebNavigationTypeLinkClicked = 0,
    WebNavigationTypeFormSubmitted = 1,
    WebNavigationTypeBackForward = 2,
    WebNavigationTypeReload = 3,
    WebNavigationTypeFormResubmitted = 4,
    WebNavigationTypeOther = 5,
};

struct WebNavigationAction {
    WebNavigationType type = WebNavigationTypeOther;
    std::string url; // the request's address
};

// The answer to one navigation; the first of use or ignore counts.
class WebPolicyDecisionListener {
public:
    explicit WebPolicyDecisionListener(std::function<void()> perform) : m_perform(std::move(perform)) {}
    void use();
    void ignore() { m_perform = nullptr; }
    bool decided() const { return !m_perform; }

private:
    std::function<void()> m_perform;
};

class WebView;

class WebPolicyDelegate {
public:
    virtual ~WebPolicyDelegate() = default;
    virtual void
    webViewDecidePolicyForNavigationAction(WebView& view, const WebNavigationAction& action,
                                           std::shared_ptr<WebPolicyDecisionListener> listener) = 0;
};

class WebView : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "WebView"; }

    // Not owned.
    WebPolicyDelegate* policyDelegate() const { return m_delegate; }
    void setPolicyDelegate(WebPolicyDelegate* delegate) { m_delegate = delegate; }

    // Loads html into the main frame: a navigation of type other to the base
    // address ("about:blank" when empty).
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    const std::string& loadedHTML() const { return m_html; }
    const std::string& baseURL() const { return m_base; }
    // The address the main frame shows; empty before the first load.
    const std::string& mainFrameURL() const { return m_url; }
    int loadCount() const { return m_loads; }

    // Stand-in only: a navigation to url as the page would request it (a
    // click on a link by default).
    void requestNavigation(const std::string& url, WebNavigationType type = WebNavigationTypeLinkClicked);
    // The addresses of the navigations performed after loads, in order.
    const std::vector<std::string>& performedNavigations() const { return m_performed; }

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    void Navigate(const WebNavigationAction& action, std::function<void(WebView&)> perform);

    WebPolicyDelegate* m_delegate = nullptr;
    std::string m_html;
    std::string m_base;
    std::string m_url;
    int m_loads = 0;
    std::vector<std::string> m_performed;
};
