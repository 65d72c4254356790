// What the principal view controller asks of the plug-in user-interface
// controller, and where that controller comes from: the real controller
// unless a factory was installed.
#pragma once

#include <functional>
#include <memory>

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
// Replaces the factory (null: the real controller over the system's parts).
void SetSentrelPluginUIFactory(SentrelPluginUIFactory factory);
std::unique_ptr<ISentrelPluginUI> CreateSentrelPluginUI();
