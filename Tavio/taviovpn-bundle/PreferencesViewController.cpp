#include "Tavio/taviovpn-bundle/PreferencesViewController.h"

#include <mutex>

#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationStateInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/taviovpn-bundle/ScreenSupport.h"

namespace Tavio {

namespace {

bool BuildPreferencesNib(NSObject& owner)
{
    auto* screen = dynamic_cast<PreferencesViewController*>(&owner);
    if (screen == nullptr)
        return false;
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 120));
    view->setToolTip("VPN");
    auto button = std::make_shared<NSButton>(NSMakeRect(130, 44, 140, 32));
    view->addSubview(button);
    QSNibBinding nib(PreferencesViewController::kNibName, owner);
    nib.outlet("downloadProfileButton", button).action(button, "downloadProfile:");
    screen->setView(view);
    return nib.ok();
}

} // namespace

void PreferencesViewController::registerNib()
{
    QSRegisterNib(kNibName, BuildPreferencesNib);
}

PreferencesViewController::PreferencesViewController() : BaseViewController(kNibName)
{
    static std::once_flag registered;
    std::call_once(registered, registerNib);
    DeclareOutlet("downloadProfileButton", downloadProfileButton);
    DeclareAction("downloadProfile:", [this](NSObject* sender) { downloadProfile(sender); });
}

void PreferencesViewController::updateView(ApplicationStateInfo* state)
{
    if (!downloadProfileButton)
        return;
    if (state && state->isTavioProfileAvailable()) {
        const int32_t status = state->vpnStatus();
        downloadProfileButton->setTitle(LocalizedText("Clear Profile"));
        downloadProfileButton->setEnabled(status < 1 || status > 3);
    } else {
        downloadProfileButton->setTitle(LocalizedText("Download Profile"));
        downloadProfileButton->setEnabled(true);
    }
}

void PreferencesViewController::downloadProfile(NSObject*)
{
    ApplicationStateInfo* state = appState();
    if (state && state->isTavioProfileAvailable()) {
        TAVIO_LOG(kTavioLogEvent, "User requested to clear profiles");
        if (ApplicationManager* manager = ScreenManager("clear profiles"))
            manager->handleClearAllTavioProfiles();
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "User requested to download profile");
    pushViewController("LoginViewController", nullptr, std::string());
}

void PreferencesViewController::describe(std::vector<std::string>& lines, int depth) const
{
    NSViewController::describe(lines, depth);
    if (downloadProfileButton)
        AddStateLine(lines, depth + 1,
                     "button \"" + downloadProfileButton->title() + "\" " +
                         (downloadProfileButton->isEnabled() ? "enabled" : "disabled"));
}

} // namespace Tavio
