// Recording fakes of the VPN client's interfaces: the two delegate protocols,
// the application manager's link and state queries, and a reversible cipher.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Tavio/common/services/ServiceDelegates.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/common/utils/Service.h"
#include "Tavio/common/utils/StringCipher.h"

namespace qs_tavio {

// Reversible, so tests can read what was stored: "enc:" and the text backwards.
class FakeStringCipher : public Tavio::StringCipher {
public:
    std::string encryptedString(const std::string& plain) const override
    {
        return plain.empty() ? std::string() : "enc:" + std::string(plain.rbegin(), plain.rend());
    }
    std::string plainString(const std::string& enciphered) const override
    {
        if (enciphered.compare(0, 4, "enc:") != 0)
            return std::string();
        return std::string(enciphered.rbegin(), enciphered.rend() - 4);
    }
};

// Call names, with their first further argument where it is a number.
class CallLog {
public:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

class RecordingVPNServiceDelegate : public Tavio::VPNServiceDelegate, public virtual Tavio::TavioObject {
public:
    CallLog log;
    bool needSessionUpdates = true;

    void vpnStateDidChange(const std::string&, int32_t status) override
    {
        log.Add("vpnStateDidChange " + std::to_string(status));
    }
    void vpnConfigurationDidChange(const std::string&, Tavio::ProfilePtr) override
    {
        log.Add("vpnConfigurationDidChange");
    }
    void vpnSessionInfoDidUpdate(const std::string&, Tavio::KNVPNSessionInfo info) override
    {
        log.Add("vpnSessionInfoDidUpdate " + std::string(info.m_username));
    }
    void vpnSessionStatisticsDidUpdate(const std::string&, Tavio::KNVPNSessionStats stats) override
    {
        log.Add("vpnSessionStatisticsDidUpdate " + std::to_string(stats.stats_.packet_count_.sent));
    }
    void vpnDisconnectedWithError(const std::string&, Tavio::TavioErrorPtr e) override
    {
        log.Add("vpnDisconnectedWithError " + Code(e));
    }
    void vpnConfigRefreshDidFail(const std::string&, Tavio::TavioErrorPtr e) override
    {
        log.Add("vpnConfigRefreshDidFail " + Code(e));
    }
    void vpnConfigRefreshDidSuccess(const std::string&, Tavio::ProfilePtr) override
    {
        log.Add("vpnConfigRefreshDidSuccess");
    }
    void vpnConfigurationFailed(const std::string&, Tavio::TavioErrorPtr e) override
    {
        log.Add("vpnConfigurationFailed " + Code(e));
    }
    void willFailoverTo(const std::string&, Tavio::ControllerPtr) override { log.Add("willFailoverTo"); }
    void reconnectAttempt(const std::string&, uint64_t attempt, uint64_t maxAttempt,
                          Tavio::ControllerPtr) override
    {
        log.Add("reconnectAttempt " + std::to_string(attempt) + "/" + std::to_string(maxAttempt));
    }
    void vpnDisconnectedMaxReconnectAttempted(const std::string&, uint64_t attempts,
                                              Tavio::ControllerPtr) override
    {
        log.Add("vpnDisconnectedMaxReconnectAttempted " + std::to_string(attempts));
    }
    void vpnConnectionMaxSessionTimeoutReached(const std::string&, double minutes) override
    {
        log.Add("vpnConnectionMaxSessionTimeoutReached " + std::to_string(int(minutes)));
    }
    void vpnNeedXauthInput(const std::string&, int32_t type, CFDictionaryRef) override
    {
        log.Add("vpnNeedXauthInput " + std::to_string(type));
    }
    void vpnFailedToStartConnection(const std::string&, int32_t authType, Tavio::TavioErrorPtr e) override
    {
        log.Add("vpnFailedToStartConnection " + std::to_string(authType) + " " + Code(e));
    }
    void vpnNeedLogonBannerAgreement(const std::string&, Tavio::ProfilePtr) override
    {
        log.Add("vpnNeedLogonBannerAgreement");
    }
    void vpnOperationFailedWitError(const std::string&, Tavio::TavioErrorPtr e) override
    {
        log.Add("vpnOperationFailedWitError " + Code(e));
    }
    bool applicationNeedSessionUpdates() override { return needSessionUpdates; }

private:
    static std::string Code(const Tavio::TavioErrorPtr& e) { return e ? std::to_string(e->code) : "null"; }
};

class RecordingNetworkServiceDelegate : public Tavio::NetworkServiceDelegate,
                                        public virtual Tavio::TavioObject {
public:
    CallLog log;
    bool startCaptiveDetection = true;

    void didChangeReachability(const std::string&, const Tavio::ReachabilityDetails& d) override
    {
        log.Add("didChangeReachability " + std::to_string(d.networkType));
    }
    void willStartNetworkReachabilityTestForController(const std::string&, Tavio::ControllerPtr) override
    {
        log.Add("willStartNetworkReachabilityTestForController");
    }
    void didFinishNetworkReachabilityTestForController(const std::string&, Tavio::ControllerPtr,
                                                       Tavio::CFRef<CFTypeRef>) override
    {
        log.Add("didFinishNetworkReachabilityTestForController");
    }
    void didStopNetworkReachabilityForController(const std::string&, Tavio::ControllerPtr) override
    {
        log.Add("didStopNetworkReachabilityForController");
    }
    void willStartTrustDetectionForController(const std::string&, Tavio::ControllerPtr) override
    {
        log.Add("willStartTrustDetectionForController");
    }
    void didFinishTrustDetectionForController(const std::string&, Tavio::ControllerPtr,
                                              Tavio::CFRef<CFTypeRef>) override
    {
        log.Add("didFinishTrustDetectionForController");
    }
    bool shouldStartCaptiveDetection() override { return startCaptiveDetection; }
    void willStartCaptivePortalDetectionWithAddress(const std::string&, const std::string& address) override
    {
        log.Add("willStartCaptivePortalDetectionWithAddress " + address);
    }
    void detectedCaptivePortal(const std::string&, const std::string& address) override
    {
        log.Add("detectedCaptivePortal " + address);
    }
};

// Answers set by the test.
class FakeApplicationState : public Tavio::ApplicationStateQueries {
public:
    int32_t status = Tavio::VPNStatusInvalidState;
    Tavio::ProfilePtr profile;
    Tavio::KNVPNSessionInfo sessionInfo{};
    Tavio::ReachabilityDetails reachability;
    bool detectionInProgress = false;
    bool disconnectedByUser = false;

    int32_t vpnStatus() override { return status; }
    Tavio::ProfilePtr currentConnectionProfile() override { return profile; }
    Tavio::KNVPNSessionInfo vpnSessionInfo() override { return sessionInfo; }
    Tavio::ReachabilityDetails networkReachabilityResult() override { return reachability; }
    bool isNetworksDetectionInProgress() override { return detectionInProgress; }
    bool isVPNDisconnectedByUser() override { return disconnectedByUser; }
};

// The application manager as the services see it: it records the
// connection-log entries it is given.
class FakeServiceManager : public Tavio::ServiceManagerLink {
public:
    FakeApplicationState state;

    void addConnectionLog(CFDictionaryRef entry) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(Tavio::CFRef<CFDictionaryRef>::Retain(entry));
    }
    Tavio::ApplicationStateQueries* appState() override { return &state; }
    std::vector<Tavio::CFRef<CFDictionaryRef>> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Tavio::CFRef<CFDictionaryRef>> m_entries;
};

} // namespace qs_tavio
