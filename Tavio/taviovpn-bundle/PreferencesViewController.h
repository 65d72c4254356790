// The VPN page of the host's preferences: one button that clears the stored
// profiles, or downloads one when there is none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseViewController.h"

namespace Tavio {

class PreferencesViewController : public BaseViewController {
public:
    static constexpr const char* kNibName = "PreferencesViewController";

    PreferencesViewController();
    std::string className() const override { return "PreferencesViewController"; }
    static void registerNib();

    // With a profile: "Clear Profile", disabled while connecting, connected
    // or disconnecting; without one: "Download Profile", enabled.
    void updateView(ApplicationStateInfo* state) override;
    // By the state at the click: clears every profile, or pushes the login
    // view.
    void downloadProfile(NSObject* sender);

    std::shared_ptr<NSButton> downloadProfileButton;

    void describe(std::vector<std::string>& lines, int depth) const override;
};

} // namespace Tavio
