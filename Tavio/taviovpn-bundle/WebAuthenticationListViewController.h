// The list of a profile's authentication profiles: a pop-up of their names
// and an OK button. The chosen profile is the one at the position of the
// first item titled as the selected one, so empty or repeated names are told
// apart by position alone. Names are shown as plain text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/BaseViewController.h"
#include "platform/AppKit/NSPopUpButton.h"

namespace Tavio {

class WebAuthenticationListViewController : public BaseViewController {
public:
    static constexpr const char* kNibName = "WebAuthenticationListViewController";

    WebAuthenticationListViewController();
    // A subclass with a nib of its own.
    explicit WebAuthenticationListViewController(std::string nibName);
    std::string className() const override { return "WebAuthenticationListViewController"; }
    static void registerNib();
    // The nib builder both list screens share.
    static bool buildNib(const std::string& nibName, NSObject& owner);

    // Empties the pop-up.
    void awakeFromNib();
    // While the pop-up is empty: one item per authentication profile of the
    // input profile, in list order.
    void updateView(ApplicationStateInfo* state) override;
    // Dismisses with the chosen profile (its dictionary form), or with none
    // when the choice matches no profile.
    void okButtonAction(NSObject* sender);
    // The base class's dismissal; the list screens' own step follows.
    virtual void dismissViewWithResult(CFTypeRef result);

    // The profile okButtonAction would choose now; null when none.
    AuthProfilePtr selectedAuthProfile() const;

    std::shared_ptr<NSPopUpButton> authProfilesPopupButton;
    std::shared_ptr<NSButton> okButton;

    void describe(std::vector<std::string>& lines, int depth) const override;
};

} // namespace Tavio
