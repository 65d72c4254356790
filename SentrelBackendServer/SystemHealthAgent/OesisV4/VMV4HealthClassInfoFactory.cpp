#include "SentrelBackendServer/SystemHealthAgent/OesisV4/VMV4HealthClassInfoFactory.h"

#include <list>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/OesisHelper/VirtualMachineV4Helper.h"
#include "SentrelBackendServer/AgentHelperWebService/AgentHelperCommand.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId VIRTUAL_MACHINES_CHECK_TEXT = static_cast<TextId>(548);
constexpr TextId VIRTUAL_MACHINES_INVALID_HEALTH_STATUS_TEXT = static_cast<TextId>(549);
constexpr TextId VIRTUAL_MACHINES_NOT_ALLOWED_TEXT = static_cast<TextId>(550);
constexpr TextId VIRTUAL_MACHINES_MISSING_APP_TEXT = static_cast<TextId>(551);
constexpr TextId VIRTUAL_MACHINES_REM_START_FAILED_TEXT = static_cast<TextId>(552);
constexpr TextId VIRTUAL_MACHINES_STOP_GUEST_VM_TEXT = static_cast<TextId>(553);
constexpr TextId VIRTUAL_MACHINES_STOP_GUEST_VMS_TEXT = static_cast<TextId>(554);
constexpr TextId VIRTUAL_MACHINES_STOPPED_GUEST_VMS_TEXT = static_cast<TextId>(557);
constexpr TextId VIRTUAL_MACHINES_PAUSED_GUEST_VMS_TEXT = static_cast<TextId>(559);
constexpr TextId VIRTUAL_MACHINES_STOP_GUEST_VMS_FAILED_TEXT = static_cast<TextId>(561);
constexpr TextId VIRTUAL_MACHINES_PAUSE_GUEST_VMS_FAILED_TEXT = static_cast<TextId>(563);
constexpr int32_t kNotAvailable = -6;
constexpr int32_t kRunning = OesisVirtualMachineInfo::STATE_RUNNING;

long long AgeSeconds(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

const CAttribute* Find(const CApplicationInfo& application, UINT16 id)
{
    auto found = application.m_attributeMap.find(id);
    return found == application.m_attributeMap.end() ? nullptr : &found->second;
}

// The first byte of a response attribute, 0 when its value is empty.
int FirstByte(const CAttribute& attribute)
{
    return attribute.m_strValue.empty() ? 0 : static_cast<unsigned char>(attribute.m_strValue[0]);
}

// The running guests as "name (product)": joined by ", " and as an array.
struct RunningGuests {
    std::wstring text;
    Json::Value array{Json::arrayValue};
};

RunningGuests Running(const std::vector<OesisVirtualMachineInfo>& guests)
{
    RunningGuests running;
    for (const OesisVirtualMachineInfo& guest : guests) {
        if (guest.m_state != kRunning)
            continue;
        const std::string entry = guest.m_name + " (" + guest.m_productName + ")";
        if (!running.text.empty())
            running.text += L", ";
        running.text += StringUtils::convertStringToWideString(entry);
        running.array.append(entry);
    }
    return running;
}

std::wstring Formatted(TextId id, const std::wstring& text)
{
    return CTextStore::GetFormattedTextFromResource(id, text.c_str());
}

} // namespace

const VELMAR_COMMON::Logger& CVirtualMachineV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.VMV4HealthClassInfoFactory");
    return s_log;
}

