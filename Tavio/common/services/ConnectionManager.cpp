#include "Tavio/common/services/ConnectionManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ServiceDelegates.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/KNHTTPRequestOperation.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

const char* const ConnectionManager::kServiceName = "ConnectionManager";

namespace {

// Process-wide single-flight locks of the trust detection and the captive check.
QSRecursiveLock& TrustDetectionLock()
{
    static QSRecursiveLock lock;
    return lock;
}

QSRecursiveLock& CaptivePortalLock()
{
    static QSRecursiveLock lock;
    return lock;
}

// Releases a lock taken with a try on every way out.
class HeldLock {
public:
    explicit HeldLock(QSRecursiveLock& lock) : m_lock(lock) {}
    ~HeldLock() { m_lock.unlock(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    QSRecursiveLock& m_lock;
};

class LinuxReachability : public HostReachability {
public:
    bool currentFlags(const std::string& host, uint32_t& flags) override
    {
        flags = 0;
        if (host.empty())
            return false;
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        struct addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), "443", &hints, &found) != 0 || !found)
            return true; // readable: not reachable
        for (struct addrinfo* a = found; a; a = a->ai_next) {
            // A datagram connect picks a route and sends nothing.
            const int fd = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            const bool routed = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
            ::close(fd);
            if (routed) {
                flags = kReachabilityFlagsReachable;
                break;
            }
        }
        freeaddrinfo(found);
        return true;
    }
};

std::optional<std::string> ReadUserDefault(const std::string& key)
{
    return UserDefaults().StringForKey(key);
}

bool ParseSeconds(const std::optional<std::string>& text, bool whole, double& out)
{
    if (!text || text->empty())
        return false;
    char* end = nullptr;
    const double value =
        whole ? static_cast<double>(std::strtol(text->c_str(), &end, 10)) : std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || !(value >= 1 && value <= 60))
        return false;
    out = value;
    return true;
}

bool ParseBool(const std::optional<std::string>& text)
{
    return text && (*text == "1" || *text == "YES" || *text == "yes" || *text == "true" || *text == "TRUE");
}

