// A recording plug-in user-interface controller for the principal view's
// tests: keeps the calls in order ("setControllerObject",
// "resetAllInterfaces", "loginOutInterfaces", "StopPluginUI",
// "SystemPowerChange <state>"), the last from the bus under
// "SentrelPluginUI". Install it with SetSentrelPluginUIFactory(MakeRecordingPluginUI).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Commom/KNMessageHandler.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Sentrel/UIControllers/SentrelPluginUIHook.h"

namespace qs_test {

class RecordingPluginUI : public ISentrelPluginUI {
public:
    static std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().clear();
    }

    RecordingPluginUI()
    {
        QSServiceDelegate::getServiceDelegate()->registerMessageHandler("SentrelPluginUI",
                                                                        std::make_shared<PowerReceiver>());
    }
    void setControllerObject(SentrelViewController*) override { Record("setControllerObject"); }
    void resetAllInterfaces() override { Record("resetAllInterfaces"); }
    void loginOutInterfaces() override { Record("loginOutInterfaces"); }
    void StopPluginUI() override { Record("StopPluginUI"); }

private:
    class PowerReceiver : public KNMessageHandler {
    public:
        KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
        {
            if (message.isSameMessage("SystemPowerChange"))
                Record("SystemPowerChange " + message.item("SystemPowerState").text().value_or(""));
            return KNItem();
        }
    };
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().push_back(call);
    }
};

inline std::unique_ptr<ISentrelPluginUI> MakeRecordingPluginUI()
{
    return std::make_unique<RecordingPluginUI>();
}

} // namespace qs_test
