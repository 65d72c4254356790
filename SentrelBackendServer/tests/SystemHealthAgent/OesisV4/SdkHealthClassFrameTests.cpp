// The frame of the SDK-backed classes on a probe class whose attribute count
// per product is scripted; every SDK-backed class shares this behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace VELMAR_COMMON;
using qs_test::VerdictApp;
using qs_test::VerdictClass;
using std::chrono::seconds;
using DropRule = SdkHealthClassTraits::DropRule;
using namespace std::string_literals;

namespace {

// The value expected from both a failed collection and a failed evaluation.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
// The one attribute id that makes the probe's own check fail; the tests put it into an evaluation
// to trigger text, check and remediation.
constexpr UINT16 kWantsAction = 9;
const std::wstring kHeader = L"\nAntiVirus Check:\r";

// Holds the traits in a base of their own. Bases are built in the order they are listed, so the
// traits are complete when the frame's constructor receives them; as a plain member of Probe they
// would be built too late.
struct TraitsHolder {
    // The tests below lean on several of these values: 3 is the class id, "probe" the key of the
    // JSON result, 5 the SDK category whose products are scripted, and 13, 14 and 12 the ids of
    // the common attributes. Only the dropping rule varies.
    explicit TraitsHolder(DropRule rule)
        : probeTraits{3,
                      "probe",
                      5,
                      L"CProbe",
                      L"Probe",
                      L"Probe Application list",
                      L"probe Apps",
                      L"Probe application",
                      L"Probe application",
                      false,
                      false,
                      L"AVRemediationHandler",
                      59,
                      60,
                      0,
                      0,
                      13,
                      14,
                      12,
                      397,
                      rule,
                      true}
    {
    }
    SdkHealthClassTraits probeTraits;
};

// Reports counts[name] attributes (ids 100 up, each the vendor name), one
// SDK call per product; its own handler acts on attribute 9.
class Probe : private TraitsHolder, public CSdkHealthClassInfoFactory {
public:
    explicit Probe(DropRule rule = DropRule::FewerAndAtMostTwo)
        : TraitsHolder(rule), CSdkHealthClassInfoFactory(probeTraits, logger(), nullptr)
    {
    }
    // Static, because the constructor passes the logger to its base before the Probe exists. All
    // probes share this one object, so a level set by one evaluation is still there for the next
    // probe.
    static const Logger& logger()
    {
        static const Logger s_log("ZuvURI.ProbeV4HealthClassInfoFactory");
        return s_log;
    }
    // Keyed by product name. A product without an entry gets one attribute, and an entry of 0
    // gives a product with none.
    std::map<std::string, int> counts;
    bool ownResult = true;

protected:
    void AddClassAttributes(const std::string& name, CApplicationInfo& app) override
    {
        OesisAppStatus status;
        // The status itself is not used. The call is made so that tests can count it: two products
        // read means two more GetRunningState calls.
        m_pOesisSDKWrapper->GetRunningState(*FindProduct(name), status);
        auto count = counts.find(name);
        // A count of 3 gives ids 100, 101 and 102. The value is the vendor name, which lets a test
        // tell two products of the same name apart.
        for (int i = 0; i < (count == counts.end() ? 1 : count->second); ++i)
            app.AddAttribute(CAttribute(static_cast<UINT16>(100 + i), FindProduct(name)->m_vendorName));
    }
    bool TakeRemediationInterface(CRemediationHandler& handler) override
    {
        // The cast gives null for a handler that lacks the anti-virus interface, and the false
        // result then tells the frame that it cannot remediate through it.
        m_handler = dynamic_cast<CAVRemediationHandler*>(&handler);
        return m_handler != nullptr;
    }
    // The handler belongs to the caller, so the borrowed pointer is cleared and not kept for a
    // later evaluation.
    void DropRemediationInterface() override { m_handler = nullptr; }
    // An application without attribute 9 passes with no text and no check. Otherwise the check and
    // the text are added whether or not remediation is allowed; only the scan request depends on
    // it.
    bool ProcessClassAttributes(const CApplicationInfo& app, BOOL allowed, CShaMessages& messages,
                                BOOL notify) override
    {
        if (app.m_attributeMap.count(kWantsAction) == 0)
            return true;
        messages.AddFailedCheck("probe_check", "failed");
        messages.AddMessage(L"probe text\r");
        // This test also protects the pointer: in an evaluation without remediation the handler
        // may lack the interface, and m_handler is then null.
        if (allowed)
            m_handler->FullSystemScanV4(app.m_strName, notify);
        return ownResult;
    }
    std::wstring MissingValueText(int code, const std::wstring& name) const override
    {
        // Puts the decoded number into the text in decimal, so a test can see how the attribute's
        // bytes were read.
        return L"missing " + std::to_wstring(code) + L" of " + name + L"\r";
    }

private:
    CAVRemediationHandler* m_handler = nullptr;
};

// Every product gets signature 1, so in these tests products differ by name and vendor only.
OesisProductInfo Product(const std::string& name, const std::string& vendor = "Maker")
{
    OesisProductInfo product;
    product.m_productName = name;
    product.m_vendorName = vendor;
    product.m_signature = 1;
    return product;
}

class SdkFrameTest : public ::testing::Test {
protected:
    // Key 5 has to equal the category in the probe's traits, or detection would find no products.
    void SetUp() override { Script().products[5] = {Product("Alpha"), Product("Beta")}; }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    CHealthClassInfo Collect(Probe& probe, HRESULT expected = 0)
    {
        CHealthClassInfo record;
        EXPECT_EQ(expected, probe.GetHealth(record));
        return record;
    }
    // Takes the evaluation by value because ProcessHealthResponse needs a record it may change;
    // the caller's stays as it was.
    HRESULT Evaluate(Probe& probe, CHealthClassInfo evaluation, BOOL remediate, CRemediationHandler& handler)
    {
        // A new message object for each call, so Messages() shows the texts of the latest
        // evaluation only. Messages() must not be called before the first Evaluate, as the pointer
        // is null until then.
        m_messages = std::make_unique<CShaMessages>();
        return probe.ProcessHealthResponse(evaluation, 1, remediate, *m_messages, handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }

    qs_test::FakeSdkInstall m_sdk;
    qs_test::ManualClock m_clock;
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

// Two ages are followed through call counts: GetRunningState shows that the record was refreshed,
// DetectProducts that the product list was read again. With two products a refresh adds two status
// calls.
TEST_F(SdkFrameTest, CachedAnswersWithinTheRefreshPeriodAndDetectionAfterItsOwn)
{
    Probe probe;
    const CHealthClassInfo first = Collect(probe);
    EXPECT_EQ(2u, first.m_applicationMap.size());
    EXPECT_TRUE(first.m_bCompare);
    EXPECT_EQ(HEALTH_CLASS_ANTIVIRUS, first.m_classId);
    EXPECT_EQ(1u, Script().Calls("DetectProducts"));
    EXPECT_EQ(2u, Script().Calls("GetRunningState"));

    // At 10 s the record is still fresh: the answer is equal and the status count stays at 2.
    m_clock.Advance(seconds(10));
    EXPECT_EQ(first, Collect(probe));
    EXPECT_EQ(2u, Script().Calls("GetRunningState"));

    m_clock.Advance(seconds(50)); // 60 s: refresh, but the products are 60 s old
    Collect(probe);
    EXPECT_EQ(4u, Script().Calls("GetRunningState"));
    EXPECT_EQ(1u, Script().Calls("DetectProducts"));

    // A second probe has its own cache, so its first collection detects again (count 2). After 61
    // s its products are past their limit, which 60 s was not, and the count becomes 3.
    Probe other;
    Collect(other);
    m_clock.Advance(seconds(61));
    Collect(other);
    EXPECT_EQ(3u, Script().Calls("DetectProducts"));

    // resetCache and a remediating evaluation make the record stale.
    other.resetCache();
    // The clock has not moved, so the fourth detection comes from the reset alone: it drops the
    // product list along with the record.
    Collect(other);
    EXPECT_EQ(4u, Script().Calls("DetectProducts"));
    // Even a healthy evaluation without applications makes the record stale when the remediate
    // flag is set. The product list survives: two more status calls follow, but no detection.
    Evaluate(other, VerdictClass(3, 0, {}), TRUE, m_handler);
    const size_t before = Script().Calls("GetRunningState");
    Collect(other);
    EXPECT_EQ(before + 2, Script().Calls("GetRunningState"));
    EXPECT_EQ(4u, Script().Calls("DetectProducts"));
}

TEST_F(SdkFrameTest, CollectFlagOffLeavesTheRecordAsItWas)
{
    Probe probe;
    probe.setEnableCollectHealth(false);
    // Filled with values that a collection would overwrite, so any write to the record would show.
    CHealthClassInfo record = VerdictClass(7, 5, {VerdictApp("kept", 1, {{1, "x"}})});
    const CHealthClassInfo before = record;
    EXPECT_EQ(0, probe.GetHealth(record));
    EXPECT_EQ(before.m_classId, record.m_classId);
    EXPECT_EQ(before.m_hrStatus, record.m_hrStatus);
    EXPECT_EQ(before.m_applicationMap, record.m_applicationMap);
    EXPECT_EQ(0u, Script().Calls("DetectProducts"));
}

TEST_F(SdkFrameTest, AFailedDetectionIsRetriedAtTheNextCall)
{
    Probe probe;
    Script().results["DetectProducts"] = -5;
    CHealthClassInfo record = VerdictClass(7, 5, {});
    EXPECT_EQ(kFail, probe.GetHealth(record));
    EXPECT_EQ(7, record.m_classId);
    // The clock stands still between the two calls, so the second detection proves that a failure
    // is not cached as an answer.
    EXPECT_EQ(kFail, probe.GetHealth(record));
    EXPECT_EQ(2u, Script().Calls("DetectProducts"));
    // Success is picked up at once, without waiting for a period to pass.
    Script().results["DetectProducts"] = 0;
    EXPECT_EQ(2u, Collect(probe).m_applicationMap.size());
}

TEST_F(SdkFrameTest, NamelessProductsAreSkippedAndTheLaterOfTwoNamesWins)
{
    // The record is keyed by name, so three products leave one entry. Its attribute 100 carries
    // the vendor and shows which of the two Alphas was kept.
    Script().products[5] = {Product(""), Product("Alpha", "first"), Product("Alpha", "second")};
    Probe probe;
    const CHealthClassInfo record = Collect(probe);
    ASSERT_EQ(1u, record.m_applicationMap.size());
    EXPECT_EQ("second", record.m_applicationMap.at("Alpha").m_attributeMap.at(100).m_strValue);
}

TEST_F(SdkFrameTest, DroppingRulesCompareWithThePreviousReport)
{
    // The counts are Alpha's attributes in two successive reports. FewerAndAtMostTwo drops on a
    // fall to two or less: 5 to 2 goes, 5 to 3 stays, and 2 to 2 stays because nothing fell. Fewer
    // drops on any fall, so 5 to 3 goes. EmptyOnly keeps 5 to 1 and drops only at 0.
    struct Case {
        DropRule rule;
        int before;
        int now;
        bool kept;
    } cases[] = {
        {DropRule::FewerAndAtMostTwo, 5, 2, false},
        {DropRule::FewerAndAtMostTwo, 3, 2, false},
        {DropRule::FewerAndAtMostTwo, 3, 3, true},
        {DropRule::FewerAndAtMostTwo, 2, 2, true},
        {DropRule::FewerAndAtMostTwo, 5, 3, true},
        {DropRule::FewerAndAtMostTwo, 1, 0, false},
        {DropRule::Fewer, 3, 2, false},
        {DropRule::Fewer, 5, 3, false},
        {DropRule::Fewer, 2, 2, true},
        {DropRule::EmptyOnly, 5, 1, true},
        {DropRule::EmptyOnly, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.rule)) + ": " + std::to_string(c.before) + " -> " +
                     std::to_string(c.now));
        // The previous report is kept by the probe, so each case starts with a new one.
        Probe probe(c.rule);
        probe.counts["Alpha"] = c.before;
        Collect(probe);
        // Without this step the second collection would be answered from the cache and the new
        // count never read.
        m_clock.Advance(seconds(60));
        probe.counts["Alpha"] = c.now;
        EXPECT_EQ(c.kept, Collect(probe).m_applicationMap.count("Alpha") == 1);
        // Beta keeps its single attribute throughout, which shows that the rule is applied to each
        // product and not to the whole report.
        EXPECT_EQ(1u, Collect(probe).m_applicationMap.count("Beta"));
        if (!c.kept && c.now > 0) {
            // Left out, it is no longer compared with: the next refresh has it.
            m_clock.Advance(seconds(60));
            EXPECT_EQ(1u, Collect(probe).m_applicationMap.count("Alpha"));
        }
    }
}

TEST_F(SdkFrameTest, AHealthyClassGivesOnlyItsStatus)
{
    Probe probe;
    // The class status of 0 decides: Alpha is marked unhealthy and carries attribute 9, yet it
    // gets no entry in the result, no text and no remediation.
    EXPECT_EQ(0, Evaluate(probe, VerdictClass(3, 0, {VerdictApp("Alpha", 1, {{kWantsAction, ""}})}), TRUE,
                          m_handler));
    Json::Value want;
    want["probe"]["apt"] = "HEALTHY";
    EXPECT_EQ(want, probe.getLastHealthCheckResult());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(m_handler.Calls().empty());
}

TEST_F(SdkFrameTest, UnhealthyApplicationsGetTheHeaderOnceAndTheirChecks)
{
    Probe probe;
    // Three outcomes in one evaluation: Alpha is unhealthy but has no failing check, Beta fails
    // its check, and Gamma is healthy, so its attribute 9 is not acted on.
    const HRESULT rc =
        Evaluate(probe,
                 VerdictClass(3, 1,
                              {VerdictApp("Alpha", 1, {}), VerdictApp("Beta", 1, {{kWantsAction, ""}}),
                               VerdictApp("Gamma", 0, {{kWantsAction, ""}})}),
                 TRUE, m_handler);
    EXPECT_EQ(0, rc);
    EXPECT_EQ((std::list<std::wstring>{kHeader, L"probe text\r"}), Messages());
    const Json::Value result = probe.getLastHealthCheckResult()["probe"];
    EXPECT_EQ("UNHEALTHY", result["apt"].asString());
    EXPECT_EQ("UNHEALTHY", result["Alpha"]["apt"].asString());
    EXPECT_FALSE(result["Alpha"].isMember("failed_checks"));
    EXPECT_EQ("failed", result["Beta"]["failed_checks"]["probe_check"].asString());
    EXPECT_EQ("HEALTHY", result["Gamma"]["apt"].asString());
    // The 1 is the notify flag handed on to the handler.
    EXPECT_EQ(std::vector<std::string>{"FullSystemScanV4(Beta,1)"}, m_handler.Calls());
}

TEST_F(SdkFrameTest, TheHeaderComesOnlyWithTextsTheUserIsShown)
{
    // The applications are taken in name order.
    const CApplicationInfo silent = VerdictApp("Alpha", 1, {});
    const CApplicationInfo texted = VerdictApp("Beta", 1, {{kWantsAction, ""}});
    // Able sorts before Beta, so the application without notification is the first one taken in
    // the mixed case.
    const CApplicationInfo unnotified =
        VerdictApp("Able", 1, {{kWantsAction, ""}, {EnableNotification, "\0"s}});
    struct Case {
        const char* name;
        CHealthClassInfo evaluation;
        std::list<std::wstring> texts;
    } cases[] = {
        {"only an application without texts", VerdictClass(3, 1, {silent}), {}},
        {"without texts, then with", VerdictClass(3, 1, {silent, texted}), {kHeader, L"probe text\r"}},
        {"not notified, then notified", VerdictClass(3, 1, {unnotified, texted}), {L"probe text\r"}},
        {"notified twice",
         VerdictClass(3, 1, {texted, VerdictApp("Gamma", 1, {{kWantsAction, ""}})}),
         {kHeader, L"probe text\r", L"probe text\r"}},
    };
    for (const Case& c : cases) {
        Probe probe;
        // Remediation is off, so only texts are produced and the shared handler is not asked for
        // anything.
        Evaluate(probe, c.evaluation, FALSE, m_handler);
        EXPECT_EQ(c.texts, Messages()) << c.name;
    }
}

TEST_F(SdkFrameTest, NotificationAndRemediationFlagsOfAnApplication)
{
    Probe probe;
    // EnableNotification 0: no texts, but the checks and the remediation stay.
    EXPECT_EQ(
        0, Evaluate(probe,
                    VerdictClass(3, 1,
                                 {VerdictApp("Alpha", 1, {{kWantsAction, ""}, {EnableNotification, "\0"s}})}),
                    TRUE, m_handler));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("failed",
              probe.getLastHealthCheckResult()["probe"]["Alpha"]["failed_checks"]["probe_check"].asString());
    // The handler is still asked, but with notify 0.
    EXPECT_EQ(std::vector<std::string>{"FullSystemScanV4(Alpha,0)"}, m_handler.Calls());
    // With notification off the class logger is set to Error, and it stays so after the evaluation
    // has returned.
    EXPECT_EQ(LogLevel::Error, Probe::logger().Level());

    // EnableRemediation 0 or empty, or no remediate flag: nothing is asked.
    for (const std::map<UINT16, std::string>& attributes :
         {std::map<UINT16, std::string>{{kWantsAction, ""}, {EnableRemediation, "\0"s}},
          std::map<UINT16, std::string>{{kWantsAction, ""}, {EnableRemediation, ""}}}) {
        Evaluate(probe, VerdictClass(3, 1, {VerdictApp("Alpha", 1, attributes)}), TRUE, m_handler);
    }
    Evaluate(probe, VerdictClass(3, 1, {VerdictApp("Alpha", 1, {{kWantsAction, ""}})}), FALSE, m_handler);
    // The recorder is not cleared, so the one call is still the first evaluation's; the three
    // later ones added none.
    EXPECT_EQ(1u, m_handler.Calls().size());
    // The last evaluation notifies again, which puts back the earlier state: no level of the
    // logger's own.
    EXPECT_EQ(std::nullopt, Probe::logger().Level()); // notifying again: the saved level
}

TEST_F(SdkFrameTest, WithoutTheClassInterfaceNothingIsProcessed)
{
    Probe probe;
    CLoggingFWRemediationHandler firewallOnly;
    // The interface is asked for before any application is looked at, so Alpha is missing from the
    // result below.
    EXPECT_EQ(kFail, Evaluate(probe, VerdictClass(3, 1, {VerdictApp("Alpha", 1, {{kWantsAction, ""}})}), TRUE,
                              firewallOnly));
    Json::Value want;
    want["probe"]["apt"] = "UNHEALTHY";
    EXPECT_EQ(want, probe.getLastHealthCheckResult());
    EXPECT_TRUE(Messages().empty());
    // Without remediate the interface is not needed.
    EXPECT_EQ(0, Evaluate(probe, VerdictClass(3, 1, {VerdictApp("Alpha", 1, {{kWantsAction, ""}})}), FALSE,
                          firewallOnly));
    // The two texts are the header and the probe's own.
    EXPECT_EQ(2u, Messages().size());
}

TEST_F(SdkFrameTest, CommonAttributesGiveTheirTextsInOrder)
{
    // For each case, the texts that follow the header and the failed checks expected for Alpha; a
    // null value means that there are none.
    struct Case {
        std::map<UINT16, std::string> attributes;
        std::list<std::wstring> texts;
        Json::Value checks;
    };
    // The check records the evaluated application, Alpha, while the text in the last case names
    // the value of attribute 13, Shield.
    Json::Value installed;
    installed["app_not_installed"] = "Alpha";
    Json::Value version;
    version["product_version_check"] = "failed";
    Json::Value both = installed;
    both["product_version_check"] = "failed";
    // Attribute 14 is read low byte first: 01 00 is 1, 00 01 is 256, and a single byte 03 is 3. A
    // blank attribute 12 leaves the target version out of the text. In the last case the install
    // text comes before the upgrade text, although 12 sorts before 13 in the map.
    const Case cases[] = {
        {{{14, "\x01\x00"s}}, {L"missing 1 of Alpha\r"}, Json::Value()},
        {{{14, "\x00\x01"s}}, {L"missing 256 of Alpha\r"}, Json::Value()},
        {{{14, "\x03"s}}, {L"missing 3 of Alpha\r"}, Json::Value()},
        {{{12, " "}}, {L"Upgrade Alpha application.\r"}, version},
        {{{12, "10.2"}}, {L"Upgrade Alpha application to 10.2.\r"}, version},
        {{{NotificationString, "Quarantined"}, {13, "Shield"}, {12, " "}},
         {L"Quarantined\r", L"Install Shield application.\r", L"Upgrade Alpha application.\r"},
         both},
    };
    for (const Case& c : cases) {
        Probe probe;
        // A common attribute makes the evaluation fail, unlike the probe's own check, which
        // returns 0 in the tests above.
        EXPECT_EQ(kFail, Evaluate(probe, VerdictClass(3, 1, {VerdictApp("Alpha", 1, c.attributes)}), FALSE,
                                  m_handler));
        std::list<std::wstring> want = c.texts;
        want.push_front(kHeader);
        EXPECT_EQ(want, Messages());
        // Attribute 14 gives a text but no failed check; get() then returns the null default and
        // creates no entry.
        EXPECT_EQ(c.checks.isNull() ? Json::Value() : c.checks,
                  probe.getLastHealthCheckResult()["probe"]["Alpha"].get("failed_checks", Json::Value()));
    }
}

TEST_F(SdkFrameTest, TheFirewallPatchAndPeerToPeerClassesAreInTheEngineList)
{
    const std::map<uint32_t, std::string> want = {{2, "firewall"}, {11, "patch_agent"}, {5, "p2p"}};
    std::map<uint32_t, std::string> got;
    std::vector<uint32_t> order;
    for (const CHealthFactoryEx::SdkClassFactory& factory : CHealthFactoryEx::DefaultSdkClassFactories()) {
        // create() hands over a raw pointer, and the unique_ptr takes ownership of it.
        std::unique_ptr<CHealthClassInfoFactory> created(factory.create(nullptr));
        order.push_back(created->getHealthClassId());
        // Names and base type are checked for these three classes only; the others count just
        // towards the order.
        if (want.count(created->getHealthClassId()) != 0) {
            got[created->getHealthClassId()] = created->getHealthClassNameForJson();
            EXPECT_NE(nullptr, dynamic_cast<CSdkHealthClassInfoFactory*>(created.get()));
        }
    }
    EXPECT_EQ(want, got);
    // Anti-virus, firewall, patch management, peer-to-peer, virtual machine,
    // disk encryption.
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 11, 5, 14, 16}), order);
}

} // namespace
