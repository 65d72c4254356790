// The trusted-network detector: reachability of the controller's external
// address, port probes of both addresses, the HTTPS trust check and the
// captive-portal check; results go to the network delegate on the main queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Tavio/common/services/PortScanner.h"
#include "Tavio/common/services/ReachabilityDetails.h"
#include "Tavio/common/utils/Service.h"
#include "common/HttpClientWrapper/HttpOperationQueue.h"
#include "platform/NetworkEvents/NetworkEventSources.h"

namespace Tavio {

class NetworkServiceDelegate;

// Reachability flags of a host name.
enum ReachabilityFlags : uint32_t {
    kReachabilityFlagsReachable = 1u << 1,
    kReachabilityFlagsConnectionRequired = 1u << 2,
    kReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kReachabilityFlagsInterventionRequired = 1u << 4,
    kReachabilityFlagsConnectionOnDemand = 1u << 5,
};

// Whether a host name can be reached: the name resolves and a route to it
// exists. False when the flags cannot be read.
class HostReachability {
public:
    virtual ~HostReachability() = default;
    virtual bool currentFlags(const std::string& host, uint32_t& flags) = 0;
};
std::shared_ptr<HostReachability> LinuxHostReachability();

bool FlagsMeanReachable(uint32_t flags);

// The address an "X-TAVIO" header carries; nullopt (with a log line) for text
// longer than 128 characters, of odd length or not hex, or that does not
// decipher.
std::optional<std::string> DecipherTrustHeader(const std::string& header);

// The user defaults the detector reads, range-checked.
struct DetectionSettings {
    bool disablePortChecking = false;
    int portCheckingTimeout = 3;          // seconds, 1 to 60
    double internalHTTPCheckTimeout = 10; // seconds, 1 to 60
    std::string captivePortalMatchString = "Success";
    int captivePortalTimeout = 10;            // seconds, setting "CaptivePortalTimeoutSecs"
    size_t captivePortalReplyCap = 64 * 1024; // bytes read, setting "CaptivePortalReplyCap"
};
// A text default by key; nullopt when absent.
using DefaultsReader = std::function<std::optional<std::string>(const std::string& key)>;
DetectionSettings ReadDetectionSettings(const DefaultsReader& read);

class ConnectionManager : public Service {
public:
    static const char* const kServiceName; // "ConnectionManager"

    explicit ConnectionManager(TavioObject* delegate);
    ~ConnectionManager() override;

    std::string className() const override { return kServiceName; }
    CFRef<CFTypeRef> sendMsg(Message& message) override;

    // Seams; the defaults are the machine's.
    void setHostReachability(std::shared_ptr<HostReachability> reachability)
    {
        m_reachability = std::move(reachability);
    }
    void setDefaultsReader(DefaultsReader reader) { m_defaults = std::move(reader); }
    void setProbePort(unsigned long port) { m_probePort = port; }
    // The probes' wait, told which server it waits for.
    using ProbePoll = std::function<int(const std::string& server, struct pollfd*, nfds_t, int timeoutMs)>;
    void setProbePollFunction(ProbePoll poll) { m_probePoll = std::move(poll); }
    void setCaptivePortalAddressSource(std::function<std::string()> source)
    {
        m_captiveAddress = std::move(source);
    }

    ReachabilityDetails reachabilityDetails() const { return m_details.copy(); }
    bool shouldCheckNetworkTrust() const;
    bool isNetworksDetectionInProgress() const;
    std::string description() const;

    void handleStartDetection(Message& message);
    void startReachabilityTest();
    void stopReachabilityTest();
    // The reachability callback.
    void reachabilityChanged(uint32_t flags);
    // Stages 2 to 4; each blocks its caller until done.
    void performInternalIPReachability();
    void performHTTPSNetworkTypeDetection();
    void startCaptivePortalDetection();
    void setNetworkTypeAndBroadCastMessage(NetworkType type);

private:
    NetworkServiceDelegate* networkDelegate() const;
    void onMain(std::function<void(NetworkServiceDelegate&)> call);
    DetectionSettings settings() const;
    // Asks for the trust probe with the request epoch the caller took.
    void testNetworkTypeUsingHTTPSConnectionInBackground(uint64_t epoch);
    // The trust probe asked for while the request epoch was the one given:
    // a cancel since then drops it, even when it had not started.
    void performHTTPSNetworkTypeDetection(uint64_t epoch);
    uint64_t trustEpoch();
    void handleCaptivePortal();
    void cancelTrustRequest();
    void cancelScans() { ++m_scanGeneration; }
    // Runs work on a global queue; the destructor waits for every such task.
    void runInBackground(long priority, std::function<void()> work);

    ReachabilityRecord m_details;
    std::shared_ptr<HostReachability> m_reachability;
    DefaultsReader m_defaults;
    unsigned long m_probePort = 443;
    ProbePoll m_probePoll;
    std::function<std::string()> m_captiveAddress;
    std::atomic<uint64_t> m_scanGeneration{0};

    // Interface changes re-check the external address's reachability.
    std::mutex m_watchLock;
    std::unique_ptr<qs_platform::IInterfaceChangeSource> m_watch;
    void unscheduleReachability();
    void scheduleReachability(const std::string& host);

    std::mutex m_tasksLock;
    std::condition_variable m_tasksDone;
    size_t m_tasks = 0;

    std::mutex m_requestLock;
    std::shared_ptr<VELMAR_COMMON::CHttpOperationQueue> m_trustQueue;
    std::string m_trustURL;
    uint64_t m_trustEpoch = 0; // counts the trust request's cancels
    std::shared_ptr<VELMAR_COMMON::CHttpOperationQueue> m_captiveQueue;
};

// Makes the detector known to the service loader by its class name.
void RegisterConnectionManagerClass();

} // namespace Tavio
