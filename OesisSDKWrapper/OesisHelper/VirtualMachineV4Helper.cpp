#include "OesisSDKWrapper/OesisHelper/VirtualMachineV4Helper.h"

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("MacAgentHelper.VirtualMachineV4Helper");
constexpr int32_t kVirtualMachineCategory = 14;

} // namespace

CVirtualMachineV4Helper::CVirtualMachineV4Helper() : m_pOesisSDKWrapper(COesisSDKWrapper::GetInstance())
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"CVirtualMachineV4Helper: Cannot get Oesis SDK Wrapper for V4.");
        return;
    }
    std::string version;
    std::string resource;
    m_pOesisSDKWrapper->GetSDKVersion(version);
    m_pOesisSDKWrapper->GetResourceVersion(resource);
    QS_LOG_DEBUG(s_log, L"CVirtualMachineV4Helper: V4 SDK Version - " << Widen(version));
    QS_LOG_DEBUG(s_log, L"CVirtualMachineV4Helper: V4 Resource Version - " << Widen(resource));
}

int32_t CVirtualMachineV4Helper::IsMachineVirtual(OesisVirtualMachineHostInfo& host)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"IsMachineVirtual: Oesis SDK Wrapper for V4 not initialized. Not checking if "
                            L"machine is virtual using V4.");
        return kNoFacade;
    }
    const int32_t result = m_pOesisSDKWrapper->IsMachineVirtual(host);
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"IsMachineVirtual: Cannot detect if host is running on Virtual Machine. Error - "
                                << result);
    } else {
        QS_LOG_INFO(s_log, L"IsMachineVirtual: HostVirtualMachineType - " << (host.m_isVirtual ? 1 : 0));
        QS_LOG_INFO(s_log, L"IsMachineVirtual: Virtual Machine Software Company Name - "
                               << Widen(host.m_manufacturer));
    }
    return result;
}

int32_t CVirtualMachineV4Helper::GetVirtualMachineAppList(std::vector<OesisProductInfo>& products)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log,
                     L"GetVirtualMachineAppList: Oesis SDK Wrapper for V4 not initialized. Not able to "
                     L"get virtual machine app list using V4.");
        return kNoFacade;
    }
    const int32_t result = m_pOesisSDKWrapper->DetectProducts(kVirtualMachineCategory, products);
    size_t count = 0;
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetVirtualMachineAppList: Cannot detect installed Virtual Machine Apps("
                                << result << L")");
    } else {
        count = products.size();
        QS_LOG_INFO(s_log, L"GetVirtualMachineAppList: Number of Virtual Machine Apps - " << count);
    }
    return count > 0 ? 0 : result;
}

int32_t CVirtualMachineV4Helper::GetGuestVMInfoList(std::vector<OesisVirtualMachineInfo>& guests)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"GetGuestVMInfoList: Oesis SDK Wrapper for V4 not initialized. Not able to get "
                            L"guest list using V4.");
        return -1;
    }
    guests.clear();
    std::vector<OesisProductInfo> products;
    const int32_t detected = m_pOesisSDKWrapper->DetectProducts(kVirtualMachineCategory, products);
    if (detected < 0) {
        QS_LOG_ERROR(s_log, L"GetGuestVMInfoList: Cannot detect installed Virtual Machine Apps. Error - "
                                << detected);
        return 0;
    }
    QS_LOG_INFO(s_log, L"GetGuestVMInfoList: Number of Virtual Machine Apps - " << products.size());
    for (const OesisProductInfo& product : products) {
        OesisVirtualMachineList list;
        list.m_signature = -1;
        if (m_pOesisSDKWrapper->GetVirtualMachineVMList(product, list) < 0) {
            QS_LOG_ERROR(s_log, L"GetGuestVMInfoList: Failed to get virtual machines list for "
                                    << Widen(product.m_productName));
            continue;
        }
        QS_LOG_INFO(s_log, L"GetGuestVMInfoList: Virtual Machines list for "
                               << Widen(product.m_productName) << L" - " << Widen(list.ToString()));
        guests.insert(guests.end(), list.m_virtualMachines.begin(), list.m_virtualMachines.end());
    }
    return 0;
}

int32_t CVirtualMachineV4Helper::StopGuestVirtualMachines(std::vector<OesisVirtualMachineInfo> guests,
                                                          std::list<std::wstring>& notChanged)
{
    return ChangeRunningGuests(std::move(guests), OesisVirtualMachineInfo::STATE_SHUT_DOWN, notChanged,
                               L"StopGuestVirtualMachines", L"stop", L"stopped");
}

