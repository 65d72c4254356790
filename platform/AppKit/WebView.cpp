#include "platform/AppKit/WebView.h"

void WebPolicyDecisionListener::use()
{
    const auto perform = std::move(m_perform);
    m_perform = nullptr;
    if (perform) {
        perform();
    }
}

void WebView::Navigate(const WebNavigationAction& action, std::function<void(WebView&)> perform)
{
    // A late answer finds a shared view gone and does nothing.
    const std::weak_ptr<NSView> self = weak_from_this();
    WebView* raw = this;
    const bool shared = !self.expired();
    auto listener = std::make_shared<WebPolicyDecisionListener>([self, raw, shared, perform] {
        const auto keep = self.lock();
        if (!shared || keep) {
            perform(*raw);
        }
    });
    if (m_delegate == nullptr) {
        listener->use();
        return;
    }
    m_delegate->webViewDecidePolicyForNavigationAction(*this, action, listener);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    const std::string url = baseURL.empty() ? "about:blank" : baseURL;
    Navigate(WebNavigationAction{WebNavigationTypeOther, url}, [html, baseURL, url](WebView& view) {
        view.m_html = html;
        view.m_base = baseURL;
        view.m_url = url;
        ++view.m_loads;
        view.m_performed.clear();
    });
}

void WebView::requestNavigation(const std::string& url, WebNavigationType type)
{
    Navigate(WebNavigationAction{type, url}, [url](WebView& view) {
        view.m_url = url;
        view.m_performed.push_back(url);
    });
}

void WebView::describeState(std::vector<std::string>& lines) const
{
    lines.push_back("url \"" + m_url + "\" base \"" + m_base + "\" loads " + std::to_string(m_loads) +
                    " html " + std::to_string(m_html.size()) + " bytes");
    for (const std::string& url : m_performed) {
        lines.push_back("navigated \"" + url + "\"");
    }
}
