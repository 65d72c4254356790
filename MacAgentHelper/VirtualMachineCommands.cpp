// The virtual-machine commands of CCommandHandler: the SDK's set-up and
// teardown, and listing, stopping and pausing the console user's guests.
#include <list>
#include <sstream>
#include <vector>

#include "JSONWrapper/messaging/MessageObj.h"
#include "MacAgentHelper/CommandHandler.h"
#include "MacAgentHelper/CommandReply.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/OesisHelper/VirtualMachineV4Helper.h"
#include "common/SystemUtils/StringUtils.h"

using agent_helper::CommandLog;
using agent_helper::WriteReply;
using VELMAR_COMMON::Logging::Widen;

namespace {

JSON_WRAPPER::ValueObj Flag(bool on)
{
    JSON_WRAPPER::ValueObj value;
    static_cast<Json::Value&>(value) = on;
    return value;
}

OesisSettings SdkSettings()
{
    return {{L"enable_pretty_print", Flag(false)},
            {L"online_mode", Flag(false)},
            {L"service_mode", Flag(false)},
            {L"silent_mode", Flag(true)}};
}

std::wstring WideOf(const std::string& text)
{
    return StringUtils::convertStringToWideString(text, false);
}

// The reply's record of one guest; the guest's OS is not known here.
VELMAR_COMMON::VirtualMachineInfo ReplyRecord(const OesisVirtualMachineInfo& guest)
{
    VELMAR_COMMON::VirtualMachineInfo info;
    info.m_sUserFriendlyName = WideOf(guest.m_name);
    info.m_sNameLocation = WideOf(guest.m_path);
    info.m_nState = guest.m_state;
    info.m_nHypervisorType = guest.m_hypervisorType;
    info.m_sProductName = WideOf(guest.m_productName);
    info.m_sProductVersion = WideOf(guest.m_productVersion);
    info.m_nProductId = static_cast<int32_t>(guest.m_signature);
    info.m_sVmId = WideOf(guest.m_id);
    return info;
}

// The texts of stop and pause.
struct ChangeWords {
    const wchar_t* prefix;
    const wchar_t* start;
    const wchar_t* attempt;
    const wchar_t* failure;
    const wchar_t* success;
    const wchar_t* partial;
    const wchar_t* partialList;
};

const ChangeWords kStop = {L"StopVMsV4",
                           L"StopVMsV4: Stopping running vms ",
                           L"StopVMsV4: Trying to stop Guest Virtual Machines.",
                           L"StopVMsV4: Unable to stop Guest Virtual Machines. Error - ",
                           L"StopVMsV4: Stop Guest Virtual Machines succeeded.",
                           L"StopVMsV4: Unable to stop all Guest Virtual Machines. ",
                           L"Guest Virtual Machines not stopped - ["};
const ChangeWords kPause = {L"PauseVMsV4",
                            L"PauseVMsV4: Pausing running vms ",
                            L"PauseVMsV4: Trying to pause Guest Virtual Machines.",
                            L"PauseVMsV4: Unable to pause Guest Virtual Machines. Error - ",
                            L"PauseVMsV4: Pause Guest Virtual Machines succeeded.",
                            L"PauseVMsV4: Unable to pause all Guest Virtual Machines. ",
                            L"Guest Virtual Machines not paused - ["};

} // namespace

int32_t CCommandHandler::InitializeV4SDK()
{
    if (m_bSDKInitialized && m_pOesisSDKWrapper != nullptr) {
        QS_LOG_DEBUG(CommandLog(), L"InitializeV4SDK: V4 SDK already initialized.");
        return 0;
    }
    m_pOesisSDKWrapper = COesisSDKWrapper::GetInstance();
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(CommandLog(), L"InitializeV4SDK: Failed to create OesisSDKWrapper Object.");
        return -1;
    }
    const int32_t result = m_pOesisSDKWrapper->Initialize(SdkSettings());
    if (result < 0) {
        QS_LOG_ERROR(CommandLog(), L"InitializeV4SDK: Failed to initialize OesisSDK.");
        return result;
    }
    m_bSDKInitialized = true;
    std::string version;
    if (m_pOesisSDKWrapper->GetSDKVersion(version))
        QS_LOG_INFO(CommandLog(), L"InitializeV4SDK: Oesis V4 SDK Version - " << Widen(version));
    else
        QS_LOG_INFO(CommandLog(), L"InitializeV4SDK: Failed to get Oesis V4 SDK Version.");
    return result;
}

int32_t CCommandHandler::DeinitializeV4SDK()
{
    if (!m_bSDKInitialized || m_pOesisSDKWrapper == nullptr) {
        QS_LOG_WARN(CommandLog(), L"DeinitializeV4SDK: OesisSDKWrapper Object not created.");
        return -5;
    }
    const int32_t result = m_pOesisSDKWrapper->Deinitialize();
    QS_LOG_DEBUG(CommandLog(), L"DeinitializeV4SDK: Deinitialize returned - " << result);
    COesisSDKWrapper::FreeInstance();
    m_pOesisSDKWrapper = nullptr;
    m_bSDKInitialized = false;
    return result;
}

