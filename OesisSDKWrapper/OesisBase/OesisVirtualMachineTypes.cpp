#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"

#include <sstream>

#include "common/SystemUtils/StringUtils.h"

int32_t OesisVirtualMachineInfo::StateFromText(const std::string& text)
{
    const std::pair<const char*, int32_t> states[] = {
        {"running", STATE_RUNNING}, {"suspended", STATE_SUSPENDED}, {"shut_down", STATE_SHUT_DOWN}};
    for (const auto& state : states)
        if (StringUtils::caseIgnoreCmp(text, state.first))
            return state.second;
    return STATE_UNKNOWN;
}

std::string OesisVirtualMachineInfo::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature << " Id=" << m_id << " Name=" << m_name << " Path=" << m_path
        << " HyperVisorType=" << m_hypervisorType << " State=" << m_stateText << " (" << m_state << ")"
        << " ProductName=" << m_productName << " ProductVersion=" << m_productVersion;
    return out.str();
}

std::string OesisVirtualMachineList::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature << " VirtualMachinesList=[";
    const char* sep = "";
    for (const OesisVirtualMachineInfo& machine : m_virtualMachines) {
        out << sep << "(" << machine.ToString() << ")";
        sep = ",\n";
    }
    out << "]";
    return out.str();
}

std::string OesisVirtualMachineHostInfo::ToString() const
{
    return std::string("IsMachineVirtual=") + (m_isVirtual ? "true" : "false") +
           " Manufacturer=" + m_manufacturer;
}
