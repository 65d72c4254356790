// A tunnel plug-in that follows a script (format in README.md beside it):
// statuses and messages after delays on the main dispatch queue, a reason
// code on the plug-in's pasteboard, refused starts and stops, scripted
// failures of the configuration calls, answers to requests and the agent's
// access to the chosen certificate's private key. Every call
// goes to its journal; each start keeps the dictionaries it was given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tavio/common/utils/CFRef.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace qs_tavio {

class FakeTunnelPlugin : public qs_platform::vpn::TunnelPlugin {
public:
    struct Step {
        int64_t afterMs = 0;
        enum Kind { Status, Message, Reason } kind = Status;
        int status = 0;
        std::string message; // encoded with the plug-in contract
        uint32_t messageType = 0;
        int64_t errorCode = 0; // message 4: also the last connection error
        std::string reason;
    };

    // The plug-in of the script; null with the reason in error for a script
    // that is not one.
    static std::shared_ptr<FakeTunnelPlugin> Load(const std::string& script, std::string& error);

    bool Start(const std::string& id, CFDictionaryRef configuration, CFDictionaryRef vendorData,
               int64_t& errorCode) override;
    bool Stop(const std::string& id) override;
    bool SendMessage(const std::string& id, uint32_t messageType) override;
    bool FailsCall(const std::string& call) override;

    std::vector<std::string> Journal() const;
    // The dictionaries of the latest start (null before one).
    Tavio::CFRef<CFDictionaryRef> StartedConfiguration() const;
    Tavio::CFRef<CFDictionaryRef> StartedVendorData() const;

private:
    void Run(const std::string& id, const std::vector<Step>& steps);
    void Note(std::string entry);

    std::vector<Step> m_start;
    std::vector<std::vector<Step>> m_starts; // the first starts, in order
    std::vector<Step> m_stop;
    bool m_refuseStart = false;
    int64_t m_refuseCode = 0;
    bool m_refuseStop = false;
    bool m_certificateAccess = false;
    std::vector<std::string> m_failCalls;
    std::map<uint32_t, std::vector<Step>> m_replies;

    mutable std::mutex m_lock;
    std::vector<std::string> m_journal;
    size_t m_startsDone = 0;
    Tavio::CFRef<CFDictionaryRef> m_configuration;
    Tavio::CFRef<CFDictionaryRef> m_vendorData;
};

} // namespace qs_tavio