int32_t CVirtualMachineV4Helper::PauseGuestVirtualMachines(std::vector<OesisVirtualMachineInfo> guests,
                                                           std::list<std::wstring>& notChanged)
{
    return ChangeRunningGuests(std::move(guests), OesisVirtualMachineInfo::STATE_SUSPENDED, notChanged,
                               L"PauseGuestVirtualMachines", L"pause", L"paused");
}

int32_t CVirtualMachineV4Helper::ChangeRunningGuests(std::vector<OesisVirtualMachineInfo> guests,
                                                     int32_t targetState, std::list<std::wstring>& notChanged,
                                                     const wchar_t* operation, const wchar_t* verb,
                                                     const wchar_t* done)
{
    const int32_t result = ChangeGuestVirtualMachinesState(
        std::move(guests), OesisVirtualMachineInfo::STATE_RUNNING, targetState, notChanged);
    if (result < 0)
        QS_LOG_ERROR(s_log,
                     operation << L": Unable to " << verb << L" Guest Virtual Machines. Error - " << result);
    else
        QS_LOG_INFO(s_log, operation << L": result - " << result << L", Guest Virtual Machines not " << done
                                     << L" - " << notChanged.size());
    return result;
}

int32_t CVirtualMachineV4Helper::ChangeGuestVirtualMachinesState(std::vector<OesisVirtualMachineInfo> guests,
                                                                 int32_t presentState, int32_t targetState,
                                                                 std::list<std::wstring>& notChanged)
{
    notChanged.clear();
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"ChangeGuestVirtualMachinesState: Oesis SDK Wrapper for V4 not initialized. Not "
                            L"able to change state of virtual machines using V4.");
        return kNoFacade;
    }
    QS_LOG_INFO(s_log, L"ChangeGuestVirtualMachinesState: present state - "
                           << presentState << L" new state - " << targetState);
    if (targetState < OesisVirtualMachineInfo::STATE_RUNNING ||
        targetState > OesisVirtualMachineInfo::STATE_SHUT_DOWN) {
        QS_LOG_ERROR(s_log, L"ChangeGuestVirtualMachinesState: Invalid Guest Virtual Machine states. present "
                            L"state - "
                                << presentState << L" new state - " << targetState);
        return -1;
    }
    std::string command;
    if (targetState == OesisVirtualMachineInfo::STATE_SHUT_DOWN)
        command = "shut_down";
    else if (targetState == OesisVirtualMachineInfo::STATE_SUSPENDED)
        command = "suspend";
    else if (presentState == OesisVirtualMachineInfo::STATE_SUSPENDED ||
             presentState == OesisVirtualMachineInfo::STATE_SHUT_DOWN)
        command = "run";
    QS_LOG_INFO(s_log, L"ChangeGuestVirtualMachinesState: Guest Virtual Machine state change command - "
                           << Widen(command));
    if (guests.empty()) {
        QS_LOG_INFO(s_log, L"ChangeGuestVirtualMachinesState: List of Guest Virtual Machines is empty ");
        return kAllChanged;
    }
    for (const OesisVirtualMachineInfo& guest : guests) {
        const std::wstring name = Widen(guest.m_name);
        QS_LOG_INFO(s_log, L"ChangeGuestVirtualMachinesState: state of "
                               << name << L" is - " << Widen(guest.m_stateText) << L"(" << guest.m_state
                               << L")");
        if (guest.m_state != presentState)
            continue;
        const int32_t result = m_pOesisSDKWrapper->ManageVirtualMachine(guest, command, true);
        if (result < 0) {
            notChanged.push_back(name + L" (" + Widen(guest.m_productName) + L")");
            QS_LOG_ERROR(s_log,
                         L"ChangeGuestVirtualMachinesState:  Cannot change state of Guest Virtual Machine '"
                             << name << L"'. Error - " << result);
        } else {
            QS_LOG_INFO(s_log, L"ChangeGuestVirtualMachinesState: Guest Virtual Machine '"
                                   << name << L"' state changed successfully ");
        }
    }
    if (!notChanged.empty()) {
        std::wstring joined;
        for (const std::wstring& entry : notChanged)
            joined += (joined.empty() ? L"" : L", ") + entry;
        QS_LOG_ERROR(
            s_log,
            L"ChangeGuestVirtualMachinesState: State of some Guest Virtual Machines was not changed - ["
                << joined << L"].");
        return kSomeNotChanged;
    }
    QS_LOG_INFO(
        s_log, L"ChangeGuestVirtualMachinesState: State of all Guest Virtual Machines changed successfully ");
    return kAllChanged;
}
