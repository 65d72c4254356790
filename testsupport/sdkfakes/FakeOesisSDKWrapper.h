// A recording fake of the SDK facade: results scripted per operation (and per
// product, guest or category), call counts, the arguments of actions, and
// latches that hold a call until the test lets it go. The script outlives
// the fake, so counts can be read after the facade is freed. Install it
// with FakeSdkInstall, which makes GetInstance create fakes over one script.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"

namespace qs_test {

// Shared by the test and the fakes. The methods here lock the mutex themselves, and std::mutex is
// not recursive, so calling one with the mutex already held would deadlock.
struct FakeSdkScript {
    struct Managed {
        OesisVirtualMachineInfo machine;
        std::string action;
        bool synchronize;
    };

    // The result of op for key (a product or guest name, a category): the
    // entry "op:key", else "op", else 0.
    int32_t Result(const std::string& op, const std::string& key = "")
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The specific entry wins over the general one. With "DetectProducts" set to -1 and
        // "DetectProducts:5" set to 0, category 5 succeeds and the other categories fail.
        auto found = results.find(op + ":" + key);
        if (found == results.end())
            found = results.find(op);
        // An unscripted operation yields 0, which Answer and Initialize treat as success because
        // they test for a result of at least 0.
        return found == results.end() ? 0 : found->second;
    }
    // Counts the call and waits while op is held.
    void Enter(const std::string& op)
    {
        std::function<void(const std::string&)> hook;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The two counters differ in one way: calls keeps the running total, while entered
            // starts again from 0 at each Hold.
            ++calls[op];
            ++entered[op];
            // Signalled before the wait below, so a test blocked in WaitEntered wakes while this
            // call is still latched.
            changed.notify_all();
            // The wait gives up the mutex, so Release and other operations can go on. The
            // predicate is checked again after each wake, because a notification may concern
            // another operation; if op is not held, the call passes straight through.
            changed.wait(lock, [&] { return held.count(op) == 0; });
            // Copied under the lock but run after the block has released it, so the hook may
            // itself use Calls, Hold, Release or Result. It is read after the latch opens, so a
            // hook set during the hold is used.
            hook = onEnter;
        }
        if (hook)
            hook(op);
    }
    size_t Calls(const std::string& op)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Indexing adds a zero entry for an operation that has not been called, so the answer is
        // then 0.
        return calls[op];
    }
    void Hold(const std::string& op)
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.insert(op);
        // Makes WaitEntered count from this hold on. After three earlier calls, WaitEntered(op, 1)
        // waits for the fourth, and Calls(op) then gives 4.
        entered[op] = 0;
    }
    void Release(const std::string& op)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Lets through all the callers latched on op. Holds do not nest: held is a set, so one
        // Release undoes two Holds of the same operation.
        held.erase(op);
        changed.notify_all();
    }
    // Waits until count calls of a held op have entered.
    void WaitEntered(const std::string& op, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // There is no timeout, so this blocks until enough calls arrive. Calls count even when op
        // is not held.
        changed.wait(lock, [&] { return entered[op] >= count; });
    }

    std::mutex mutex;
    // One condition serves both directions, latched calls and waiting tests, over all operations.
    // That is why notify_all is used: notify_one could wake a waiter whose predicate is still
    // false.
    std::condition_variable changed;
    // Keys are "op" or "op:key". A negative value makes the operation fail and leaves the caller's
    // output alone.
    std::map<std::string, int32_t> results;
    std::map<std::string, size_t> calls;
    std::map<std::string, size_t> entered;
    std::set<std::string> held;
    // Runs on the calling thread after a call is counted, before it answers.
    std::function<void(const std::string&)> onEnter;

    bool initialized = false; // what a successful Initialize sets
    OesisSettings settings;   // of the last Initialize
    std::string sdkVersion;
    std::string resourceVersion;
    std::map<int32_t, std::vector<OesisProductInfo>> products; // by category
    OesisOSInfo osInfo;
    OesisVirtualMachineHostInfo host;
    std::map<std::string, OesisVirtualMachineList> guests; // by product name
    std::vector<Managed> managed;
    std::vector<OesisPatchAgentPatchesList> installed;
    // Firewall, running and patch-agent states by product name.
    std::map<std::string, OesisAppStatus> appStatus;
    // Missing patches by product name.
    std::map<std::string, OesisPatchAgentPatchesList> missingPatches;
    // Anti-virus answers by product name.
    std::map<std::string, OesisAVDefinitions> definitions;
    std::map<std::string, OesisAVRTPStatus> rtp;
    // One reading per call; the last one repeats.
    std::map<std::string, std::deque<OesisAVLastScanTime>> lastScans;
    // One answer per call; false once they are used up.
    std::map<std::string, std::deque<bool>> scanInProgress;
    // Disk-encryption answers by product name.
    std::map<std::string, OesisDiskEncryptionState> diskStates;
    // Created minus deleted is the number of fakes still alive, so equal counts show that none is
    // left.
    size_t facadesCreated = 0;
    size_t facadesDeleted = 0;
};