// The text with every byte that is not part of valid UTF-8 replaced.
std::string LossyUtf8(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = bytes[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && i + n <= bytes.size();
        for (size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        if (valid) {
            out.append(bytes, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::optional<std::string> DecipherTrustHeader(const std::string& header)
{
    if (header.size() > 128 || header.size() % 2 != 0 ||
        header.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        TAVIO_LOG(kTavioLogWarning, "Invalid X-TAVIO header of %zu characters", header.size());
        return std::nullopt;
    }
    return decryptUsing3DES(header);
}

std::shared_ptr<HostReachability> LinuxHostReachability()
{
    return std::make_shared<LinuxReachability>();
}

bool FlagsMeanReachable(uint32_t flags)
{
    if (!(flags & kReachabilityFlagsReachable))
        return false;
    if (!(flags & kReachabilityFlagsConnectionRequired))
        return true;
    return (flags & (kReachabilityFlagsConnectionOnDemand | kReachabilityFlagsConnectionOnTraffic)) &&
           !(flags & kReachabilityFlagsInterventionRequired);
}

DetectionSettings ReadDetectionSettings(const DefaultsReader& read)
{
    DetectionSettings s;
    s.disablePortChecking = ParseBool(read("DisablePortChecking"));
    double value = 0;
    const auto portTimeout = read("PortCheckingTimeout");
    if (ParseSeconds(portTimeout, true, value))
        s.portCheckingTimeout = static_cast<int>(value);
    else if (portTimeout && !portTimeout->empty())
        TAVIO_LOG(kTavioLogWarning, "Invalid PortCheckingTimeout - %s. Using %d sec", portTimeout->c_str(),
                  s.portCheckingTimeout);
    const auto httpTimeout = read("InternalHTTPCheckTimeout");
    if (ParseSeconds(httpTimeout, false, value))
        s.internalHTTPCheckTimeout = value;
    else if (httpTimeout && !httpTimeout->empty())
        TAVIO_LOG(kTavioLogWarning, "Invalid InternalHTTPCheckTimeout - %s. Using %.1f sec",
                  httpTimeout->c_str(), s.internalHTTPCheckTimeout);
    s.captivePortalTimeout = static_cast<int>(std::min<unsigned long long>(
        qs_settings::GetNumber("CaptivePortalTimeoutSecs",
                               static_cast<unsigned long long>(s.captivePortalTimeout)),
        3600));
    s.captivePortalReplyCap = static_cast<size_t>(std::max<unsigned long long>(
        qs_settings::GetNumber("CaptivePortalReplyCap", s.captivePortalReplyCap), 1));
    const auto match = read("CaptivePortalMatchString");
    if (match && !match->empty())
        s.captivePortalMatchString = *match;
    return s;
}

ConnectionManager::ConnectionManager(TavioObject* delegate)
    : Service(delegate), m_details([] {
          ReachabilityDetails initial;
          initial.controller = std::make_shared<Controller>();
          initial.externalNetworkReachable = true;
          initial.internalNetworkReachable = true;
          return initial;
      }()),
      m_reachability(LinuxHostReachability()), m_defaults(ReadUserDefault),
      m_captiveAddress([] { return AppConfigurationInfo::GetCaptivePortalAddress(); })
{
}

ConnectionManager::~ConnectionManager()
{
    unscheduleReachability();
    cancelScans();
    cancelTrustRequest();
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_captiveQueue)
            m_captiveQueue->CancelAll();
    }
    std::unique_lock<std::mutex> lock(m_tasksLock);
    m_tasksDone.wait(lock, [this] { return m_tasks == 0; });
}

void ConnectionManager::runInBackground(long priority, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_tasksLock);
        ++m_tasks;
    }
    dispatch_async(dispatch_get_global_queue(priority, 0), [this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            TAVIO_LOG(kTavioLogError, "Network detection task failed");
        }
        std::lock_guard<std::mutex> lock(m_tasksLock);
        if (--m_tasks == 0)
            m_tasksDone.notify_all();
    });
}

NetworkServiceDelegate* ConnectionManager::networkDelegate() const
{
    return dynamic_cast<NetworkServiceDelegate*>(delegate());
}

void ConnectionManager::onMain(std::function<void(NetworkServiceDelegate&)> call)
{
    NetworkServiceDelegate* target = networkDelegate();
    if (!target)
        return;
    dispatch_async(dispatch_get_main_queue(), [target, call = std::move(call)] { call(*target); });
}

DetectionSettings ConnectionManager::settings() const
{
    return ReadDetectionSettings(m_defaults);
}

bool ConnectionManager::shouldCheckNetworkTrust() const
{
    ApplicationStateQueries* state = appState();
    const int32_t status = state ? state->vpnStatus() : VPNStatusInvalidState;
    return status == VPNStatusDisconnected || status == VPNStatusInvalidState;
}

bool ConnectionManager::isNetworksDetectionInProgress() const
{
    return m_details.networkType() == NetworkTypeDetectionInProgress;
}

std::string ConnectionManager::description() const
{
    const ReachabilityDetails d = m_details.copy();
    return "Internal IP " + (d.controller ? d.controller->internal_ip() : std::string()) + " External IP " +
           (d.controller ? d.controller->external_ip() : std::string()) + " Current state " +
           GetNetworkTypeString(d.networkType);
}

