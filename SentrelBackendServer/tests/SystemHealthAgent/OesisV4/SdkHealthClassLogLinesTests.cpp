// The collection lines of every SDK-backed class, as an administrator
// searches the log for them: each class names its own products.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/P2PV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using std::chrono::seconds;
using ::testing::Contains;

namespace {

// One row for each class: how to create it, which SDK category to fill, and the exact lines
// expected at construction, on collection, after failing calls, without an adapter and after a
// failed detection.
struct ClassLines {
    const char* name;
    // Returns an object that the caller owns; the test puts it straight into a unique_ptr.
    std::function<CSdkHealthClassInfoFactory*()> create;
    // Key under which the scripted product is stored; the class finds it only if it asks the SDK
    // for this same category.
    int32_t category;
    // A list, because the patch management class writes the SDK and resource versions on two lines
    // where the others use one.
    std::vector<std::wstring> versions; // at construction
    std::wstring added;
    // SDK calls that fail at the second refresh, and the line that leaves the
    // product out then; none for a class that drops only empty products.
    std::vector<std::string> failing;
    // Compared only when failing has entries, so it stays empty in the rows without any.
    std::wstring ignored;
    std::wstring noAdapter;
    std::wstring detectionFailed; // the SDK answers -5
};

// Lines are compared whole, so wording, spacing and spelling must match what the class logs, and a
// changed log text needs the same change here. The attribute counts follow from the failing calls:
// anti-virus loses two and goes from 4 to 2, while firewall and peer-to-peer lose one and go from
// 3 to 2.
const ClassLines kClasses[] = {
    {"anti-virus",
     [] { return new CAntiVirusV4HealthClassInfoFactory(nullptr); },
     5,
     {L"CAntiVirusV4HealthClassInfoFactory: Oesis SDK Version - 4.3.1 Resource Version - 2088"},
     L"GetHealth: Adding AntiVirus application Shield",
     {"GetAntiVirusRTPStatus", "GetAntiVirusLastScanTime"},
     L"GetHealth: Ignoring AntiVirus application Shield due to error in collecting it's attributes. Prev. "
     L"Num Attr 4 Cur. Num Attr 2",
     L"GetHealth: Oesis SDK Wrapper for V4 not initialized. Not updating AntiVirus Application list using "
     L"V4.",
     L"GetHealth: Failed to detect installed Antivirus Apps using V4. Error - -5"},
    {"firewall",
     [] { return new CFirewallV4HealthClassInfoFactory(nullptr); },
     7,
     {L"CFirewallV4HealthClassInfoFactory: Oesis SDK Version - 4.3.1 Resource Version - 2088"},
     L"GetHealth: Adding Firewall application Shield",
     {"GetFirewallStatus"},
     L"GetHealth: Ignoring Firewall application Shield due to error in collecting it's attributes. Prev. "
     L"Num Attr 3 Cur. Num Attr 2",
     L"GetHealth: Oesis SDK Wrapper for V4 not initialized. Not updating Firewall Application list using V4.",
     L"GetHealth: Failed to detect installed Firewall Apps using V4. Error - -5"},
    {"patch management",
     [] { return new CPatchMgmtV4HealthClassInfoFactory(nullptr); },
     12,
     {L"CPatchMgmtV4HealthClassInfoFactory: V4 SDK Version - 4.3.1",
      L"CPatchMgmtV4HealthClassInfoFactory: V4 Resource Version - 2088"},
     L"GetHealth: Adding Patch Agent Shield. Number of attributes - 3",
     {},
     L"",
     L"GetHealth: Oesis SDK Wrapper for V4 not initialized. Not updating Patch Agents list using V4.",
     L"GetHealth: Failed to detect installed Patch Agents using V4. Error - -5"},
    {"peer-to-peer",
     [] { return new CP2PV4HealthClassInfoFactory(nullptr); },
     1,
     {L"CP2PV4HealthClassInfoFactory: Oesis SDK Version - 4.3.1 Resource Version - 2088"},
     L"GetHealth: Adding P2P Application Shield",
     {"GetRunningState"},
     L"GetHealth: Ignoring P2P Applicaiton Shield due to error in collecting it's attributes. Prev. Num "
     L"Attr 3 Cur. Num Attr 2",
     L"GetHealth: Oesis SDK Wrapper for V4 not initialized. Not updating P2P Application list using V4.",
     L"GetHealth: Failed to detect installed P2P Apps using V4. Error - -5"},
    {"disk encryption",
     [] { return new CDiskEncryptionV4HealthClassInfoFactory(nullptr); },
     3,
     {L"CDiskEncryptionV4HealthClassInfoFactory: Oesis SDK Version - 4.3.1 Resource Version - 2088"},
     L"GetHealth: Adding DiskEncryption application Shield",
     {},
     L"",
     L"UpdateDiskEncApps: Oesis SDK Wrapper for V4 not initialized. Not updating DiskEncryption Application "
     L"list using V4.",
     L"UpdateDiskEncApps: Failed to detect installed DiskEncryption Apps using V4. Error - -5"},
};

class SdkClassLogLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting is global, so it is pointed at the scratch file before any class is created,
        // and TearDown empties it again for the tests that follow.
        qs_settings::Set("VolumesStateFile", m_dir / "volumes.conf");
        m_dir.Write("volumes.conf", "mount /dev/disk1s1 /\n");
        // Both versions appear literally in the expected lines of the table and have to be
        // scripted before construction, when the classes log them.
        Script().sdkVersion = "4.3.1";
        Script().resourceVersion = "2088";
    }
    void TearDown() override { qs_settings::Set("VolumesStateFile", ""); }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }

    // Keeps only the message text of each captured line, in log order, so that a row can be
    // matched without the line's other fields.
    static std::vector<std::wstring> Messages(const qs_test::LogCapture& log)
    {
        std::vector<std::wstring> messages;
        for (const qs_test::LogLine& line : log.Lines())
            messages.push_back(line.message);
        return messages;
    }

    qs_test::ScratchDir m_dir;
    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
    qs_test::FakeCommandRunner m_runner;
};