CVirtualMachineV4HealthClassInfoFactory::CVirtualMachineV4HealthClassInfoFactory(
    CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(VELMAR_COMMON::HEALTH_CLASS_VIRTUAL_MACHINES, "virtual_machines", config)
{
    SaveLoggerLevel(logger());
    m_bCompareHealth = true;
    m_pOesisSDKWrapper = COesisSDKWrapper::GetInstance();
    if (m_pOesisSDKWrapper != nullptr) {
        std::string sdkVersion;
        std::string resourceVersion;
        m_pOesisSDKWrapper->GetSDKVersion(sdkVersion);
        m_pOesisSDKWrapper->GetResourceVersion(resourceVersion);
        QS_LOG_DEBUG(logger(), L"CVirtualMachineV4HealthClassInfoFactory: Oesis SDK Version - "
                                   << Widen(sdkVersion) << L" Resource Version - " << Widen(resourceVersion));
    } else {
        QS_LOG_ERROR(logger(),
                     L"CVirtualMachineV4HealthClassInfoFactory: Cannot get Oesis SDK Wrapper for V4.");
    }
    if (m_config != nullptr)
        m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
    m_vmHelper = std::make_unique<CVirtualMachineV4Helper>();
}

CVirtualMachineV4HealthClassInfoFactory::~CVirtualMachineV4HealthClassInfoFactory() = default;

void CVirtualMachineV4HealthClassInfoFactory::resetCache()
{
    m_lastRefresh.reset();
    m_lastDetection.reset();
}

std::string
CVirtualMachineV4HealthClassInfoFactory::GuestApplicationName(const OesisVirtualMachineInfo& guest)
{
    return guest.m_name + " " + guest.m_productName + " " + guest.m_productVersion;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::GetHealth(CHealthClassInfo& record)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    const Steady::time_point now = clock.SteadyNow();
    if (m_lastRefresh && AgeSeconds(now, *m_lastRefresh) <= kRefreshAfter) {
        record = m_cachedRecord;
        return HEALTH_CLASS_S_OK;
    }

    CApplicationInfo host;
    host.m_strName = StringUtils::convertWideStringToString(m_hostAppName);
    host.m_hrStatus = 0;
    CAttribute isVirtual;
    CAttribute product;
    const int32_t hostResult = GetIsHostVirtualMachine(isVirtual, product);
    if (hostResult < 0)
        QS_LOG_ERROR(logger(), L"GetHealth: GetIsHostVirtualMachine failed. Error - " << hostResult);

    if (!m_lastDetection || AgeSeconds(now, *m_lastDetection) > kDetectAfter) {
        const int32_t detected = UpdateVirtualMachineApps();
        if (detected < 0) {
            QS_LOG_ERROR(logger(), L"GetHealth: UpdateVirtualMachineApps failed. Error - " << detected);
            return HEALTH_CLASS_E_FAIL;
        }
        m_lastDetection = now;
    }

    std::vector<OesisVirtualMachineInfo> guests;
    if (m_products.empty())
        QS_LOG_DEBUG(logger(), L"GetHealth: No Virtual Machine App found.");
    else
        GetGuestVMList(guests);

    CHealthClassInfo fresh;
    fresh.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(m_classId);
    fresh.m_hrStatus = 0;
    if (!isVirtual.m_strValue.empty())
        host.AddAttribute(isVirtual);
    if (!product.m_strValue.empty())
        host.AddAttribute(product);
    if (!host.m_attributeMap.empty())
        fresh.m_applicationMap[host.m_strName] = host;
    for (const OesisVirtualMachineInfo& guest : guests) {
        CApplicationInfo application;
        GetGuestVMInfo(guest, application);
        if (guest.m_state != kRunning) {
            QS_LOG_ERROR(logger(), L"GetHealth: Guest Virtual Machine "
                                       << Widen(guest.m_name)
                                       << L" is not running. Not including it's "
                                          L"information in health");
            continue;
        }
        if (!application.m_attributeMap.empty())
            fresh.m_applicationMap[application.m_strName] = application;
    }
    m_cachedRecord = std::move(fresh);
    m_cachedRecord.m_bCompare = m_bCompareHealth;
    record = m_cachedRecord;
    m_lastRefresh = clock.SteadyNow();
    return HEALTH_CLASS_S_OK;
}

int32_t CVirtualMachineV4HealthClassInfoFactory::GetIsHostVirtualMachine(CAttribute& isHostVm,
                                                                         CAttribute& hostVmProduct)
{
    isHostVm = CAttribute(VELMAR_COMMON::IsHostVirtualMachine, "");
    hostVmProduct = CAttribute(VELMAR_COMMON::HostVMProductName, "");
    if (m_vmHelper == nullptr) {
        QS_LOG_ERROR(logger(), L"GetIsHostVirtualMachine: Virtual Machine Helper object not created.");
        return kNotAvailable;
    }
    OesisVirtualMachineHostInfo host;
    const int32_t result = m_vmHelper->IsMachineVirtual(host);
    if (result < 0) {
        QS_LOG_ERROR(logger(),
                     L"GetIsHostVirtualMachine: Cannot detect if host is running on Virtual Machine. Error - "
                         << result);
        isHostVm = CAttribute(VELMAR_COMMON::IsHostVirtualMachine, std::string(1, '\x02'));
        return 0;
    }
    isHostVm =
        CAttribute(VELMAR_COMMON::IsHostVirtualMachine, std::string(1, host.m_isVirtual ? '\x01' : '\x00'));
    if (!host.m_manufacturer.empty())
        hostVmProduct = CAttribute(VELMAR_COMMON::HostVMProductName, host.m_manufacturer);
    return result;
}

int32_t CVirtualMachineV4HealthClassInfoFactory::UpdateVirtualMachineApps()
{
    if (m_vmHelper == nullptr) {
        QS_LOG_ERROR(logger(), L"UpdateVirtualMachineApps: Virtual Machine Helper object not created.");
        return kNotAvailable;
    }
    m_products.clear();
    std::vector<OesisProductInfo> products;
    const int32_t result = m_vmHelper->GetVirtualMachineAppList(products);
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"UpdateVirtualMachineApps: Cannot detect installed Virtual Machine Apps("
                                   << result << L")");
        return result;
    }
    for (const OesisProductInfo& product : products) {
        if (product.m_productName.empty()) {
            QS_LOG_ERROR(logger(), L"UpdateVirtualMachineApps: Ignoring a product without name.");
            continue;
        }
        m_products[product.m_productName] = product;
    }
    return result;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::GetGuestVMList(std::vector<OesisVirtualMachineInfo>& guests)
{
    guests.clear();
    try {
        std::string reply;
        if (CAgentHelperCommand::Run("EnumerateVMs", reply, logger(), L"GetGuestVMList"))
            CAgentHelperCommand::DecodeGuests(reply, guests);
    } catch (const char* text) {
        QS_LOG_ERROR(logger(), L"GetGuestVMList: Caught Exception - " << Widen(text != nullptr ? text : ""));
        guests.clear();
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"GetGuestVMList: Caught Exception - " << Widen(e.what()));
        guests.clear();
    } catch (...) {
        QS_LOG_ERROR(logger(), L"GetGuestVMList: Caught Exception - unknown");
        guests.clear();
    }
    return guests.empty() ? 1 : 0;
}