CFRef<CFTypeRef> ConnectionManager::sendMsg(Message& message)
{
    if (message.isSameMessage("ConfigDidClear")) {
        stopReachabilityTest();
    } else if (message.isSameMessage("NTStartDetection")) {
        handleStartDetection(message);
    } else if (message.isSameMessage("NTStopDetection")) {
        stopReachabilityTest();
    } else if (message.isSameMessage("NTStartCaptivePortalDetection")) {
        runInBackground(DISPATCH_QUEUE_PRIORITY_DEFAULT, [this] { startCaptivePortalDetection(); });
    } else if (message.isSameMessage("WorkspaceWake")) {
        TAVIO_LOG(kTavioLogTrace, "Received workspace wakeup message. Starting reachability test");
        startReachabilityTest();
    } else if (message.isSameMessage("VPNConnectionChange")) {
        int status = -100;
        CFTypeRef item = message.item(CFSTR("VPNConnectStatus"));
        if (item && CFGetTypeID(item) == CFNumberGetTypeID())
            CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberIntType, &status);
        if (status == VPNStatusConnected) {
            TAVIO_LOG(kTavioLogTrace, "VPN connected, stopping network detection operation if running");
            cancelScans();
            cancelTrustRequest();
        } else if (status == VPNStatusDisconnected && m_details.networkType() == NetworkTypeUnknown) {
            startReachabilityTest();
        }
    }
    return CFRef<CFTypeRef>();
}

void ConnectionManager::handleStartDetection(Message& message)
{
    ControllerPtr controller;
    CFTypeRef item = message.item(CFSTR("ControllerParameter"));
    if (item && CFGetTypeID(item) == CFDictionaryGetTypeID())
        controller = std::make_shared<Controller>(static_cast<CFDictionaryRef>(item));
    m_details.setController(controller);
    if (!shouldCheckNetworkTrust())
        setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
    startReachabilityTest();
}

void ConnectionManager::unscheduleReachability()
{
    std::unique_ptr<qs_platform::IInterfaceChangeSource> watch;
    {
        std::lock_guard<std::mutex> lock(m_watchLock);
        watch = std::move(m_watch);
    }
    if (watch)
        watch->Stop();
}

void ConnectionManager::scheduleReachability(const std::string& host)
{
    if (host.empty())
        return; // no handle for an empty name: no callbacks
    std::unique_ptr<qs_platform::IInterfaceChangeSource> watch = qs_platform::CreateInterfaceChangeSource();
    if (!watch)
        return;
    const bool started = watch->Start([this, host](const std::vector<std::string>&) {
        runInBackground(DISPATCH_QUEUE_PRIORITY_HIGH, [this, host] {
            uint32_t flags = 0;
            if (!m_reachability || !m_reachability->currentFlags(host, flags))
                flags = 0;
            reachabilityChanged(flags);
        });
    });
    if (!started)
        return;
    std::lock_guard<std::mutex> lock(m_watchLock);
    m_watch = std::move(watch);
}

void ConnectionManager::startReachabilityTest()
{
    TAVIO_LOG(kTavioLogTrace, "Installing reachability callback");
    unscheduleReachability();
    {
        ControllerPtr controller = m_details.controller();
        scheduleReachability(controller ? controller->external_ip() : "");
    }
    const uint64_t generation = m_scanGeneration;
    runInBackground(DISPATCH_QUEUE_PRIORITY_DEFAULT, [this, generation] {
        if (!shouldCheckNetworkTrust()) {
            TAVIO_LOG(kTavioLogWarning, "Not performing network detection. VPN already connected");
            return;
        }
        if (generation != m_scanGeneration)
            return;
        ControllerPtr controller = m_details.controller();
        onMain([controller](NetworkServiceDelegate& d) {
            d.willStartNetworkReachabilityTestForController(kServiceName, controller);
        });
        uint32_t flags = 0;
        if (!m_reachability ||
            !m_reachability->currentFlags(controller ? controller->external_ip() : "", flags))
            flags = 0;
        runInBackground(DISPATCH_QUEUE_PRIORITY_HIGH, [this, flags] { reachabilityChanged(flags); });
        const ReachabilityDetails details = m_details.copy();
        onMain([controller, details](NetworkServiceDelegate& d) {
            d.didFinishNetworkReachabilityTestForController(kServiceName, controller, CFRef<CFTypeRef>());
        });
    });
}

