// Plain value records of virtual machines: the guests a hypervisor product
// knows, one guest, and the Mac itself. Texts are the UTF-8 text of the
// SDK's reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OesisVirtualMachineInfo {
    enum OesisVirtualMachineState : int32_t {
        STATE_UNKNOWN = 0,
        STATE_RUNNING = 1,
        STATE_SUSPENDED = 2,
        STATE_SHUT_DOWN = 3
    };

    void Clear() { *this = OesisVirtualMachineInfo(); }
    std::string ToString() const;

    // The state of a reply's text: "running", "suspended" or "shut_down"
    // compared whole and without regard to case; anything else is unknown.
    static int32_t StateFromText(const std::string& text);

    int32_t m_signature = -1; // of the hypervisor product that listed it
    std::string m_id;
    std::string m_name;
    std::string m_path;
    int32_t m_hypervisorType = 0;
    int32_t m_state = STATE_UNKNOWN;
    std::string m_stateText; // as last received
    std::string m_productName;
    std::string m_productVersion;
};

struct OesisVirtualMachineList {
    // "(machine)" entries separated by ",\n".
    std::string ToString() const;

    int32_t m_signature = -1;
    std::vector<OesisVirtualMachineInfo> m_virtualMachines; // in reply order
};

struct OesisVirtualMachineHostInfo {
    std::string ToString() const;

    bool m_isVirtual = false;
    std::string m_manufacturer; // read only when the Mac is virtual
};