int32_t CVirtualMachineV4HealthClassInfoFactory::GetGuestVMInfo(OesisVirtualMachineInfo guest,
                                                                CApplicationInfo& application)
{
    application.m_strName = GuestApplicationName(guest);
    application.m_hrStatus = 0;
    auto add = [&](UINT16 id, const std::string& value) {
        if (!value.empty())
            application.AddAttribute(CAttribute(id, value));
    };
    add(VELMAR_COMMON::GuestVMName, guest.m_name);
    add(VELMAR_COMMON::GuestVMState, std::string(1, static_cast<char>(guest.m_state & 0xFF)));
    add(VELMAR_COMMON::GuestVMHyperVisorType,
        std::string(1, static_cast<char>(guest.m_hypervisorType & 0xFF)));
    add(VELMAR_COMMON::GuestVMPath, guest.m_path);
    if (!guest.m_productName.empty())
        add(VELMAR_COMMON::GuestVMProductName, guest.m_productName + " " + guest.m_productVersion + " (" +
                                                   std::to_string(guest.m_signature) + ")");
    return 0;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& evaluation, UINT8,
                                                                       BOOL remediate, CShaMessages& messages,
                                                                       CRemediationHandler& handler)
{
    CShaMessages local;
    if (remediate)
        m_lastRefresh.reset();
    if (evaluation.m_applicationMap.empty()) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Error - reply from Server does not contain "
                               L"WindowsVirtualMachine application");
        messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_CHECK_TEXT));
        messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_MISSING_APP_TEXT));
        return HEALTH_CLASS_E_FAIL;
    }
    CVirtualMachineRemediationHandler* vmHandler = nullptr;
    if (remediate) {
        vmHandler = dynamic_cast<CVirtualMachineRemediationHandler*>(&handler);
        if (vmHandler == nullptr) {
            QS_LOG_ERROR(
                logger(),
                L"ProcessHealthResponse: Cannot get VirtualMachineRemediationHandler interface pointer ");
            messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_CHECK_TEXT));
            messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_REM_START_FAILED_TEXT));
            return HEALTH_CLASS_E_FAIL;
        }
    }
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];
    if (evaluation.m_hrStatus == 0) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of VirtualMachine Health Class is Healthy");
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
        return HEALTH_CLASS_S_OK;
    }
    result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
    local.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_CHECK_TEXT));
    const CApplicationInfo& application = evaluation.m_applicationMap.begin()->second;
    const BOOL allowed =
        (CHealthClassInfoFactory::GetEnableRemediationAttrValue(application, logger()) && remediate) ? TRUE
                                                                                                     : FALSE;
    const BOOL notify =
        CHealthClassInfoFactory::GetEnableNotificationAttrValue(application, logger()) ? TRUE : FALSE;
    ApplyNotificationLevel(logger(), notify != FALSE);

    const HRESULT hostResult =
        ProcessAllowHostVirtualMachineAttr(application, allowed, local, vmHandler, notify);
    const HRESULT guestResult =
        ProcessAllowGuestVirtualMachinesAttr(application, allowed, local, vmHandler, notify);
    const HRESULT rc = (hostResult < 0 || guestResult < 0) ? HEALTH_CLASS_E_FAIL : HEALTH_CLASS_S_OK;
    if (notify)
        messages.AddMessageList(local.GetMessageList());
    const Json::Value failed = local.GetFailedChecks();
    if (!failed.empty())
        result[MessageConstants::MK_FAILED_CHECKS] = failed;
    local.Clear();
    local.ClearFailedChecks();
    return rc;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::ProcessAllowHostVirtualMachineAttr(
    const CApplicationInfo& application, BOOL, CShaMessages& messages, CVirtualMachineRemediationHandler*,
    BOOL)
{
    const CAttribute* allow = Find(application, VELMAR_COMMON::AllowHostVirtualMachine);
    if (allow == nullptr) {
        QS_LOG_ERROR(logger(), L"ProcessAllowHostVirtualMachineAttr: Reply from Server does not contain "
                               L"AllowHostVirtualMachine attribute");
        messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_INVALID_HEALTH_STATUS_TEXT));
        return HEALTH_CLASS_E_FAIL;
    }
    const int value = FirstByte(*allow);
    if (value == 0) {
        QS_LOG_INFO(
            logger(),
            L"ProcessAllowHostVirtualMachineAttr: Access to host running on Virtual Machine is not allowed.");
        messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_NOT_ALLOWED_TEXT));
        messages.AddFailedCheck(MessageConstants::MK_HOSTVM_CHECK, MessageConstants::MK_STATUS_FAILED);
        return HEALTH_CLASS_S_OK;
    }
    if (value == 1) {
        QS_LOG_INFO(
            logger(),
            L"ProcessAllowHostVirtualMachineAttr: Access to host running on Virtual Machine is allowed.");
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_ERROR(logger(),
                 L"ProcessAllowHostVirtualMachineAttr: Unknown value received for  AllowHostVirtualMachine "
                 L"attribute - "
                     << value);
    return HEALTH_CLASS_E_FAIL;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::ProcessAllowGuestVirtualMachinesAttr(
    const CApplicationInfo& application, BOOL allowed, CShaMessages& messages,
    CVirtualMachineRemediationHandler* handler, BOOL notify)
{
    const CAttribute* allow = Find(application, VELMAR_COMMON::AllowGuestVirtualMachines);
    if (allow == nullptr) {
        QS_LOG_ERROR(logger(), L"ProcessAllowGuestVirtualMachinesAttr: Reply from Server does not contain "
                               L"AllowGuestVirtualMachines attribute");
        messages.AddMessage(CTextStore::GetTextFromResource(VIRTUAL_MACHINES_INVALID_HEALTH_STATUS_TEXT));
        return HEALTH_CLASS_E_FAIL;
    }
    const int value = FirstByte(*allow);
    if (value == 1) {
        QS_LOG_INFO(logger(),
                    L"ProcessAllowGuestVirtualMachinesAttr: Access to host having Guest Virtual Machines "
                    L"is allowed.");
        return HEALTH_CLASS_S_OK;
    }
    if (value != 0) {
        QS_LOG_ERROR(logger(), L"ProcessAllowGuestVirtualMachinesAttr: Unknown value received for  "
                               L"AllowGuestVirtualMachines attribute - "
                                   << value);
        return HEALTH_CLASS_E_FAIL;
    }
    QS_LOG_INFO(logger(),
                L"ProcessAllowGuestVirtualMachinesAttr: Access to host having Guest Virtual Machines is "
                L"not allowed.");
    if (m_products.empty()) {
        QS_LOG_INFO(logger(), L"ProcessAllowGuestVirtualMachinesAttr: No Virtual Machine App found.");
        return HEALTH_CLASS_S_OK;
    }
    std::vector<OesisVirtualMachineInfo> guests;
    GetGuestVMList(guests);
    if (guests.empty()) {
        QS_LOG_INFO(logger(),
                    L"ProcessAllowGuestVirtualMachinesAttr: list of Guest Virtual Machines is empty. ");
        return HEALTH_CLASS_S_OK;
    }
    const RunningGuests running = Running(guests);
    if (running.array.empty())
        return HEALTH_CLASS_S_OK;
    if (!allowed) {
        QS_LOG_INFO(logger(),
                    L"ProcessAllowGuestVirtualMachinesAttr: Remediation flag is false. Not processing "
                    L"GuestVMRemediationAction attribute");
        messages.AddMessage(Formatted(VIRTUAL_MACHINES_STOP_GUEST_VMS_TEXT, running.text));
        messages.AddFailedCheck(MessageConstants::MK_GUESTVM_CHECK, MessageConstants::MK_STATUS_FAILED);
        messages.AddFailedCheck(MessageConstants::MK_GUESTVM_NOT_ALLOWED, running.array);
        return HEALTH_CLASS_S_OK;
    }
    const HRESULT result =
        ProcessGuestVMRemediationActionAttr(application, allowed, messages, handler, notify);
    if (result < 0)
        QS_LOG_ERROR(logger(),
                     L"ProcessAllowGuestVirtualMachinesAttr: Processing of GuestVMRemediationAction "
                     L"attribute failed - "
                         << result);
    return result;
}

HRESULT CVirtualMachineV4HealthClassInfoFactory::ProcessGuestVMRemediationActionAttr(
    const CApplicationInfo& application, BOOL allowed, CShaMessages& messages,
    CVirtualMachineRemediationHandler* handler, BOOL notify)
{
    const CAttribute* action = Find(application, VELMAR_COMMON::GuestVMRemediationAction);
    if (action == nullptr) {
        QS_LOG_ERROR(logger(), L"ProcessGuestVMRemediationActionAttr: Reply from Server does not contain "
                               L"GuestVMRemediationAction attribute");
        return HEALTH_CLASS_S_OK;
    }
    messages.AddFailedCheck(MessageConstants::MK_GUESTVM_CHECK, MessageConstants::MK_STATUS_FAILED);
    const int value = FirstByte(*action);
    std::vector<OesisVirtualMachineInfo> guests;
    GetGuestVMList(guests);
    if (guests.empty()) {
        QS_LOG_INFO(logger(),
                    L"ProcessGuestVMRemediationActionAttr: list of guest Virtual Machines is empty ");
        return HEALTH_CLASS_S_OK;
    }
    RunningGuests running = Running(guests);
    const std::wstring notAllowed = Formatted(guests.size() == 1 ? VIRTUAL_MACHINES_STOP_GUEST_VM_TEXT
                                                                 : VIRTUAL_MACHINES_STOP_GUEST_VMS_TEXT,
                                              running.text);
    auto reportNotAllowed = [&] {
        messages.AddMessage(notAllowed);
        messages.AddFailedCheck(MessageConstants::MK_GUESTVM_NOT_ALLOWED, running.array);
    };
    if (value == 0) {
        QS_LOG_INFO(logger(),
                    L"ProcessGuestVMRemediationActionAttr: Reply from Server contains "
                    L"GuestVMRemediationAction attribute. No remediation action specified for Guest "
                    L"Virtual Machines ");
        reportNotAllowed();
        return HEALTH_CLASS_S_OK;
    }
    if (!allowed) {
        QS_LOG_INFO(logger(), L"ProcessGuestVMRemediationActionAttr: Reply from Server contains "
                              L"GuestVMRemediationAction attribute. Remediate is False");
        reportNotAllowed();
        return HEALTH_CLASS_S_OK;
    }
    if (handler == nullptr) {
        reportNotAllowed();
        QS_LOG_ERROR(logger(), L"ProcessGuestVMRemediationActionAttr: Remediation Failed. " << notAllowed);
        return HEALTH_CLASS_E_FAIL;
    }
    std::wstring output;
    uint32_t outcome = 0;
    const bool stop = value == 1;
    if (value == 1) {
        outcome = handler->StopGuestVirtualMachinesV4(notify, output);
    } else if (value == 2) {
        outcome = handler->PauseGuestVirtualMachinesV4(notify, output);
    } else {
        QS_LOG_ERROR(logger(),
                     L"ProcessGuestVMRemediationActionAttr: Reply from Server contains "
                     L"GuestVMRemediationAction attribute. Unknown remediation action specified for Guest "
                     L"Virtual Machines "
                         << value);
        messages.AddMessage(L"Unknown remediation action specified for Guest Virtual Machines.\r");
        return HEALTH_CLASS_E_FAIL;
    }
    HRESULT result = HEALTH_CLASS_S_OK;
    if (outcome == 0 && output.empty()) {
        QS_LOG_INFO(logger(), L"ProcessGuestVMRemediationActionAttr: "
                                  << (stop ? L"Stopped" : L"Paused")
                                  << L" Guest Virtual Machines successfuly");
        messages.AddMessage(
            Formatted(stop ? VIRTUAL_MACHINES_STOPPED_GUEST_VMS_TEXT : VIRTUAL_MACHINES_PAUSED_GUEST_VMS_TEXT,
                      running.text));
    } else {
        QS_LOG_ERROR(logger(), L"ProcessGuestVMRemediationActionAttr: Failed to "
                                   << (stop ? L"stop" : L"pause") << L" following Guest Virtual Machines - "
                                   << output);
        messages.AddMessage(Formatted(stop ? VIRTUAL_MACHINES_STOP_GUEST_VMS_FAILED_TEXT
                                           : VIRTUAL_MACHINES_PAUSE_GUEST_VMS_FAILED_TEXT,
                                      output));
        result = HEALTH_CLASS_E_FAIL;
    }
    if (!output.empty()) {
        Json::Value pieces(Json::arrayValue);
        std::vector<std::string> split;
        StringUtils::split(&split, StringUtils::convertWideStringToString(output), ',', false);
        for (const std::string& piece : split)
            pieces.append(piece);
        if (!pieces.empty())
            messages.AddFailedCheck(MessageConstants::MK_GUESTVM_NOT_ALLOWED, pieces);
    }
    return result;
}
