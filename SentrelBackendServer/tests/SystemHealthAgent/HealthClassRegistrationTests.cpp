// The engine's fixed list of health classes: which exist, in which order they
// are created, and what a reload of the SDK makes of the SDK-backed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/FakeHealthClass.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;

namespace {

const std::vector<uint32_t> kAllIds = {0, 1, 2, 3, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19};
const std::vector<uint32_t> kNativeIds = {0, 1, 6, 13, 15, 17, 18, 19};
const std::vector<uint32_t> kSdkIds = {3, 2, 11, 5, 14, 16}; // in creation order

std::vector<uint32_t> Ids(const CHealthFactoryEx::ClassMap& classes)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : classes) {
        EXPECT_EQ(entry.second->getHealthClassId(), static_cast<uint32_t>(entry.first));
        ids.push_back(entry.first);
    }
    return ids;
}

class HealthClassRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemUtils::SetRootFolder(m_root.Path());
        m_sdk = std::make_unique<qs_test::FakeSdkInstall>();
        m_registrar = CHealthFactoryEx::SetClassRegistrar(&RegisterHealthClasses);
    }
    void TearDown() override
    {
        CHealthFactoryEx::FreeInstance();
        m_sdk.reset();
        CHealthFactoryEx::SetClassRegistrar(m_registrar);
        SystemUtils::SetRootFolder("");
    }

    qs_test::ScratchDir m_root;
    qs_test::ManualClock m_clock;
    qs_test::FakeCommandRunner m_runner;
    std::unique_ptr<qs_test::FakeSdkInstall> m_sdk;
    CHealthFactoryEx::ClassRegistrar m_registrar = nullptr;
};

TEST_F(HealthClassRegistrationTest, FourteenClassesCreatedInTheTablesOrder)
{
    qs_test::LogCapture log;
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Ids(engine->GetHealthClassInfoFactoryMap()), kAllIds);

    std::vector<std::wstring> created;
    for (const qs_test::LogLine& line : log.Lines()) {
        if (line.message.find(L"Created ") != std::wstring::npos)
            created.push_back(line.message);
    }
    const std::vector<std::wstring> expected = {
        L"CHealthFactoryEx: Created System Info Health Class Info Factory",
        L"CHealthFactoryEx: Created Services Health Class Info Factory",
        L"CHealthFactoryEx: Created Proc Health Class Info Factory",
        L"CHealthFactoryEx: Created USB Devices Health Class Info Factory",
        L"CHealthFactoryEx: Created Network Connections Health Class Info Factory",
        L"CHealthFactoryEx: Created CustomScript Health Class Info Factory",
        L"CHealthFactoryEx: Created InstalledApp Health Class Info Factory",
        L"CHealthFactoryEx: Created FileCheck Health Class Info Factory",
        L"InitializeV4SDK: Created AntiVirus Health Class Info Factory for V4",
        L"InitializeV4SDK: Created Firewall Health Class Info Factory for V4",
        L"InitializeV4SDK: Created PatchManagement Health Class Info Factory for V4",
        L"InitializeV4SDK: Created P2P App Health Class Info Factory for V4",
        L"InitializeV4SDK: Created Virtual Machine Health Class Info Factory for V4",
        L"InitializeV4SDK: Created Disk Encryption Health Class Info Factory for V4"};
    EXPECT_EQ(created, expected);

    // One JSON name per class.
    std::set<std::string> names;
    for (const auto& entry : engine->GetHealthClassInfoFactoryMap()) {
        names.insert(entry.second->getHealthClassNameForJson());
    }
    EXPECT_EQ(names.size(), kAllIds.size());
    for (const char* name : {"network_connections", "installed_apps", "file_check", "antivirus", "firewall"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST_F(HealthClassRegistrationTest, WithoutAnSdkAdapterOnlyTheNativeClassesExist)
{
    COesisSDKWrapper::SetInstanceFactory([] { return nullptr; });
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(Ids(engine->GetHealthClassInfoFactoryMap()), kNativeIds);
    CHealthReq request;
    EXPECT_EQ(engine->GetHealthRequest(request), 0);
    for (const auto& entry : request.m_healthClassMap)
        EXPECT_NE(std::find(kNativeIds.begin(), kNativeIds.end(), entry.first), kNativeIds.end())
            << entry.first;
    EXPECT_EQ(m_sdk->script->facadesCreated, 0u);
}

TEST_F(HealthClassRegistrationTest, TheNativeClassAnswersWhereAnSdkClassSharesItsId)
{
    auto previous = CHealthFactoryEx::SetSdkClassFactories(
        {{L"Shadow", [](CHealthClassInfoConfig* config) -> CHealthClassInfoFactory* {
              return new qs_test::FakeHealthClass(0, "shadow", config);
          }}});
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    CHealthFactoryEx::SetSdkClassFactories(previous);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(
        engine->GetHealthClassInfoFactoryMap().at(HEALTH_CLASS_SYSTEM_INFO)->getHealthClassNameForJson(),
        "system");
}

TEST_F(HealthClassRegistrationTest, AReloadRecreatesTheSdkClassesWithFreshState)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    ASSERT_NE(engine, nullptr);
    engine->getHealthClassInfoConfig()->setEnableCollectHealth(2, false);
    const CHealthFactoryEx::ClassMap before = engine->GetHealthClassInfoFactoryMap();

    EXPECT_TRUE(engine->UnloadOesisSDK());
    EXPECT_EQ(Ids(engine->GetHealthClassInfoFactoryMap()), kNativeIds);
    EXPECT_TRUE(engine->LoadOesisSDK());
    const CHealthFactoryEx::ClassMap after = engine->GetHealthClassInfoFactoryMap();
    EXPECT_EQ(Ids(after), kAllIds);
    for (uint32_t id : kNativeIds)
        EXPECT_EQ(after.at(tagHealthClassType(id)), before.at(tagHealthClassType(id))) << id;
    for (uint32_t id : kSdkIds) {
        CHealthClassInfoFactory* fresh = after.at(tagHealthClassType(id));
        EXPECT_TRUE(fresh->getLastHealthCheckResult().empty()) << id;
        EXPECT_TRUE(fresh->getLastAutoRemediationResult().empty()) << id;
        EXPECT_EQ(fresh->getEnableCollectHealth(),
                  engine->getHealthClassInfoConfig()->getEnableCollectHealth(id))
            << id;
    }
    EXPECT_FALSE(after.at(HEALTH_CLASS_FIREWALL)->getEnableCollectHealth());
}

} // namespace