class FakeOesisSDKWrapper : public COesisSDKWrapper {
public:
    explicit FakeOesisSDKWrapper(std::shared_ptr<FakeSdkScript> script)
        : COesisSDKWrapper(nullptr), m_script(std::move(script))
    {
        // The script parameter has been moved from by now, so the body must go through m_script.
        std::lock_guard<std::mutex> lock(m_script->mutex);
        ++m_script->facadesCreated;
    }
    ~FakeOesisSDKWrapper() override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        ++m_script->facadesDeleted;
    }

    int32_t Initialize(const OesisSettings& settings) override
    {
        m_script->Enter("Initialize");
        const int32_t result = m_script->Result("Initialize");
        // Locked only after Enter and Result have returned, since both take the same mutex.
        std::lock_guard<std::mutex> lock(m_script->mutex);
        // Stored even when the scripted result is negative, so a test can check what a failed
        // Initialize was given.
        m_script->settings = settings;
        if (result >= 0)
            m_script->initialized = true;
        return result;
    }
    int32_t Deinitialize() override
    {
        m_script->Enter("Deinitialize");
        // Cleared whatever the scripted result is, but only after a hold on Deinitialize has been
        // released.
        m_script->initialized = false;
        return m_script->Result("Deinitialize");
    }
    bool GetSDKVersion(std::string& version) override
    {
        m_script->Enter("GetSDKVersion");
        // Success depends on the scripted string alone, not on results. When it is empty, the
        // caller's version stays as it was.
        if (m_script->sdkVersion.empty())
            return false;
        version = m_script->sdkVersion;
        return true;
    }
    bool GetResourceVersion(std::string& version) override
    {
        m_script->Enter("GetResourceVersion");
        if (m_script->resourceVersion.empty())
            return false;
        version = m_script->resourceVersion;
        return true;
    }
    int32_t DetectProducts(int32_t category, std::vector<OesisProductInfo>& products) override
    {
        // The key is the category in decimal, such as "DetectProducts:5". A category without
        // products gives an empty list on success.
        return Answer("DetectProducts", std::to_string(category),
                      [&] { products = m_script->products[category]; });
    }
    int32_t GetRunningState(OesisProductInfo product, OesisAppStatus& status) override
    {
        // The same appStatus entry answers the running, firewall and patch-agent queries, so one
        // product reports one status for all three. Their result codes can still be scripted
        // apart.
        return Answer("GetRunningState", product.m_productName,
                      [&] { status = m_script->appStatus[product.m_productName]; });
    }
    int32_t TerminateProcess(OesisProductInfo product) override
    {
        // With no fill passed, the template falls back to its default, a captureless lambda that
        // converts to void (*)() and does nothing.
        return Answer("TerminateProcess", product.m_productName);
    }
    int32_t GetInstallationDirectories(OesisProductInfo product, OesisAppInstallationDirectories&) override
    {
        return Answer("GetInstallationDirectories", product.m_productName);
    }
    int32_t GetOSInfo(OesisOSInfo& info) override
    {
        return Answer("GetOSInfo", "", [&] { info = m_script->osInfo; });
    }
    int32_t GetAntiVirusDefinitions(OesisProductInfo product, int32_t,
                                    OesisAVDefinitions& definitions) override
    {
        return Answer("GetAntiVirusDefinitions", product.m_productName, [&] {
            // Looked up with find, so a product without an entry keeps the caller's value. The
            // indexing used for appStatus would overwrite it with a default one.
            auto found = m_script->definitions.find(product.m_productName);
            if (found != m_script->definitions.end())
                definitions = found->second;
        });
    }
    int32_t GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status) override
    {
        return Answer("GetAntiVirusRTPStatus", product.m_productName, [&] {
            auto found = m_script->rtp.find(product.m_productName);
            if (found != m_script->rtp.end())
                status = found->second;
        });
    }
    int32_t GetAntiVirusLastScanTime(OesisProductInfo product, std::string,
                                     OesisAVLastScanTime& lastScan) override
    {
        return Answer("GetAntiVirusLastScanTime", product.m_productName, [&] {
            // With readings A and B, the first call gives A and later calls give B. A negative
            // result skips this step and uses up no reading.
            std::deque<OesisAVLastScanTime>& readings = m_script->lastScans[product.m_productName];
            if (readings.empty())
                return;
            lastScan = readings.front();
            if (readings.size() > 1)
                readings.pop_front();
        });
    }
    int32_t StartAntiVirusDefinitionsUpdate(OesisProductInfo product) override
    {
        return Answer("StartAntiVirusDefinitionsUpdate", product.m_productName);
    }
    int32_t EnableAntiVirusRTPStatus(OesisProductInfo product) override
    {
        return Answer("EnableAntiVirusRTPStatus", product.m_productName);
    }
    int32_t IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress) override
    {
        return Answer("IsAntiVirusScanInProgress", product.m_productName, [&] {
            std::deque<bool>& answers = m_script->scanInProgress[product.m_productName];
            // Always assigned on success: a queue holding only true gives true once, then false.
            inProgress = !answers.empty() && answers.front();
            if (!answers.empty())
                answers.pop_front();
        });
    }
    int32_t StartAntiVirusScan(OesisProductInfo product, std::string, std::string, bool) override
    {
        return Answer("StartAntiVirusScan", product.m_productName);
    }
    int32_t GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status) override
    {
        return Answer("GetFirewallStatus", product.m_productName,
                      [&] { status = m_script->appStatus[product.m_productName]; });
    }
    int32_t SetFirewallStatus(OesisProductInfo product, bool) override
    {
        return Answer("SetFirewallStatus", product.m_productName);
    }
    int32_t GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state) override
    {
        return Answer("GetPatchAgentState", product.m_productName,
                      [&] { state = m_script->appStatus[product.m_productName]; });
    }
    int32_t GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list) override
    {
        return Answer("GetPatchAgentMissingPatches", product.m_productName,
                      [&] { list = m_script->missingPatches[product.m_productName]; });
    }
    int32_t SetPatchAgentState(OesisProductInfo product, bool) override
    {
        return Answer("SetPatchAgentState", product.m_productName);
    }
    int32_t InstallPatchAgentMissingPatches(OesisProductInfo product,
                                            OesisPatchAgentPatchesList patches) override
    {
        // Runs only on a non-negative result, so a failed install leaves no record here.
        return Answer("InstallPatchAgentMissingPatches", product.m_productName,
                      [&] { m_script->installed.push_back(patches); });
    }
    int32_t GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state) override
    {
        return Answer("GetDiskEncryptionState", product.m_productName, [&] {
            auto found = m_script->diskStates.find(product.m_productName);
            if (found != m_script->diskStates.end())
                state = found->second;
        });
    }
    int32_t IsMachineVirtual(OesisVirtualMachineHostInfo& host) override
    {
        return Answer("IsMachineVirtual", "", [&] { host = m_script->host; });
    }
    int32_t GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list) override
    {
        return Answer("GetVirtualMachineVMList", product.m_productName,
                      [&] { list = m_script->guests[product.m_productName]; });
    }
    int32_t ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                 bool synchronize) override
    {
        // Must finish before the lock below, because Answer takes the mutex itself.
        const int32_t result = Answer("ManageVirtualMachine", machine.m_name);
        std::lock_guard<std::mutex> lock(m_script->mutex);
        // Recorded for failed requests too, and only once a held call is released, so the entry is
        // absent while the latch is closed.
        m_script->managed.push_back({machine, action, synchronize});
        return result;
    }

