// The smallest health class that follows the shared pattern: it reports one
// application with the attributes it is given (or a scripted failure) and
// processes a verdict with one action whose result and failed check are set
// by the test. Its counters tell what the engine asked of it.
#pragma once

#include <string>
#include <utility>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"

namespace qs_test {

class FakeHealthClass : public CHealthClassInfoFactory {
public:
    FakeHealthClass(uint32_t classId, std::string jsonName, CHealthClassInfoConfig* config = nullptr)
        : CHealthClassInfoFactory(classId, std::move(jsonName), config)
    {
    }

    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override
    {
        ++collections;
        if (!reportApplication)
            return collectStatus;
        SetRecordHeader(info);
        VELMAR_COMMON::CApplicationInfo app;
        app.m_strName = applicationName;
        app.AddAttribute(VELMAR_COMMON::CAttribute(1, attributeValue));
        info.AddApplication(app);
        return collectStatus;
    }

    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override
    {
        ++responses;
        Verdict verdict;
        verdict.log = &Log();
        verdict.followsNotification = followsNotification;
        verdict.recordNotification = recordNotification;
        verdict.headerText = L"\nFake Check:\r";
        verdict.missingAppText = L"Fake application missing.\r";
        verdict.appDescription = "Fake application";
        verdict.statusName = "Fake";
        if (needsUsbHandler) {
            verdict.castHandler = [](CRemediationHandler& h) {
                return dynamic_cast<CUSBDevicesRemediationHandler*>(&h) != nullptr;
            };
            verdict.tryAgainText = L"Failed to start remediation for Fake. Please try again.\r";
        }
        verdict.actions = [this](bool remediateNow, bool, const VELMAR_COMMON::CApplicationInfo&,
                                 CShaMessages& local, Json::Value& result) {
            actionRemediate = remediateNow;
            local.AddMessage(L"Fake action.\r");
            if (!failedCheckKey.empty())
                local.AddFailedCheck(failedCheckKey, "failed");
            if (!actionResultKey.empty())
                result[actionResultKey] = true;
            return actionStatus;
        };
        return ProcessVerdict(info, remediate, messages, handler, verdict);
    }

    void resetCache() override { ++resets; }

    static const VELMAR_COMMON::Logger& Log()
    {
        static const VELMAR_COMMON::Logger s_log("ZuvURI.FakeHealthClass");
        return s_log;
    }
    // What a class that follows the notification setting does in its constructor.
    void SaveLevel() { SaveLoggerLevel(Log()); }

    // What GetHealth does.
    bool reportApplication = true;
    HRESULT collectStatus = 0;
    std::string applicationName = "FakeApp";
    std::string attributeValue = "a";
    // What the verdict's action does.
    bool needsUsbHandler = false;
    HRESULT actionStatus = 0;
    std::string failedCheckKey;
    std::string actionResultKey;
    bool followsNotification = false;
    bool recordNotification = false;
    // What happened.
    int collections = 0;
    int responses = 0;
    int resets = 0;
    bool actionRemediate = false;
};

} // namespace qs_test