void ConnectionManager::stopReachabilityTest()
{
    TAVIO_LOG(kTavioLogTrace, "Stopping reachability test. Stopping all network operations");
    unscheduleReachability();
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_captiveQueue)
            m_captiveQueue->CancelAll();
    }
    cancelScans();
    ControllerPtr controller = m_details.controller();
    onMain([controller](NetworkServiceDelegate& d) {
        d.didStopNetworkReachabilityForController(kServiceName, controller);
    });
}

void ConnectionManager::reachabilityChanged(uint32_t flags)
{
    if (!shouldCheckNetworkTrust()) {
        TAVIO_LOG(kTavioLogWarning,
                  "Ignoring external reachability network event as VPN connection is going on");
        return;
    }
    ControllerPtr controller = m_details.controller();
    const std::string external = controller ? controller->external_ip() : "";
    if (FlagsMeanReachable(flags)) {
        TAVIO_LOG(kTavioLogTrace, "External gateway rechable(flags - %u). Server Address - %s", flags,
                  external.c_str());
        m_details.setExternalNetworkReachable(true);
        if (shouldCheckNetworkTrust())
            runInBackground(DISPATCH_QUEUE_PRIORITY_HIGH, [this] { performInternalIPReachability(); });
        else
            TAVIO_LOG(
                kTavioLogWarning,
                "Not performing internal ip reachability. Either VPN is connected or in conneting state");
    } else {
        TAVIO_LOG(kTavioLogTrace, "External Gateway Not Reachable(flags - %u). Server Address - %s", flags,
                  external.c_str());
        m_details.setExternalNetworkReachable(false);
        setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
    }
}

void ConnectionManager::performInternalIPReachability()
{
    TAVIO_LOG(kTavioLogTrace, "Checking internal ip reachability");
    if (!shouldCheckNetworkTrust())
        return;
    if (!TrustDetectionLock().tryLock()) {
        TAVIO_LOG(kTavioLogWarning, "Already performing trust detection. Ignoring this request.");
        return;
    }
    HeldLock held(TrustDetectionLock());
    const uint64_t generation = m_scanGeneration;
    setNetworkTypeAndBroadCastMessage(NetworkTypeDetectionInProgress);
    ControllerPtr controller = m_details.controller();
    onMain([controller](NetworkServiceDelegate& d) {
        d.willStartTrustDetectionForController(kServiceName, controller);
    });
    runInBackground(DISPATCH_QUEUE_PRIORITY_BACKGROUND, [this] { startCaptivePortalDetection(); });

    const DetectionSettings s = settings();
    bool internalOpen = true;
    bool externalOpen = true;
    uint64_t epoch = 0;
    if (s.disablePortChecking) {
        TAVIO_LOG(kTavioLogTrace,
                  "Port scanning is disabled. Performing https connection for trust detection");
        epoch = trustEpoch();
    } else {
        TAVIO_LOG(kTavioLogTrace, "Performing port scanningfor both internal and external addresses");
        const auto start = std::chrono::steady_clock::now();
        auto probe = [this, &s](const std::string& server, const char* which) {
            PortScanner scanner(m_probePort, server);
            scanner.setTimeout(s.portCheckingTimeout);
            if (m_probePoll)
                scanner.setPollFunction([this, server](struct pollfd* fds, nfds_t n, int ms) {
                    return m_probePoll(server, fds, n, ms);
                });
            const bool open = scanner.isPortOpen();
            if (scanner.lastErrorCode() != 0) {
                TAVIO_LOG(kTavioLogTrace, "Error while performing %s address port scanning. Error - %d",
                          which, scanner.lastErrorCode());
                return true;
            }
            return open;
        };
        std::thread internalProbe(
            [&] { internalOpen = probe(controller ? controller->internal_ip() : "", "internal"); });
        externalOpen = probe(controller ? controller->external_ip() : "", "external");
        internalProbe.join();
        TAVIO_LOG(kTavioLogTrace, "Total time required for both port scanning - %f", SecondsSince(start));
        // The probe's epoch before the scan's generation: a captive portal
        // ends the scans before the trust requests, so a scan that passes the
        // check asks with an epoch that portal's cancel still drops.
        epoch = trustEpoch();
        if (generation != m_scanGeneration) {
            TAVIO_LOG(kTavioLogWarning, "Port scanning operations are cancelled. Setting unknown network");
            setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
            return;
        }
    }
    m_details.setPortResults(externalOpen, internalOpen);
    TAVIO_LOG(kTavioLogTrace, "Port scanning result - externalPort = %d internalPort = %d",
              externalOpen ? 1 : 0, internalOpen ? 1 : 0);

    if (internalOpen && externalOpen) {
        TAVIO_LOG(kTavioLogTrace, "Both ports are open. Performing https resource checking");
        testNetworkTypeUsingHTTPSConnectionInBackground(epoch);
        return;
    }
    if (!internalOpen && !externalOpen) {
        TAVIO_LOG(kTavioLogTrace, "Both ports are closed. Going for captive portal detection");
        setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
    } else if (!internalOpen) {
        TAVIO_LOG(
            kTavioLogTrace,
            "Internal port is not open. Detected untrusted network. Also going for captive portal check");
        setNetworkTypeAndBroadCastMessage(NetworkTypeUntrusted);
    } else {
        TAVIO_LOG(kTavioLogWarning,
                  "This should never happen. Internal port is open but external port is closed");
        setNetworkTypeAndBroadCastMessage(NetworkTypeUntrusted);
    }
    const ReachabilityDetails details = m_details.copy();
    onMain([controller, details](NetworkServiceDelegate& d) {
        d.didFinishTrustDetectionForController(kServiceName, controller, CFRef<CFTypeRef>());
    });
}

