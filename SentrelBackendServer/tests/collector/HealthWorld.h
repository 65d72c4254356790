// A health engine of fake classes for the collectors and the health
// processor, and builders of the policy server's statement-of-health
// responses from the landed encoder and packet classes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeHealthClass.h"

namespace qs_health_test {

// A fake class that, when asked to remediate, ejects USB storage through the
// handler it is given (when that handler can).
class RemediatingFakeClass : public qs_test::FakeHealthClass {
public:
    using FakeHealthClass::FakeHealthClass;
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo& info, UINT8 version, BOOL remediate,
                                  CShaMessages& messages, CRemediationHandler& handler) override
    {
        if (onProcess)
            onProcess();
        if (remediate) {
            if (auto* usb = dynamic_cast<CUSBDevicesRemediationHandler*>(&handler)) {
                std::wstring text;
                usb->EjectUSBMassStorageDevices(1, text);
            }
        }
        return FakeHealthClass::ProcessHealthResponse(info, version, remediate, messages, handler);
    }
    // Runs first in every evaluation (on the evaluating thread).
    std::function<void()> onProcess;
};

// What the registrar builds for each new engine.
struct World {
    std::vector<uint32_t> classIds = {0, 13};
    bool failConstruction = false;
    int engines = 0;
    std::map<uint32_t, RemediatingFakeClass*> classes;
};
inline World g_world;

inline void RegisterWorld(CHealthFactoryEx& engine)
{
    ++g_world.engines;
    if (g_world.failConstruction)
        throw std::runtime_error("no engine today");
    g_world.classes.clear();
    for (uint32_t id : g_world.classIds) {
        auto* healthClass =
            new RemediatingFakeClass(id, "fake" + std::to_string(id), engine.getHealthClassInfoConfig());
        g_world.classes[id] = healthClass;
        engine.RegisterNativeHealthClass(healthClass);
    }
}

// Scratch root, fake classes; the engine is freed after each test.
class HealthWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        g_world = World();
        m_previous = CHealthFactoryEx::SetClassRegistrar(&RegisterWorld);
    }
    void TearDown() override
    {
        CHealthFactoryEx::FreeInstance();
        CHealthFactoryEx::SetClassRegistrar(m_previous);
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    qs_test::ScratchDir m_root;
    CHealthFactoryEx::ClassRegistrar m_previous = nullptr;
};

// The maker's response: one class per entry with its status.
inline std::string VendorResponse(const std::map<uint32_t, int32_t>& statuses,
                                  const std::string& quarantine = "", uint32_t systemHealthId = 0x635302)
{
    VELMAR_COMMON::CHealthRes response;
    response.m_uiSystemHealthId = systemHealthId;
    response.m_strProductName = "DAZA";
    response.m_uiProductVersion = 0x01000000;
    response.m_ucSoHVersion = 1;
    response.m_strQuarantineMessage = quarantine;
    for (const auto& entry : statuses) {
        VELMAR_COMMON::CHealthClassInfo record;
        record.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(entry.first);
        record.m_hrStatus = entry.second;
        VELMAR_COMMON::CApplicationInfo app;
        app.m_strName = "FakeApp";
        app.m_hrStatus = entry.second;
        record.AddApplication(app);
        response.AddHealthClass(record);
    }
    VELMAR_COMMON::AgentSoHConstructor soh;
    EXPECT_GE(VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHResponse(response, soh), 0);
    return soh.toByteString(true);
}

struct Verdict {
    Verdict(int q = 1, int flag = 0, std::string remediationUrl = "", bool vendor = true)
        : qState(q), remediationFlag(flag), url(std::move(remediationUrl)), withVendor(vendor)
    {
    }
    int qState;
    int remediationFlag;
    std::string url;
    bool withVendor;
};

// The policy server's network statement-of-health response.
inline std::string ServerResponse(const Verdict& verdict, const std::string& vendorBytes)
{
    const std::string correlationId(24, '\x5a');
    SYSTEM_HEALTH_AGENT::SSoH ssoh("policy");
    ssoh.m_bRequest = false;
    ssoh.m_strCorrelationId = correlationId;
    ssoh.m_iQuarantineState = verdict.qState;
    ssoh.m_iRemediationFlag = verdict.remediationFlag;
    ssoh.m_strUrl = verdict.url + std::string(1, '\0');
    SYSTEM_HEALTH_AGENT::NetworkSoH packet(correlationId, false);
    packet.SetSSoH(ssoh);
    if (verdict.withVendor) {
        SYSTEM_HEALTH_AGENT::SoH vendor;
        int offset = 0;
        EXPECT_TRUE(vendor.BuildFromNetworkBytes(vendorBytes, offset));
        packet.AddSoH(vendor);
    }
    return packet.AsBytes();
}

} // namespace qs_health_test
