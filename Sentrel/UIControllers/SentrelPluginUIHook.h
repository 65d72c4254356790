// What the principal view controller asks of the plug-in user-interface
// controller, and where that controller comes from. Until the real one is
// linked in, a recording controller stands in: it keeps and logs the calls
// and answers "SystemPowerChange" on the bus under "SentrelPluginUI".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SentrelViewController;

class ISentrelPluginUI {
public:
    virtual ~ISentrelPluginUI() = default;
    virtual void setControllerObject(SentrelViewController* controller) = 0;
    virtual void resetAllInterfaces() = 0;
    virtual void loginOutInterfaces() = 0;
    virtual void StopPluginUI() = 0;
};

using SentrelPluginUIFactory = std::function<std::unique_ptr<ISentrelPluginUI>()>;
// Replaces the factory (null: the recording controller).
void SetSentrelPluginUIFactory(SentrelPluginUIFactory factory);
std::unique_ptr<ISentrelPluginUI> CreateSentrelPluginUI();

// The calls the recording controllers of the process received, in order
// ("setControllerObject", "resetAllInterfaces", "loginOutInterfaces",
// "StopPluginUI", "SystemPowerChange <state>").
std::vector<std::string> RecordedPluginUICalls();
void ClearRecordedPluginUICalls();