TEST_F(SdkClassLogLinesTest, EachClassLogsItsOwnCollectionLines)
{
    // Each class goes through three blocks, each with a new instance: a normal collection with a
    // refresh, a failed detection, and a missing adapter. A new instance has no cached products,
    // so it has to detect.
    for (const ClassLines& c : kClasses) {
        SCOPED_TRACE(c.name);
        OesisProductInfo product;
        product.m_productName = "Shield";
        product.m_version = "2";
        product.m_vendorName = "Maker";
        Script().products[c.category] = {product};
        // The previous class left DetectProducts failing with -5; without this the first
        // collection here would fail too.
        Script().results.clear();
        {
            // The capture starts before the class is created, because the version lines are
            // written by the constructor.
            qs_test::LogCapture log;
            std::unique_ptr<CSdkHealthClassInfoFactory> health(c.create());
            for (const std::wstring& line : c.versions)
                EXPECT_THAT(Messages(log), Contains(line));
            CHealthClassInfo record;
            EXPECT_EQ(0, health->GetHealth(record));
            EXPECT_THAT(Messages(log), Contains(c.added));
            if (!c.failing.empty()) {
                // The calls start failing only after a good report, since the product is left out
                // by comparison with the previous attribute count.
                for (const std::string& op : c.failing)
                    Script().results[op] = -5;
                // Lets the record age to the refresh period; otherwise the cached answer would be
                // returned and the failing calls never made.
                m_clock.Advance(seconds(60));
                EXPECT_EQ(0, health->GetHealth(record));
                // The same record object is filled again, so Shield must be gone from it and not
                // left over from the first collection.
                EXPECT_EQ(0u, record.m_applicationMap.count("Shield"));
                EXPECT_THAT(Messages(log), Contains(c.ignored));
            }
        }
        {
            Script().results["DetectProducts"] = -5;
            std::unique_ptr<CSdkHealthClassInfoFactory> health(c.create());
            // Captured after construction here, so only the lines of the collection are searched.
            qs_test::LogCapture log;
            CHealthClassInfo record;
            health->GetHealth(record);
            EXPECT_THAT(Messages(log), Contains(c.detectionFailed));
        }
        {
            // Drops the present instance so that the next request goes to the factory set below,
            // which yields none. The cast gives the lambda the pointer type as its return type.
            COesisSDKWrapper::FreeInstance();
            const COesisSDKWrapper::Factory previous =
                COesisSDKWrapper::SetInstanceFactory([] { return static_cast<COesisSDKWrapper*>(nullptr); });
            std::unique_ptr<CSdkHealthClassInfoFactory> health(c.create());
            // Put back as soon as the class exists, so the next row gets the fake again. The line
            // expected below also shows that the class keeps what it got at construction and does
            // not ask for an adapter again.
            COesisSDKWrapper::SetInstanceFactory(previous);
            qs_test::LogCapture log;
            CHealthClassInfo record;
            health->GetHealth(record);
            EXPECT_THAT(Messages(log), Contains(c.noAdapter));
        }
    }
}

} // namespace