void ConnectionManager::testNetworkTypeUsingHTTPSConnectionInBackground(uint64_t epoch)
{
    if (shouldCheckNetworkTrust()) {
        TAVIO_LOG(kTavioLogTrace, "Goining for network check.");
        runInBackground(DISPATCH_QUEUE_PRIORITY_HIGH,
                        [this, epoch] { performHTTPSNetworkTypeDetection(epoch); });
    } else {
        setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
        TAVIO_LOG(kTavioLogTrace, "No need to check network type.");
    }
}

void ConnectionManager::cancelTrustRequest()
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    ++m_trustEpoch;
    if (m_trustQueue)
        m_trustQueue->CancelAll();
}

uint64_t ConnectionManager::trustEpoch()
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    return m_trustEpoch;
}

void ConnectionManager::performHTTPSNetworkTypeDetection()
{
    performHTTPSNetworkTypeDetection(trustEpoch());
}

void ConnectionManager::performHTTPSNetworkTypeDetection(uint64_t epoch)
{
    ControllerPtr controller = m_details.controller();
    const std::string internal = controller ? controller->internal_ip() : "";
    auto finish = [this, controller] {
        onMain([controller](NetworkServiceDelegate& d) {
            d.didFinishTrustDetectionForController(kServiceName, controller, CFRef<CFTypeRef>());
        });
    };
    if (internal.size() < 2) {
        TAVIO_LOG(kTavioLogError, "Internal IP Address Not Set.");
        setNetworkTypeAndBroadCastMessage(NetworkTypeUnknown);
        finish();
        return;
    }
    VELMAR_COMMON::CHttpRequestSpec spec;
    spec.method = "HEAD";
    spec.url = "https://" + internal + "/tavio/login?tc";
    spec.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    const double timeout = settings().internalHTTPCheckTimeout;
    spec.timeoutSeconds = static_cast<int>(timeout + 0.999);
    TAVIO_LOG(kTavioLogTrace, "Performing HTTPS network detection operation - %s", spec.url.c_str());

    auto queue = std::make_shared<VELMAR_COMMON::CHttpOperationQueue>();
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        cancelled = epoch != m_trustEpoch;
        if (cancelled) {
            // Cancelled before it started: a captive portal or a connect came first.
            TAVIO_LOG(kTavioLogWarning, "HTTPS resource check operation is cancelled. No action taken");
        } else if (m_trustQueue && m_trustURL == spec.url) {
            TAVIO_LOG(kTavioLogTrace, "Operation is in progress for same url. Ignoring this request.");
            return;
        } else {
            TAVIO_LOG(kTavioLogTrace,
                      "New request for HTTPS internal reachability. Stopping any previous requests");
            if (m_trustQueue)
                m_trustQueue->CancelAll();
            m_trustQueue = queue;
            m_trustURL = spec.url;
        }
    }
    if (cancelled) {
        finish();
        return;
    }
    KNHTTPRequestOperation request(spec);
    request.runOn(*queue);
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_trustQueue == queue) {
            m_trustQueue.reset();
            m_trustURL.clear();
        }
    }

    const long status = request.statusCode();
    const TavioErrorPtr error = request.error();
    if (!error && status >= 200 && status <= 299) {
        TAVIO_LOG(kTavioLogTrace, "Network status code %ld", status);
        if (request.responseHeaderCount() > 0) {
            const std::string header = request.responseHeader("X-TAVIO");
            std::optional<std::string> address;
            if (!header.empty())
                address = DecipherTrustHeader(header);
            if (address)
                TAVIO_LOG(kTavioLogTrace, "X-TAVIO header found with ip %s", address->c_str());
            if (address && *address == internal) {
                setNetworkTypeAndBroadCastMessage(NetworkTypeTrusted);
                TAVIO_LOG(kTavioLogTrace, "Trusted network detected.");
            } else {
                TAVIO_LOG(kTavioLogTrace, "Un-Trusted network detected.");
                setNetworkTypeAndBroadCastMessage(NetworkTypeUntrusted);
            }
        }
    } else if (error && error->code == VELMAR_COMMON::kURLErrorCancelled) {
        TAVIO_LOG(kTavioLogWarning, "HTTPS resource check operation is cancelled. No action taken");
    } else {
        TAVIO_LOG(kTavioLogTrace, "Untrusted network detected.");
        setNetworkTypeAndBroadCastMessage(NetworkTypeUntrusted);
    }
    finish();
}

