// The anti-virus class and its remediation over the real adapter and the SDK
// stand-in.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/tests/SdkWorld.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"

using namespace std::string_literals;

namespace {

class AVStandInTest : public qs_test::SdkWorld {
protected:
    void TearDown() override
    {
        COesisSDKWrapper::FreeInstance();
        SdkWorld::TearDown();
    }
};

std::map<UINT16, std::string> Attributes(CAntiVirusV4HealthClassInfoFactory& av)
{
    VELMAR_COMMON::CHealthClassInfo record;
    EXPECT_EQ(0, av.GetHealth(record));
    std::map<UINT16, std::string> attributes;
    for (const auto& [id, attribute] : record.m_applicationMap["Defender"].m_attributeMap)
        attributes[id] = attribute.m_strValue;
    return attributes;
}

TEST_F(AVStandInTest, TheClassReportsWhatTheSdkAnswersAndTurningProtectionOnShowsNextTime)
{
    Fixture(R"({"products":[{"signature":3001,"sig_name":"Defender","product":{"id":4660,"name":"Defender"},
        "vendor":{"id":9,"name":"Maker"},"categories":[5],"version":"4.2",
        "definitions":[{"name":"Main","version":"2024.5","engine_version":"1.1","source_time":"258"}],
        "rtp":false,"last_scan":"16909060"}]})");
    JSON_WRAPPER::ValueObj on;
    static_cast<Json::Value&>(on) = true;
    ASSERT_EQ(0, COesisSDKWrapper::GetInstance()->Initialize({{L"silent_mode", on}}));

    CAntiVirusV4HealthClassInfoFactory av(nullptr);
    const std::map<UINT16, std::string> want = {{1, "4.2"},
                                                {2, "Maker"},
                                                {3, "2024.5"},
                                                {5, "\x00\x00\x01\x02\x00"s},
                                                {6, "1.1"},
                                                {7, "\x00"s},
                                                {8, "\x01\x02\x03\x04\x00"s},
                                                {17, "\x34\x12\x00\x00"s},
                                                {18, "\xb9\x0b\x00\x00"s},
                                                {19, "\x09\x00\x00\x00"s}};
    EXPECT_EQ(want, Attributes(av));

    CZuvURIRemediationHandler composite;
    EXPECT_EQ(0, composite.SetRTPStatusV4("defender", TRUE, TRUE));
    av.resetCache();
    EXPECT_EQ("\x01", Attributes(av)[7]);
}

} // namespace
