/*
 * Turns command-line arguments into bundle specs and drives an application delegate through
 * loading, starting and stopping those bundles. The constructor builds the delegate with hooks
 * that point back into the host, launch feeds it the bundles, and quit, which the destructor also
 * calls, stops it. The host and its delegate share the application mode, which launch changes
 * last.
 */
#include "testsupport/componenthost/ComponentHost.h"

#include "Base/UI/KNTrayMenuExtra.h"
#include "Base/UI/MacSentrelPrefereces.h"
#include "common/SystemUtils/AgentConfTypes.h"

namespace qs_host {

bool ParseBundleSpec(const std::string& argument, BundleSpec* spec)
{
    const size_t colon = argument.find(':');
    const std::string bundle = argument.substr(0, colon);
    static const std::string kSuffix = ".bundle";
    // The size test comes first because it rejects a bare ".bundle" and keeps the subtraction in
    // the next condition from wrapping below zero.
    if (bundle.size() <= kSuffix.size() ||
        bundle.compare(bundle.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0 ||
        bundle.find('/') != std::string::npos || bundle[0] == '.') {
        return false;
    }
    // "Test.bundle" gives "TestView" and "Test.bundle:Other" gives "Other", while "Test.bundle:"
    // leaves an empty nib, which is refused below before spec is touched.
    std::string nib = colon == std::string::npos ? bundle.substr(0, bundle.size() - kSuffix.size()) + "View"
                                                 : argument.substr(colon + 1);
    if (nib.empty() || nib.find('/') != std::string::npos) {
        return false;
    }
    spec->bundle = bundle;
    spec->nib = nib;
    return true;
}

ComponentHost::ComponentHost(std::vector<std::string> arguments)
    : mode_(VELMAR_COMMON::APPLICATION_MODE_VPN_ONLY)
{
    auto menu = std::make_shared<KNTrayMenuExtra>("ComponentHost");
    auto quitItem = std::make_shared<NSMenuItem>("Quit", nullptr, "q");
    menu->addItem(quitItem);
    AppDelegate::Hooks hooks;
    // The components are the ones named to launch: none of the delegate's own.
    hooks.makeDiagnostics = [] { return AppDelegate::Component(); };
    // Reads mode_ at each call, so the delegate sees a later change; the captured pointer stays
    // valid because the host cannot be copied.
    hooks.applicationMode = [this] { return mode_; };
    delegate_ = std::make_shared<AppDelegate>(menu, quitItem, std::make_shared<MacSentrelPrefereces>(),
                                              std::move(arguments), std::move(hooks));
}

ComponentHost::~ComponentHost()
{
    quit();
}

std::vector<std::string> ComponentHost::launch(const std::vector<BundleSpec>& bundles)
{
    // VPN only while launching, so the delegate loads no agent bundle itself.
    mode_ = VELMAR_COMMON::APPLICATION_MODE_VPN_ONLY;
    delegate_->applicationDidFinishLaunching(nullptr);
    std::vector<std::string> loaded;
    std::vector<std::shared_ptr<NSView>> views;
    bool agent = false;
    for (const BundleSpec& spec : bundles) {
        const AppDelegate::Component component = delegate_->loadBundle(spec.bundle, spec.nib);
        if (!component) {
            continue;
        }
        delegate_->addToBundleArray(component);
        // A component without a view is still added and reported as loaded; it just contributes
        // nothing to the stack.
        if (const auto view = component->getView()) {
            views.push_back(view);
        }
        loaded.push_back(spec.bundle);
        agent = agent || spec.bundle == kAgentBundle;
    }
    delegate_->loadViewsFromArray(views);
    delegate_->startLoadedBundle();
    // Switched only once everything has started, and only if the agent bundle really loaded, not
    // merely because it was requested.
    if (agent) {
        mode_ = VELMAR_COMMON::APPLICATION_MODE_AGENT_AND_VPN;
    }
    return loaded;
}

void ComponentHost::quit()
{
    if (delegate_ && !delegate_->isSecondInstance()) {
        delegate_->performQuit();
    }
}

} // namespace qs_host