void ConnectionManager::startCaptivePortalDetection()
{
    NetworkServiceDelegate* target = networkDelegate();
    if (target && !target->shouldStartCaptiveDetection())
        return;
    if (!CaptivePortalLock().tryLock()) {
        TAVIO_LOG(kTavioLogWarning, "Captive portal detection is in progress. Ingoring this request");
        return;
    }
    HeldLock held(CaptivePortalLock());
    TAVIO_LOG(kTavioLogTrace, "Starting Captive portal detection in background");
    const std::string address = m_captiveAddress ? m_captiveAddress() : "";
    onMain([address](NetworkServiceDelegate& d) {
        d.willStartCaptivePortalDetectionWithAddress(kServiceName, address);
    });
    TAVIO_LOG(kTavioLogTrace, "Captive portak check url - %s", address.c_str());
    if (address.empty()) {
        TAVIO_LOG(kTavioLogWarning,
                  "Failed to start captive portal detection. Empty captive portal detection address");
        return;
    }
    const DetectionSettings s = settings();
    VELMAR_COMMON::CHttpRequestSpec spec;
    spec.method = "GET";
    spec.url = address;
    spec.headers.emplace_back("content-type", "text/html");
    spec.headers.emplace_back("Cache-Control", "no-cache");
    spec.timeoutSeconds = s.captivePortalTimeout;
    TAVIO_LOG(kTavioLogTrace, "Stopping existing captive portal detection if any");
    auto queue = std::make_shared<VELMAR_COMMON::CHttpOperationQueue>();
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_captiveQueue)
            m_captiveQueue->CancelAll();
        m_captiveQueue = queue;
    }
    TAVIO_LOG(kTavioLogTrace, "Starting captive portal detection operation");
    const auto start = std::chrono::steady_clock::now();
    KNHTTPRequestOperation request(spec);
    request.runOn(*queue);
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_captiveQueue == queue)
            m_captiveQueue.reset();
    }
    const TavioErrorPtr error = request.error();
    const std::string text = LossyUtf8(request.responseData().substr(0, s.captivePortalReplyCap));
    TAVIO_LOG(kTavioLogTrace, "Finished captive portal detection operation. Totla time required - %f",
              SecondsSince(start));
    TAVIO_LOG(kTavioLogTrace, "Captive portal response - %ld", request.statusCode());
    TAVIO_LOG(kTavioLogTrace, "Captive portal response string - %s", text.c_str());
    TAVIO_LOG(kTavioLogTrace, "Error if any - %s",
              error ? (error->domain + " " + std::to_string(error->code)).c_str() : "(null)");
    if (error && error->code == VELMAR_COMMON::kURLErrorCancelled) {
        TAVIO_LOG(kTavioLogTrace, "Captive portal check operation is cancelled.");
        return;
    }
    if (request.statusCode() == 0 || request.responseData().empty()) {
        TAVIO_LOG(kTavioLogWarning, "NULL response or data. Can't check captive portal");
        return;
    }
    TAVIO_LOG(kTavioLogTrace, "Captive portal match string - %s", s.captivePortalMatchString.c_str());
    const size_t found = text.find(s.captivePortalMatchString);
    TAVIO_LOG(kTavioLogTrace, "Captive portal check result - %s",
              found == std::string::npos ? "not found" : ("found at " + std::to_string(found)).c_str());
    if (found == std::string::npos) {
        TAVIO_LOG(kTavioLogTrace, "Detected captive portal. Opening web browser");
        handleCaptivePortal();
    } else {
        TAVIO_LOG(kTavioLogTrace, "Captive portal not detected. No action will be taken");
    }
}

