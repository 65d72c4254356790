// A host of component bundles outside the menu-bar application: the
// application delegate's framework (status item with its menu, the hidden
// window that stacks the views, the component bus with the delegate on it,
// start and stop of each component) for bundles named by the caller, each
// verified and loaded from the application's Contents/PlugIns as the
// menu-bar application does. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/App/AppDelegate.h"

namespace qs_host {

struct BundleSpec {
    std::string bundle; // "<name>.bundle"
    std::string nib;    // the principal class's nib
};

// "<name>.bundle" or "<name>.bundle:<nib>"; the nib defaults to "<name>View".
// False for anything that is not a plain bundle name.
bool ParseBundleSpec(const std::string& argument, BundleSpec* spec);

class ComponentHost {
public:
    static constexpr const char* kAgentBundle = "Sentrel.bundle";

    explicit ComponentHost(std::vector<std::string> arguments = {});
    ~ComponentHost();
    ComponentHost(const ComponentHost&) = delete;
    ComponentHost& operator=(const ComponentHost&) = delete;

    // Launches the delegate (no component of its own), then loads each
    // bundle in order, stacks the views and starts the loaded components.
    // The names of the bundles that loaded, in order; a refused one is
    // skipped with its one log line.
    std::vector<std::string> launch(const std::vector<BundleSpec>& bundles);
    // Stops every component and ends the main loop (the delegate's quit).
    void quit();

    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }

private:
    std::shared_ptr<AppDelegate> delegate_;
    // The application mode the delegate's tray logic follows: VPN only, or
    // agent and VPN when the agent bundle is hosted too.
    int32_t mode_;
};

} // namespace qs_host
