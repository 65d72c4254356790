#include "Tavio/taviovpn-bundle/WebAuthenticationListViewController.h"

#include <mutex>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"

namespace Tavio {

bool WebAuthenticationListViewController::buildNib(const std::string& nibName, NSObject& owner)
{
    auto* screen = dynamic_cast<WebAuthenticationListViewController*>(&owner);
    if (screen == nullptr)
        return false;
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 360, 110));
    auto popup = std::make_shared<NSPopUpButton>(NSMakeRect(20, 60, 320, 26));
    auto ok = std::make_shared<NSButton>(NSMakeRect(260, 14, 80, 32));
    ok->setTitle("OK");
    // The nib's placeholder item; awakeFromNib removes it.
    popup->addItemWithTitle("Item 1");
    view->addSubview(popup);
    view->addSubview(ok);
    QSNibBinding nib(nibName, owner);
    nib.outlet("authProfilesPopupButton", popup).outlet("okButton", ok).action(ok, "okButtonAction:");
    screen->setView(view);
    if (!nib.ok())
        return false;
    screen->awakeFromNib();
    return true;
}

void WebAuthenticationListViewController::registerNib()
{
    QSRegisterNib(kNibName, [](NSObject& owner) { return buildNib(kNibName, owner); });
}

WebAuthenticationListViewController::WebAuthenticationListViewController()
    : WebAuthenticationListViewController(kNibName)
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
}

WebAuthenticationListViewController::WebAuthenticationListViewController(std::string nibName)
    : BaseViewController(std::move(nibName))
{
    DeclareOutlet("authProfilesPopupButton", authProfilesPopupButton);
    DeclareOutlet("okButton", okButton);
    DeclareAction("okButtonAction:", [this](NSObject* sender) { okButtonAction(sender); });
}

void WebAuthenticationListViewController::awakeFromNib()
{
    if (authProfilesPopupButton)
        authProfilesPopupButton->removeAllItems();
}

void WebAuthenticationListViewController::updateView(ApplicationStateInfo*)
{
    const UIInputPtr& input = inputAttributes();
    if (!authProfilesPopupButton || authProfilesPopupButton->numberOfItems() > 0 || !input || !input->profile)
        return;
    for (const AuthProfilePtr& profile : input->profile->auth_profiles())
        authProfilesPopupButton->addItemWithTitle(profile ? profile->name() : std::string());
}

AuthProfilePtr WebAuthenticationListViewController::selectedAuthProfile() const
{
    const UIInputPtr& input = inputAttributes();
    if (!authProfilesPopupButton || !input || !input->profile ||
        authProfilesPopupButton->indexOfSelectedItem() < 0)
        return nullptr;
    const long position =
        authProfilesPopupButton->indexOfItemWithTitle(authProfilesPopupButton->titleOfSelectedItem());
    const auto& profiles = input->profile->auth_profiles();
    if (position < 0 || static_cast<size_t>(position) >= profiles.size())
        return nullptr;
    return profiles[static_cast<size_t>(position)];
}

void WebAuthenticationListViewController::okButtonAction(NSObject*)
{
    const AuthProfilePtr chosen = selectedAuthProfile();
    if (!chosen)
        TAVIO_LOG(kTavioLogWarning, "No authentication profile at the selected position");
    dismissViewWithResult(AuthProfileResult(chosen).get());
}

void WebAuthenticationListViewController::dismissViewWithResult(CFTypeRef result)
{
    BaseViewController::dismissViewWithResult(result);
}

void WebAuthenticationListViewController::describe(std::vector<std::string>& lines, int depth) const
{
    NSViewController::describe(lines, depth);
    const AuthProfilePtr chosen = selectedAuthProfile();
    AddStateLine(lines, depth + 1, "choice " + (chosen ? "\"" + chosen->name() + "\"" : std::string("none")));
}

} // namespace Tavio