void ConnectionManager::handleCaptivePortal()
{
    TAVIO_LOG(kTavioLogTrace, "Broadcasting captive portal network detection and stopping rechability tests");
    // The scans first: a scan past its check has its probe's epoch already.
    cancelScans();
    cancelTrustRequest();
    setNetworkTypeAndBroadCastMessage(NetworkTypeCaptivePortal);
    const std::string address = m_captiveAddress ? m_captiveAddress() : "";
    TAVIO_LOG(kTavioLogTrace, "Handling captive portal. Opening url - %s", address.c_str());
    onMain([address](NetworkServiceDelegate& d) { d.detectedCaptivePortal(kServiceName, address); });
}

void ConnectionManager::setNetworkTypeAndBroadCastMessage(NetworkType type)
{
    TAVIO_LOG(kTavioLogTrace, "New network type - %s", GetNetworkTypeString(type).c_str());
    m_details.setNetworkType(type);
    if (type == NetworkTypeDetectionInProgress)
        return;
    if (shouldCheckNetworkTrust() || type == NetworkTypeCaptivePortal || type == NetworkTypeUnknown) {
        const ReachabilityDetails details = m_details.copy();
        NetworkServiceDelegate* target = networkDelegate();
        if (target)
            dispatch_async(dispatch_get_main_queue(),
                           [target, details] { target->didChangeReachability(kServiceName, details); });
    }
}

void RegisterConnectionManagerClass()
{
    Service::registerServiceClass(ConnectionManager::kServiceName,
                                  [](TavioObject* delegate) -> std::shared_ptr<Service> {
                                      return std::make_shared<ConnectionManager>(delegate);
                                  });
}

} // namespace Tavio
