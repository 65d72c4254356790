/*
 * Exercises the facade over the whole life of the SDK: operations before set-up, set-up with good
 * and bad files or replies, teardown, a second set-up, and operations that run while both
 * alternate. Initialize checks the signatures, loads the library, sends the settings and creates
 * the modules; Deinitialize removes the modules but leaves the library loaded. The tests see these
 * steps from outside, through return values, the count of modules that answer, the captured log
 * and the journal of the scripted SDK. The facade and the library wrapper are both reached through
 * GetInstance, so the fixture frees the facade after each test, and a changed script is put in
 * place before the set-up that is to use it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

// Logged once per passed signature check, so counting this line tells how many set-ups ran in full
// and how many ended early as already initialised.
const wchar_t kSignatureChecked[] = L"VerifyOesisSDKBinarySignature: Binary signature verification succeeded";

// A single setting, which reaches the SDK as {"config":{"silent_mode":true}}.
OesisSettings Settings()
{
    JSON_WRAPPER::ValueObj on;
    static_cast<Json::Value&>(on) = true;
    return {{L"silent_mode", on}};
}

// The signature is what identifies the product in requests and the name is what log lines quote;
// the other fields keep their defaults.
OesisProductInfo Product(int64_t signature, const std::string& name)
{
    OesisProductInfo product;
    product.m_signature = signature;
    product.m_productName = name;
    return product;
}

// One product operation of each module: how many answer something else
// than -5.
int ModulesAnswering(COesisSDKWrapper& sdk)
{
    // The product need not be known to the SDK. An error other than -5 still counts, since it
    // shows that the module was there to answer.
    const OesisProductInfo product = Product(21, "Hyper");
    std::vector<OesisProductInfo> products;
    OesisAVRTPStatus rtp;
    OesisAppStatus status;
    OesisDiskEncryptionState encryption;
    OesisVirtualMachineHostInfo host;
    // In order, the calls reach the core, anti-malware, firewall, disk encryption, patch
    // management and virtual machine modules. A new module needs a call here, and the expected 6
    // in the tests then changes with it.
    const int32_t results[] = {
        sdk.DetectProducts(14, products),        sdk.GetAntiVirusRTPStatus(product, rtp),
        sdk.GetFirewallStatus(product, status),  sdk.GetDiskEncryptionState(product, encryption),
        sdk.GetPatchAgentState(product, status), sdk.IsMachineVirtual(host)};
    int answering = 0;
    // The comparison adds 1 or 0, so 6 means a complete set-up and 0 means that no module exists.
    for (int32_t result : results)
        answering += result != -5;
    return answering;
}

// Adds the facade to the SDK fixture. Run, further down, calls this TearDown itself between cases,
// so each case gets a facade that has not been set up.
class SdkSetUpTest : public qs_test::SdkWorld {
protected:
    void TearDown() override
    {
        // The facade goes first, while the files and the library state that the base class tears
        // down are still in place.
        COesisSDKWrapper::FreeInstance();
        SdkWorld::TearDown();
    }
    // Looks the instance up on each call, because FreeInstance ends the old one; a reference kept
    // across FreeInstance or TearDown would dangle.
    COesisSDKWrapper& Sdk() { return *COesisSDKWrapper::GetInstance(); }
};

TEST_F(SdkSetUpTest, EveryProductOperationBeforeSetUpAnswersMinusFiveWithItsLine)
{
    COesisSDKWrapper& sdk = Sdk();
    // The records below are shared by the rows of the table. That works because an operation
    // without its module has no result to write into them.
    OesisProductInfo p = Product(21, "Hyper");
    OesisAppStatus status;
    OesisAppInstallationDirectories directories;
    OesisOSInfo os;
    OesisAVDefinitions definitions;
    OesisAVRTPStatus rtp;
    OesisAVLastScanTime scan;
    bool flag = false;
    OesisPatchAgentPatchesList patches;
    OesisDiskEncryptionState encryption;
    OesisVirtualMachineHostInfo host;
    OesisVirtualMachineList guests;
    OesisVirtualMachineInfo guest;
    guest.m_name = "Guest";
    // A row pairs one facade operation with the one line it must log when its module is absent.
    struct Case {
        std::function<int32_t()> call;
        std::wstring line; // empty: the operation logs nothing
    };
    // These endings name the object an operation depends on, so a row also fails if the operation
    // asks for the wrong module.
    const std::wstring core = L". Oesis Core object is not created.";
    const std::wstring am = L". Oesis AntiMalware object is not created.";
    const std::wstring fw = L". Oesis Firewall object is not created.";
    const std::wstring pm = L". Oesis Patch Management object is not created.";
    const std::wstring vm = L". Oesis Virtual Machine object is not created.";
    const std::vector<Case> cases = {
        {[&] {
             std::vector<OesisProductInfo> products;
             return sdk.DetectProducts(5, products);
         },
         L""},
        {[&] { return sdk.GetRunningState(p, status); },
         L"GetRunningState: Failed to read running state of Hyper" + core},
        {[&] { return sdk.TerminateProcess(p); },
         L"TerminateProcess: Failed to terminate processes of Hyper" + core},
        {[&] { return sdk.GetInstallationDirectories(p, directories); },
         L"GetInstallationDirectories: Failed to read installation directories of Hyper" + core},
        {[&] { return sdk.GetOSInfo(os); }, L"GetOSInfo: Failed to read os info" + core},
        {[&] { return sdk.GetAntiVirusDefinitions(p, 7, definitions); },
         L"GetAntiVirusDefinitions: Failed to read anti virus definitions of Hyper" + am},
        {[&] { return sdk.GetAntiVirusRTPStatus(p, rtp); },
         L"GetAntiVirusRTPStatus: Failed to read real time protection status of Hyper" + am},
        {[&] { return sdk.GetAntiVirusLastScanTime(p, "full", scan); },
         L"GetAntiVirusLastScanTime: Failed to read last scan time of Hyper" + am},
        {[&] { return sdk.StartAntiVirusDefinitionsUpdate(p); },
         L"StartAntiVirusDefinitionsUpdate: Failed to update anti virus definitions of Hyper" + am},
        {[&] { return sdk.EnableAntiVirusRTPStatus(p); },
         L"EnableAntiVirusRTPStatus: Failed to enable real time protection of Hyper" + am},
        {[&] { return sdk.IsAntiVirusScanInProgress(p, flag); },
         L"IsAntiVirusScanInProgress: Failed to read scan state of Hyper" + am},
        {[&] { return sdk.StartAntiVirusScan(p, "full", "/", false); },
         L"StartAntiVirusScan: Failed to start scan using Hyper" + am},
        {[&] { return sdk.GetFirewallStatus(p, status); },
         L"GetFirewallStatus: Failed to read firewall status of Hyper" + fw},
        {[&] { return sdk.SetFirewallStatus(p, true); },
         L"SetFirewallStatus: Failed to set firewall status of Hyper" + fw},
        {[&] { return sdk.GetPatchAgentState(p, status); },
         L"GetPatchAgentState: Failed to get patch agent state of - Hyper" + pm},
        {[&] { return sdk.GetPatchAgentMissingPatches(p, patches); },
         L"GetPatchAgentMissingPatches: Failed to get missing patches of - Hyper" + pm},
        {[&] { return sdk.SetPatchAgentState(p, true); },
         L"SetPatchAgentState: Failed to set patch agent state of - Hyper" + pm},
        {[&] { return sdk.InstallPatchAgentMissingPatches(p, patches); },
         L"InstallPatchAgentMissingPatches: Failed to install missing patches of - Hyper" + pm},
        {[&] { return sdk.GetDiskEncryptionState(p, encryption); },
         L"GetDiskEncryptionState: Failed to read disk encryption state of Hyper. Oesis DisKEncryption "
         L"object is not "
         L"created."},
        {[&] { return sdk.IsMachineVirtual(host); },
         L"IsMachineVirtual: Failed to read Is Machine Virtual" + vm},
        {[&] { return sdk.GetVirtualMachineVMList(p, guests); },
         L"GetVirtualMachineVMList: Failed to read virtual machines of Hyper" + vm},
        {[&] { return sdk.ManageVirtualMachine(guest, "suspend", true); },
         L"ManageVirtualMachine: Failed to change status of virtual machine 'Guest' to suspend" + vm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        qs_test::LogCapture log;
        EXPECT_EQ(c.call(), -5);
        if (!c.line.empty()) {
            // An exact count, so the line must be neither missing nor logged twice for one call.
            EXPECT_EQ(log.Count(c.line), 1u);
        }
    }
    // The version getters answer false instead of -5 and must leave the caller's string as it was.
    std::string version = "kept";
    EXPECT_FALSE(sdk.GetSDKVersion(version));
    EXPECT_FALSE(sdk.GetResourceVersion(version));
    EXPECT_EQ(version, "kept");
    EXPECT_EQ(Journal(), ""); // the SDK was never reached
}

// Walks one facade through set-up, a repeated set-up, teardown and a new set-up, with one log
// capture over the whole walk so that the counts add up.
TEST_F(SdkSetUpTest, SetUpOnceThenTeardownLeavesNoModuleAndTheNextSetUpIsWhole)
{
    COesisSDKWrapper& sdk = Sdk();
    qs_test::LogCapture log;
    ASSERT_EQ(sdk.Initialize(Settings()), 0);
    EXPECT_NE(Journal().find("{\"config\":{\"silent_mode\":true}}"), std::string::npos);
    EXPECT_EQ(ModulesAnswering(sdk), 6);
    std::string version;
    EXPECT_TRUE(sdk.GetSDKVersion(version));
    EXPECT_EQ(version, "4.3.0");
    EXPECT_TRUE(sdk.GetResourceVersion(version));
    EXPECT_EQ(version, "1.0.0");

    // The repeated call answers 0 like the first but does no work: the count of signature checks
    // stays at 1.
    EXPECT_EQ(sdk.Initialize(Settings()), 0);
    EXPECT_TRUE(log.Contains(L"Initialize: Oesis V4 SDK already initialized."));
    EXPECT_EQ(log.Count(kSignatureChecked), 1u);

    EXPECT_EQ(sdk.Deinitialize(), 0);
    // From 6 back to 0: with the modules gone, operations answer -5 as they did before the first
    // set-up.
    EXPECT_EQ(ModulesAnswering(sdk), 0);
    EXPECT_TRUE(sdk.GetSDKVersion(version)); // versions outlive the teardown
    // The teardown does not unload the library, so the next set-up finds it in place.
    EXPECT_TRUE(COesisV4LibraryWrapper::GetInstance()->IsLoaded());

    EXPECT_EQ(sdk.Initialize(Settings()), 0);
    // The second full set-up checks the signatures again, even though the library was still
    // loaded.
    EXPECT_EQ(log.Count(kSignatureChecked), 2u);
    EXPECT_EQ(ModulesAnswering(sdk), 6);
}

// One way to prepare the installation or the script, and what Initialize and the facade must show
// afterwards. The tables fill it by position, so a field that is added or moved affects every row.
struct SetUpCase {
    const char* name;
    std::function<void()> prepare;
    int32_t result;
    bool loaded;
    int modules;
    std::string version; // "" when GetSDKVersion answers false
    bool initialised;    // a second Initialize answers "already"
    std::wstring logged;
};

// Shares one checking routine between the tables, so files and replies are judged by the same list
// of outcomes.
class SdkSetUpOutcomeTest : public SdkSetUpTest {
protected:
    void Run(const std::vector<SetUpCase>& cases);
};

// The check covers the companions too and comes before the load: with a sound main library the
// answer is still -47 and nothing is loaded.
TEST_F(SdkSetUpOutcomeTest, SignatureCheck)
{
    Run({
        {"a companion unsigned", [&] { std::filesystem::remove(sdk + "/libwautils.dylib.sig"); }, -47, false,
         0, "", false, L"Initialize: Oesis SDK binaries Signatuire failed."},
        {"a companion signed by another signer",
         [&] { Install(std::string(QS_WAAPI_DIR) + "/libwalocal.dylib", sdk + "/libwalocal.dylib", other); },
         -47, false, 0, "", false, L"Initialize: Oesis SDK binaries Signatuire failed."},
    });
}

// A negative status fails the set-up with that same number and leaves no module, though the
// library stays loaded. A status of 0 or more succeeds and is returned as 0, so 3 becomes 0. An
// empty or unparsable reply does not fail the set-up, and the six modules exist, but the facade
// does not count as initialised. The array [1,2] is valid JSON, so it does count, only without a
// version.
TEST_F(SdkSetUpOutcomeTest, SetUpStatusAndReply)
{
    Run({
        {"set-up -2 without a reply", [&] { Fixture(R"({"setup":{"status":-2,"reply":null}})"); }, -2, true,
         0, "", false, L"Initialize: Failed to initialize Oesis V4 SDK. Error no: -2"},
        {"set-up -2 with a reply", [&] { Fixture(R"({"setup":{"status":-2,"reply":"no licence"}})"); }, -2,
         true, 0, "", false, L"Initialize: Failed to initialize Oesis V4 SDK. Error on setup: no licence"},
        {"set-up 0 with an empty reply", [&] { Fixture(R"({"setup":{"status":0,"reply":""}})"); }, 0, true, 6,
         "", false, L"ProcessInitializationResult: Initialization result json is empty."},
        {"set-up 0 with a reply that is no JSON",
         [&] { Fixture(R"({"setup":{"status":0,"reply":"{oops"}})"); }, 0, true, 6, "", false,
         L"ProcessInitializationResult: Failed to parse json data."},
        {"set-up 0 with a reply of the wrong shape",
         [&] { Fixture(R"({"setup":{"status":0,"reply":[1,2]}})"); }, 0, true, 6, "", true,
         L"Deserialize: Message does not contain errors"},
        {"a positive set-up status is a success",
         [&] { Fixture(R"({"setup":{"status":3,"reply":{"configs":[{"module":"m","version":"5"}]}}})"); }, 0,
         true, 6, "5", true, L"Initialize: Initialized modules successfully."},
    });
}

void SdkSetUpOutcomeTest::Run(const std::vector<SetUpCase>& cases)
{
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pair gives each case a new facade and a new installation; prepare then changes the
        // files or the script before anything is loaded.
        TearDown();
        SetUp();
        c.prepare();
        qs_test::LogCapture log;
        // Fetched after TearDown, which has freed the facade of the case before.
        COesisSDKWrapper& sdk = Sdk();
        EXPECT_EQ(sdk.Initialize(Settings()), c.result);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(COesisV4LibraryWrapper::GetInstance()->IsLoaded(), c.loaded);
        EXPECT_EQ(ModulesAnswering(sdk), c.modules);
        std::string version;
        EXPECT_EQ(sdk.GetSDKVersion(version), !c.version.empty());
        // The string started empty, so this holds both when a version is returned and when the
        // getter answers false and writes nothing.
        EXPECT_EQ(version, c.version);
        // A set-up that left the flag clear is run again whole.
        const size_t checks = log.Count(kSignatureChecked);
        // Called for its log lines alone; its result repeats what the first call has shown.
        sdk.Initialize(Settings());
        EXPECT_EQ(log.Count(L"Initialize: Oesis V4 SDK already initialized."), c.initialised ? 1u : 0u);
        // An initialised facade returns early and adds no line, and a -47 case fails the check
        // again, so it adds none either. The others add one: for the set-up status -2, the count
        // goes from 1 to 2.
        EXPECT_EQ(log.Count(kSignatureChecked), checks + (c.initialised || c.result == -47 ? 0u : 1u));
    }
}

TEST_F(SdkSetUpTest, JournalFileOfTheFixtureGetsEveryJournalLine)
{
    const std::string file = dir.Path() + "/sdk-journal.log";
    // The path is pasted into the JSON text unescaped, so it must hold no quote or backslash.
    Fixture(R"({"journalFile": ")" + file + R"("})");
    COesisSDKWrapper& sdk = Sdk();
    ASSERT_EQ(sdk.Initialize(Settings()), 0);
    std::string version;
    EXPECT_TRUE(sdk.GetSDKVersion(version));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Without this check two empty texts would compare equal and the test would pass with no
    // journal at all.
    EXPECT_FALSE(Journal().empty());
    EXPECT_EQ(text.str(), Journal());
}

TEST_F(SdkSetUpTest, ALibraryLoadedUnderACaseVariantOfThePathIsNotLoadedAgain)
{
    // The link's relative target is resolved from the folder that holds the link, so LIBRARY leads
    // to the Library folder beside it and both spellings reach the same file.
    std::filesystem::create_directory_symlink("Library", dir.Path() + "/LIBRARY");
    const std::string variant = dir.Path() + "/LIBRARY/Application Support/QuillgateSentrel/libwaapi.dylib";
    ASSERT_TRUE(COesisV4LibraryWrapper::GetInstance()->LoadV4Library(
        StringUtils::convertStringToWideString(variant)));
    qs_test::LogCapture log;
    // The facade asks for its own spelling of the path. The wrapper recognises the library it
    // already holds, and the set-up goes on to create the modules.
    EXPECT_EQ(Sdk().Initialize(Settings()), 0);
    EXPECT_TRUE(log.Contains(L"LoadV4Library: Library already loaded."));
    EXPECT_FALSE(log.Contains(L"LoadV4Library: Successfully loaded"));
    EXPECT_EQ(ModulesAnswering(Sdk()), 6);
}

TEST_F(SdkSetUpTest, TeardownBeforeAnyLoadAndAFailedTeardown)
{
    qs_test::LogCapture log;
    // Nothing has been loaded yet, so the wrapper's -5 comes back through the facade.
    EXPECT_EQ(Sdk().Deinitialize(), -5);
    EXPECT_TRUE(log.Contains(L"Deinitialize: Failed to deinitialize Oesis SDK. Return code: -5"));

    Fixture(R"({"teardown":{"status":-9}})");
    ASSERT_EQ(Sdk().Initialize(Settings()), 0);
    // The SDK's error is returned, yet the modules are removed all the same; a failed teardown
    // does not leave the facade in its former state.
    EXPECT_EQ(Sdk().Deinitialize(), -9);
    EXPECT_TRUE(log.Contains(L"Deinitialize: Error on teardown. Return code: -9"));
    EXPECT_EQ(ModulesAnswering(Sdk()), 0);
    // The modules are gone, so the next set-up is a whole one, not "already
    // initialised" with every operation answering -5.
    log.Clear();
    // The log was cleared just before, so the count of 1 below belongs to this call and not to the
    // first set-up.
    EXPECT_EQ(Sdk().Initialize(Settings()), 0);
    EXPECT_FALSE(log.Contains(L"Initialize: Oesis V4 SDK already initialized."));
    EXPECT_EQ(log.Count(kSignatureChecked), 1u);
    EXPECT_EQ(ModulesAnswering(Sdk()), 6);
}

TEST_F(SdkSetUpTest, AFreedFacadeIsFollowedByOneThatIsNotSetUp)
{
    ASSERT_EQ(Sdk().Initialize(Settings()), 0);
    // Frees the facade without a Deinitialize, which must still take its modules away.
    COesisSDKWrapper::FreeInstance();
    qs_test::LogCapture log;
    // The reference is taken after the free, so it names the new object. The log capture also
    // starts after the first set-up, which makes the one signature check below that of the new
    // facade.
    COesisSDKWrapper& fresh = Sdk();
    EXPECT_EQ(ModulesAnswering(fresh), 0);
    EXPECT_EQ(fresh.Initialize(Settings()), 0);
    EXPECT_EQ(log.Count(kSignatureChecked), 1u);
    EXPECT_EQ(ModulesAnswering(fresh), 6);
}

TEST_F(SdkSetUpTest, GuestListCarriesTheProductAndSurvivesAFailedStateQuery)
{
    // Three guests, and for the state query, method 1020, three answers used in order: the
    // default, a failure with -9, and the default again.
    Fixture(R"({"products":[{"signature":21,"product":{"id":4,"name":"Hyper"},"vendor":{"id":1,"name":"V"},
        "categories":[14],"version":"9.1","hypervisor_type":2,
        "vms":[{"vm_id":"1","vm_name":"One","state":"running"},{"vm_id":"2","vm_name":"Two","state":"running"},
               {"vm_id":"3","vm_name":"Three","state":"suspended"}]}],
        "answers":{"1020":[{},{"status":-9},{}]}})");
    COesisSDKWrapper& sdk = Sdk();
    ASSERT_EQ(sdk.Initialize(Settings()), 0);
    std::vector<OesisProductInfo> products;
    // The product is read from the SDK rather than built by hand, so its version 9.1 is there to
    // be copied into the guests.
    ASSERT_EQ(sdk.DetectProducts(14, products), 0);
    ASSERT_EQ(products.size(), 1u);

    qs_test::LogCapture log;
    OesisVirtualMachineList list;
    // The list call makes one state query per guest. A failed query is logged and passed over, so
    // the whole still answers 0.
    EXPECT_EQ(sdk.GetVirtualMachineVMList(products[0], list), 0);
    ASSERT_EQ(list.m_virtualMachines.size(), 3u);
    // The guest Two is running in the fixture but is expected as unknown, because its query is the
    // one that fails. Three, after it, still gets its own state.
    const int32_t states[] = {OesisVirtualMachineInfo::STATE_RUNNING, OesisVirtualMachineInfo::STATE_UNKNOWN,
                              OesisVirtualMachineInfo::STATE_SUSPENDED};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.m_virtualMachines[i].m_productName, "Hyper");
        EXPECT_EQ(list.m_virtualMachines[i].m_productVersion, "9.1");
        EXPECT_EQ(list.m_virtualMachines[i].m_state, states[i]);
    }
    EXPECT_TRUE(
        log.Contains(L"GetVirtualMachineVMList: GetVirtualMachineState method failed for Two. Error - -9"));
    EXPECT_EQ(Calls(1020), 3u);

    // An empty list: one module call only.
    OesisVirtualMachineList none;
    // No product has signature 99, so the list comes back without guests and the number of state
    // queries stays at 3.
    EXPECT_EQ(sdk.GetVirtualMachineVMList(Product(99, "Empty"), none), 0);
    EXPECT_EQ(Calls(1020), 3u);
}

TEST_F(SdkSetUpTest, RecordsPassedByValueStayAsTheCallerHadThem)
{
    Fixture(R"({"products":[{"signature":21,"product":{"id":4,"name":"Hyper"},"categories":[12,14],
        "patches":[{"id":"p1"}],"vms":[{"vm_id":"1","vm_name":"One","state":"running"}]}]})");
    COesisSDKWrapper& sdk = Sdk();
    ASSERT_EQ(sdk.Initialize(Settings()), 0);
    const OesisProductInfo product = Product(21, "Hyper");
    OesisPatchAgentPatchesList patches;
    // Reads a list from the SDK first, so that the comparison after the installation is made on a
    // filled record.
    ASSERT_GE(sdk.GetPatchAgentMissingPatches(product, patches), 0);
    const std::string patchesBefore = patches.ToString();
    // A separate copy is handed over and product is kept aside, so a change made by the call would
    // show as a difference between the two.
    OesisProductInfo caller = product;
    // The result is left unchecked, since the test is about the records and not about whether the
    // installation works.
    sdk.InstallPatchAgentMissingPatches(caller, patches);
    EXPECT_EQ(patches.ToString(), patchesBefore);
    EXPECT_EQ(caller.ToString(), product.ToString());

    OesisVirtualMachineList list;
    ASSERT_EQ(sdk.GetVirtualMachineVMList(product, list), 0);
    ASSERT_EQ(list.m_virtualMachines.size(), 1u);
    // Copied before the call, as the element itself is what the call receives.
    const OesisVirtualMachineInfo guest = list.m_virtualMachines[0];
    EXPECT_GE(sdk.ManageVirtualMachine(list.m_virtualMachines[0], "suspend", true), 0);
    EXPECT_EQ(list.m_virtualMachines[0].ToString(), guest.ToString());
}

// Operations on four threads while set-up and teardown alternate: every
// operation answers a result or -5, and none runs in a deleted module.
TEST_F(SdkSetUpTest, OperationsRacingSetUpAndTeardown)
{
    Fixture(R"({"products":[{"signature":21,"product":{"id":4,"name":"Hyper"},"categories":[7,14],
        "enabled":true,"vms":[]}]})");
    COesisSDKWrapper& sdk = Sdk();
    ASSERT_EQ(sdk.Initialize(Settings()), 0);
    // The counters are atomic because four worker threads and the main thread use them together.
    // The threads count failures rather than assert, and the main thread judges the totals after
    // the join.
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> unexpected{0};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The number t is captured by value: the loop changes it and then ends while the threads
        // still run. The other captures are references to locals that outlive the join.
        threads.emplace_back([&, t] {
            bool counted = false;
            while (!stop.load()) {
                OesisAppStatus status;
                OesisOSInfo os;
                std::vector<OesisProductInfo> products;
                OesisVirtualMachineList list;
                int32_t result = 0;
                // Each thread repeats one operation, so the core, firewall and virtual machine
                // modules are all in use when a teardown comes. The guest list call of the default
                // branch has an empty vms list and therefore no guests to query.
                switch (t) {
                case 0:
                    result = sdk.DetectProducts(14, products);
                    break;
                case 1:
                    result = sdk.GetFirewallStatus(Product(21, "Hyper"), status);
                    break;
                case 2:
                    result = sdk.GetOSInfo(os);
                    break;
                default:
                    result = sdk.GetVirtualMachineVMList(Product(21, "Hyper"), list);
                    break;
                }
                // An answer of -5 is expected whenever an operation falls between a teardown and
                // the next set-up; any other negative number would be a real failure.
                if (result < 0 && result != -5)
                    ++unexpected;
                if (result >= 0)
                    ++answered;
                // Counts a thread once, after its first complete operation.
                if (!counted) {
                    counted = true;
                    ++started;
                }
            }
        });
    }
    // Waits until each thread has finished one operation, so the first teardown meets running
    // loops and not threads that are still starting.
    while (started.load() < 4)
        std::this_thread::yield();
    for (int round = 0; round < 10; ++round) {
        // Non-fatal checks matter here: a fatal one would return from the test with threads still
        // joinable, and destroying those ends the process.
        EXPECT_GE(sdk.Deinitialize(), 0);
        EXPECT_EQ(sdk.Initialize(Settings()), 0);
    }
    // Must come before the joins, since the loops end only when they see the flag.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Guards against a run in which each operation merely answered -5. The first operations ran
    // before any teardown, so some must have succeeded.
    EXPECT_GT(answered.load(), 0);
    // Checked after the join, when no operation can still be holding a reply.
    EXPECT_EQ(Outstanding(), 0u);
}

} // namespace