std::string CCommandHandler::EnumerateVMsV4(int, char**)
{
    bool success = false;
    int32_t errorCode = 0;
    std::list<VELMAR_COMMON::VirtualMachineInfo> machines;
    const int32_t initialized = InitializeV4SDK();
    if (initialized < 0) {
        QS_LOG_ERROR(CommandLog(), L"EnumerateVMsV4: Failed to initializing V4 SDK. Error - " << initialized);
        errorCode = initialized;
    } else {
        QS_LOG_DEBUG(CommandLog(), L"EnumerateVMsV4: Starting enumerating vms ");
        std::vector<OesisVirtualMachineInfo> guests;
        int32_t listed = 0;
        {
            CVirtualMachineV4Helper probe;
            listed = probe.GetGuestVMInfoList(guests);
        }
        QS_LOG_DEBUG(CommandLog(), L"EnumerateVMsV4: GetGuestVMInfoList returned - " << listed);
        if (listed < 0) {
            // The listing's own result: the set-up's (0 or more) would read as success.
            QS_LOG_ERROR(CommandLog(), L"EnumerateVMsV4: GetGuestVMInfoList failed - " << listed);
            errorCode = listed;
        } else {
            QS_LOG_DEBUG(CommandLog(),
                         L"EnumerateVMsV4: Number of Virtual Machines found - " << guests.size());
            std::wostringstream buffer;
            for (const OesisVirtualMachineInfo& guest : guests) {
                machines.push_back(ReplyRecord(guest));
                buffer << L"\nVirtual Machine Name: " << Widen(guest.m_name) << L"  Virtual Machine Path: "
                       << Widen(guest.m_path) << L"  nVirtual Machine State: " << guest.m_state
                       << L"  Hypervisor Type: " << guest.m_hypervisorType << L"  Product Name: "
                       << Widen(guest.m_productName) << L"  Product Version: "
                       << Widen(guest.m_productVersion) << L"  Product Id: " << guest.m_signature
                       << L"  Virtual Machine Id: " << Widen(guest.m_id) << L"\n";
            }
            QS_LOG_DEBUG(CommandLog(), L"EnumerateVMsV4: VM List - " << buffer.str());
            success = true;
            errorCode = initialized;
        }
    }
    const std::string reply =
        WriteReply(CEnumVMResponse(success, errorCode, machines), L"EnumerateVMV4", m_beforeReply);
    QS_LOG_DEBUG(CommandLog(), L"EnumerateVMV4: Result - " << Widen(reply));
    return reply;
}

std::string CCommandHandler::StopVMsV4(int, char**)
{
    return ChangeRunningVMs(true);
}

std::string CCommandHandler::PauseVMsV4(int, char**)
{
    return ChangeRunningVMs(false);
}

std::string CCommandHandler::ChangeRunningVMs(bool stop)
{
    const ChangeWords& words = stop ? kStop : kPause;
    bool success = false;
    int32_t errorCode = 0;
    std::vector<std::string> names;
    const int32_t initialized = InitializeV4SDK();
    if (initialized < 0) {
        QS_LOG_ERROR(CommandLog(),
                     words.prefix << L": Failed to initializing V4 SDK. Error - " << initialized);
        errorCode = initialized;
    } else {
        QS_LOG_DEBUG(CommandLog(), words.start);
        CVirtualMachineV4Helper probe;
        std::vector<OesisVirtualMachineInfo> guests;
        const int32_t listed = probe.GetGuestVMInfoList(guests);
        if (listed < 0) {
            QS_LOG_ERROR(CommandLog(), words.prefix << L": GetGuestVMInfoList failed. Error - " << listed);
            errorCode = listed;
        } else if (guests.empty()) {
            QS_LOG_DEBUG(CommandLog(), words.prefix << L": No Guest Virtual Machine found.");
            success = true;
            errorCode = listed;
        } else {
            QS_LOG_DEBUG(CommandLog(), words.attempt);
            std::list<std::wstring> notChanged;
            const int32_t changed = stop ? probe.StopGuestVirtualMachines(guests, notChanged)
                                         : probe.PauseGuestVirtualMachines(guests, notChanged);
            if (changed < 0) {
                QS_LOG_ERROR(CommandLog(), words.failure << changed);
                errorCode = changed;
            } else {
                QS_LOG_DEBUG(CommandLog(), words.success);
                success = true;
                errorCode = changed;
                if (!notChanged.empty()) {
                    for (const std::wstring& name : notChanged)
                        names.push_back(StringUtils::convertWideStringToString(name, false));
                    QS_LOG_DEBUG(CommandLog(), words.partial
                                                   << words.partialList
                                                   << StringUtils::convertListToString(notChanged, true)
                                                   << L"]. ");
                }
            }
        }
    }
    std::string reply =
        stop ? WriteReply(CStopVMResponse(success, errorCode, names), words.prefix, m_beforeReply)
             : WriteReply(CPauseVMResponse(success, errorCode, names), words.prefix, m_beforeReply);
    QS_LOG_DEBUG(CommandLog(), words.prefix << L": Result - " << Widen(reply));
    return reply;
}
