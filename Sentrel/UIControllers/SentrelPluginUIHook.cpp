#include "Sentrel/UIControllers/SentrelPluginUIHook.h"

#include <mutex>

#include "Base/Commom/KNMessageHandler.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "common/LogBridge/KNLogBridge.h"

namespace {

std::mutex s_lock;
SentrelPluginUIFactory s_factory;
std::vector<std::string> s_calls;

void Record(const std::string& call)
{
    KNLOG(4, "SentrelPluginUI: %s", call.c_str());
    std::lock_guard<std::mutex> lock(s_lock);
    s_calls.push_back(call);
}

class PowerReceiver : public KNMessageHandler {
public:
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        if (message.isSameMessage("SystemPowerChange")) {
            Record("SystemPowerChange " + message.item("SystemPowerState").text().value_or(""));
        }
        return KNItem();
    }
};

class RecordingPluginUI : public ISentrelPluginUI {
public:
    RecordingPluginUI()
    {
        QSServiceDelegate::getServiceDelegate()->registerMessageHandler("SentrelPluginUI",
                                                                        std::make_shared<PowerReceiver>());
    }
    void setControllerObject(SentrelViewController*) override { Record("setControllerObject"); }
    void resetAllInterfaces() override { Record("resetAllInterfaces"); }
    void loginOutInterfaces() override { Record("loginOutInterfaces"); }
    void StopPluginUI() override { Record("StopPluginUI"); }
};

} // namespace

void SetSentrelPluginUIFactory(SentrelPluginUIFactory factory)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_factory = std::move(factory);
}

std::unique_ptr<ISentrelPluginUI> CreateSentrelPluginUI()
{
    SentrelPluginUIFactory factory;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        factory = s_factory;
    }
    if (factory) {
        return factory();
    }
    return std::make_unique<RecordingPluginUI>();
}

std::vector<std::string> RecordedPluginUICalls()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_calls;
}

void ClearRecordedPluginUICalls()
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_calls.clear();
}
