// A patch installation end to end: the patch class, the composite and the
// installation over the real adapter and the SDK stand-in.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/tests/SdkWorld.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/RecordingRemediationCallBack.h"

using namespace std::string_literals;
using qs_test::VerdictApp;
using qs_test::VerdictClass;

namespace {

// Hands the installation result on to the class, as the service core does.
class ToTheClass : public qs_test::RecordingRemediationCallBack {
public:
    // The reference is kept, not a copy, so the class object has to outlive this callback; the
    // test declares it first for that reason.
    explicit ToTheClass(CPatchMgmtV4HealthClassInfoFactory& pm) : m_pm(pm) {}
    bool SetMissingPatchesInstallationResult(bool installed) override
    {
        // The class is told before the base is called, so by the time the base handles the result
        // the class already knows of it.
        m_pm.SetMissingPatchesInstallationResult(installed);
        return RecordingRemediationCallBack::SetMissingPatchesInstallationResult(installed);
    }

private:
    CPatchMgmtV4HealthClassInfoFactory& m_pm;
};

class PMStandInTest : public qs_test::SdkWorld {
protected:
    void TearDown() override
    {
        // The adapter instance is process-wide and was set up on this test's fixture, so it is
        // dropped before the world beneath it is torn down.
        COesisSDKWrapper::FreeInstance();
        SdkWorld::TearDown();
    }
};

// Runs one collection and flattens the Updater entry to id and raw value. A missing entry gives an
// empty map, and the caller's comparison then fails.
std::map<UINT16, std::string> Attributes(CPatchMgmtV4HealthClassInfoFactory& pm)
{
    VELMAR_COMMON::CHealthClassInfo record;
    EXPECT_EQ(0, pm.GetHealth(record));
    std::map<UINT16, std::string> attributes;
    for (const auto& [id, attribute] : record.m_applicationMap["Updater"].m_attributeMap)
        attributes[id] = attribute.m_strValue;
    return attributes;
}

TEST_F(PMStandInTest, MissingPatchesAreReadInstalledAndReadAgain)
{
    Fixture(R"({"products":[{"signature":8,"sig_name":"Updater","product":{"id":81,"name":"Updater"},
        "vendor":{"id":9,"name":"Maker"},"categories":[12],"version":"3.0","enabled":true,
        "patches":[{"kb_id":"KB11","title":"Fix","severity":"High"}]}]})");
    JSON_WRAPPER::ValueObj on;
    static_cast<Json::Value&>(on) = true;
    ASSERT_EQ(0, COesisSDKWrapper::GetInstance()->Initialize({{L"silent_mode", on}}));
    // The test never advances this clock, so a changed answer below comes from an event and not
    // from the record's age.
    qs_test::ManualClock clock;

    CPatchMgmtV4HealthClassInfoFactory pm(nullptr);
    EXPECT_EQ((std::map<UINT16, std::string>{{1, "3.0"}, {2, "Maker"}, {3, "\x03"}}), Attributes(pm));
    CZuvURIRemediationHandler composite;
    ToTheClass callback(pm);
    composite.SetRemediationCallback(&callback);
    // The s suffix keeps the zero byte; a plain literal would end there and give an empty value.
    const VELMAR_COMMON::CHealthClassInfo evaluation =
        VerdictClass(11, 1, {VerdictApp("Updater", 1, {{9, "\x00"s}})});
    CShaMessages first;
    VELMAR_COMMON::CHealthClassInfo asked = evaluation;
    // The first request fails because no patch list has been read yet, but it makes the next
    // collection read one.
    EXPECT_EQ(static_cast<HRESULT>(0x80000008u), pm.ProcessHealthResponse(asked, 1, TRUE, first, composite));

    const std::map<UINT16, std::string> read = Attributes(pm);
    // The one scripted patch shows as 00 01. Attribute 10 puts two length bytes before the text:
    // 00 04, then the four characters of KB11.
    EXPECT_EQ("\x00\x01"s, read.at(4));
    EXPECT_EQ("\x00\x04KB11"s, read.at(10));

    CShaMessages second;
    // Starts again from the untouched evaluation, whatever the first call did to its copy.
    asked = evaluation;
    EXPECT_EQ(0, pm.ProcessHealthResponse(asked, 1, TRUE, second, composite));
    EXPECT_EQ(L"Started installation of 'All Missing Patches' using Updater application.\r",
              second.GetMessageList().back());
    // The end is reported through the callback, not by the return value, so the test waits; the
    // assert also guards the at(0) below.
    ASSERT_TRUE(callback.WaitProgress(1));
    EXPECT_EQ(L"Finished Installation of 'All Missing Patches' using Updater application.\n",
              callback.Progress().at(0).second);
    EXPECT_EQ(std::vector<bool>{true}, callback.Results());

    // The success made the next collection read again: nothing is missing now.
    const std::map<UINT16, std::string> after = Attributes(pm);
    EXPECT_EQ("\x00\x00"s, after.at(4));
    // With nothing missing, attribute 10 is absent, not present with an empty value.
    EXPECT_EQ(0u, after.count(10));
}

} // namespace
