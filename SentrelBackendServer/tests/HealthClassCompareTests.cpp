#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

using namespace VELMAR_COMMON;

namespace {

// A class that reports one application whose attribute is the given value.
class FakeHealthClass : public CHealthClassInfoFactory {
public:
    FakeHealthClass() : CHealthClassInfoFactory(HEALTH_CLASS_PROCESSES, "processes", nullptr) {}
    HRESULT GetHealth(CHealthClassInfo& info) override
    {
        SetRecordHeader(info);
        CApplicationInfo app;
        app.m_strName = "MacProcesses";
        app.AddAttribute(CAttribute(1, value));
        info.AddApplication(app);
        return 0;
    }
    HRESULT ProcessHealthResponse(CHealthClassInfo&, UINT8, BOOL, CShaMessages&,
                                  CRemediationHandler&) override
    {
        return 0;
    }
    std::string value = "a";
};

CHealthReq Collect(FakeHealthClass& healthClass)
{
    CHealthReq request;
    CHealthClassInfo info;
    EXPECT_EQ(healthClass.GetHealth(info), 0);
    request.AddHealthClass(info);
    return request;
}

} // namespace

TEST(HealthClassCompare, CompareSwitchDecidesWhetherAChangeCounts)
{
    FakeHealthClass healthClass;
    EXPECT_EQ(healthClass.getHealthClassId(), 6u);
    const CHealthReq stored = Collect(healthClass);
    EXPECT_TRUE(stored.m_healthClassMap.at(HEALTH_CLASS_PROCESSES).m_bCompare);
    EXPECT_EQ(stored.m_healthClassMap.at(HEALTH_CLASS_PROCESSES).m_hrStatus, 0);

    healthClass.value = "b";
    EXPECT_FALSE(stored == Collect(healthClass));

    healthClass.setCompareHealth(false);
    const CHealthReq fresh = Collect(healthClass);
    EXPECT_FALSE(fresh.m_healthClassMap.at(HEALTH_CLASS_PROCESSES).m_bCompare);
    EXPECT_TRUE(stored == fresh);
}
