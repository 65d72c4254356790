// The application manager the bundle creates: its navigator is the principal
// view, its service loading is the short one, a detected captive portal
// opens in the browser and a server chosen in the menu is connected to.
#pragma once

#include <functional>
#include <memory>

#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/LogHelperCollection.h"

namespace Tavio {

class TavioApplicationManager : public ApplicationManager {
public:
    using NavigatorSource = std::function<UINavigatorPtr()>;

    // The shared manager, made and initialised on the first call.
    static ApplicationManager* sharedManager();
    // Where createUINavigator takes the navigator from (the principal view's
    // shared instance); none gives no navigator.
    static void setNavigatorSource(NavigatorSource source);

    // Logs are collected by the log helper unless another collection is set.
    explicit TavioApplicationManager(TavioProfileManager* store = nullptr);

    std::string className() const override { return "TavioApplicationManager"; }
    UINavigatorPtr createUINavigator() override;
    void loadServices() override;
    void detectedCaptivePortal(const std::string& service, const std::string& address) override;
    void handleDefaultControllerChange(ControllerPtr controller) override;

    int32_t initializationState() const override { return m_state.load(); }
    void setInitializationState(int32_t state) override { m_state.store(state); }

private:
    std::atomic<int32_t> m_state{0};
    LogHelperCollection m_logs;
};

// Opens the address with the workspace's "open" tool; false when it fails.
bool OpenURLWithWorkspace(const std::string& url);

} // namespace Tavio
