// Scripted remediation implementations for the composite's tests and a test
// clock whose sleeps can run a hook first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "testsupport/ManualClock.h"

namespace qs_remediation_test {

// What every scripted implementation answers, and what it was asked.
struct ImplScript {
    int64_t result = 0;
    bool throws = false;
    std::vector<std::string> calls;
    IZuvURIRemediationCallBack* callback = nullptr;

    int64_t Call(const std::string& call)
    {
        calls.push_back(call);
        if (throws)
            throw std::runtime_error("broken");
        return result;
    }
};

class ScriptedAV : public CAVRemediationHandler {
public:
    explicit ScriptedAV(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    int32_t VirusDefinitionFileUpdateV4(std::string p, BOOL) override
    {
        return static_cast<int32_t>(m_s->Call("update " + p));
    }
    int32_t FullSystemScanV4(std::string p, BOOL) override
    {
        return static_cast<int32_t>(m_s->Call("scan " + p));
    }
    int32_t SetRTPStatusV4(std::string p, BOOL, BOOL e) override
    {
        return static_cast<int32_t>(m_s->Call("rtp " + p + (e ? " on" : " off")));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

class ScriptedFW : public CFWRemediationHandler {
public:
    explicit ScriptedFW(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    int32_t SetFirewallStatusV4(std::string p, BOOL, BOOL) override
    {
        return static_cast<int32_t>(m_s->Call("firewall " + p));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

class ScriptedUSB : public CUSBDevicesRemediationHandler {
public:
    explicit ScriptedUSB(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    uint32_t EjectUSBMassStorageDevices(BOOL, std::wstring& text) override
    {
        text = L"ejected";
        return static_cast<uint32_t>(m_s->Call("eject"));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

class ScriptedNetConn : public CNetConnRemediationHandler {
public:
    explicit ScriptedNetConn(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    uint32_t DisconnectNetworkConnections(BOOL, std::list<std::wstring> c, std::wstring&,
                                          std::wstring& f) override
    {
        f = L"left";
        return static_cast<uint32_t>(m_s->Call("disconnect " + std::to_string(c.size())));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

class ScriptedVM : public CVirtualMachineRemediationHandler {
public:
    explicit ScriptedVM(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    uint32_t StopGuestVirtualMachinesV4(BOOL, std::wstring& text) override
    {
        text = L"stopped";
        return static_cast<uint32_t>(m_s->Call("stop"));
    }
    uint32_t PauseGuestVirtualMachinesV4(BOOL, std::wstring& text) override
    {
        text = L"paused";
        return static_cast<uint32_t>(m_s->Call("pause"));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

class ScriptedPatch : public CPatchMgmtRemediationHandlerImplIf {
public:
    explicit ScriptedPatch(std::shared_ptr<ImplScript> s) : m_s(std::move(s)) {}
    HRESULT InstallMissingPatchesV4(const std::string& p, const int32_t&, const OesisPatchAgentPatchesList&,
                                    const int32_t&, BOOL, IZuvURIRemediationCallBack* callback) override
    {
        m_s->callback = callback;
        return static_cast<HRESULT>(m_s->Call("install " + p));
    }

private:
    std::shared_ptr<ImplScript> m_s;
};

// Every implementation over one script.
inline CRemediationImplementations AllScripted(const std::shared_ptr<ImplScript>& s)
{
    CRemediationImplementations impl;
    impl.antiVirus = std::make_unique<ScriptedAV>(s);
    impl.firewall = std::make_unique<ScriptedFW>(s);
    impl.usb = std::make_unique<ScriptedUSB>(s);
    impl.netConn = std::make_unique<ScriptedNetConn>(s);
    impl.virtualMachine = std::make_unique<ScriptedVM>(s);
    impl.patch = std::make_unique<ScriptedPatch>(s);
    return impl;
}

// A manual clock whose Sleep runs the hook (when set) before it advances.
class HookClock : public qs_test::ManualClock {
public:
    std::function<void(std::chrono::milliseconds)> onSleep;
    void Sleep(std::chrono::milliseconds d) override
    {
        if (onSleep)
            onSleep(d);
        ManualClock::Sleep(d);
    }
    size_t SleepsOf(std::chrono::milliseconds d) const
    {
        size_t n = 0;
        for (std::chrono::milliseconds s : Sleeps())
            n += s == d;
        return n;
    }
};

} // namespace qs_remediation_test