private:
    // Counts the call, waits while it is held, and on a non-negative result
    // fills the output.
    template <typename Fill = void (*)()>
    int32_t Answer(
        const std::string& op, const std::string& key, Fill fill = [] {})
    {
        m_script->Enter(op);
        // Read after the latch opens, so a test can decide the result while the call is held.
        const int32_t result = m_script->Result(op, key);
        if (result >= 0) {
            // fill runs under the mutex, so the lambdas may touch script fields directly but must
            // not call script methods that lock it.
            std::lock_guard<std::mutex> lock(m_script->mutex);
            fill();
        }
        return result;
    }

    // Shared ownership keeps the script valid for a fake that outlives the FakeSdkInstall which
    // set it up.
    std::shared_ptr<FakeSdkScript> m_script;
};

// While it lives, GetInstance creates fakes over one script; any facade in
// place before is freed first and again at the end.
class FakeSdkInstall {
public:
    FakeSdkInstall() : script(std::make_shared<FakeSdkScript>())
    {
        COesisSDKWrapper::FreeInstance();
        // The factory captures this local copy rather than the installer's this pointer, so it
        // holds its own reference to the script.
        auto shared = script;
        // Kept for the destructor to put back. Nested installs must therefore end in reverse
        // order, or an outdated factory is restored.
        m_previous =
            COesisSDKWrapper::SetInstanceFactory([shared] { return new FakeOesisSDKWrapper(shared); });
    }
    ~FakeSdkInstall()
    {
        // The script member is still alive here, so its facadesDeleted count can be read by anyone
        // holding a copy of the pointer.
        COesisSDKWrapper::FreeInstance();
        COesisSDKWrapper::SetInstanceFactory(m_previous);
    }
    // A copy would free the facade and restore the factory a second time when destroyed.
    FakeSdkInstall(const FakeSdkInstall&) = delete;
    FakeSdkInstall& operator=(const FakeSdkInstall&) = delete;

    // Copy this pointer before the installer goes out of scope to read the counts afterwards.
    std::shared_ptr<FakeSdkScript> script;

private:
    COesisSDKWrapper::Factory m_previous;
};

} // namespace qs_test
