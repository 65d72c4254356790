#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"

#include <chrono>
#include <exception>

#include "SentrelBackendServer/ZuvURIRemediate/AVRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/FWRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/NetConnRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/PMRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/USBDevicesRemediationHandlerImpl.h"
#include "SentrelBackendServer/ZuvURIRemediate/VMRemediationHandlerImpl.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/Clock.h"

using VELMAR_COMMON::LogLvlUtil;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr uint32_t kFail = 0x80000008u;
constexpr int32_t kMissing = -1;
constexpr int kIpTries = 30;

// Texts of one operation that answers 0 (done), 1 (partly done) or another
// value (failed), like the USB eject.
struct CountedTexts {
    const wchar_t* missing;
    const wchar_t* partial;
    const wchar_t* failed;
    const wchar_t* done;
    const wchar_t* exception;
};

template <typename Call>
uint32_t ForwardCounted(BOOL notify, bool present, const CountedTexts& texts, Call call)
{
    const VELMAR_COMMON::Logger& log = CZuvURIRemediationHandler::logger();
    LogLvlUtil quiet(log, notify);
    if (!present) {
        QS_LOG_ERROR(log, texts.missing);
        return kFail;
    }
    try {
        const uint32_t result = call();
        if (result == 1) {
            QS_LOG_ERROR(log, texts.partial);
        } else if (result == 0) {
            QS_LOG_DEBUG(log, texts.done);
        } else {
            QS_LOG_ERROR(log, texts.failed << static_cast<int32_t>(result));
        }
        return result;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(log, texts.exception << Widen(e.what()));
        return kFail;
    }
}

// An anti-virus or firewall operation: failures are logged, every value is
// passed on, exceptions reach the caller.
template <typename Call>
int32_t ForwardProduct(bool present, const std::wstring& missing, const std::wstring& failed, Call call)
{
    const VELMAR_COMMON::Logger& log = CZuvURIRemediationHandler::logger();
    if (!present) {
        QS_LOG_ERROR(log, missing);
        return kMissing;
    }
    const int32_t result = call();
    if (result < 0)
        QS_LOG_ERROR(log, failed << result);
    return result;
}

} // namespace

namespace VELMAR_COMMON {

LogLvlUtil::LogLvlUtil(const Logger& logger, BOOL notify) : m_notify(notify), m_logger(logger)
{
    if (!m_notify) {
        m_savedLevel = m_logger.Level();
        m_logger.SetLevel(LogLevel::Error);
    }
}

LogLvlUtil::~LogLvlUtil()
{
    if (!m_notify)
        m_logger.SetLevel(m_savedLevel);
}

} // namespace VELMAR_COMMON

CRemediationImplementations CRemediationImplementations::Default()
{
    CRemediationImplementations impl;
    impl.antiVirus = std::make_unique<CAVRemediationHandlerImpl>();
    impl.firewall = std::make_unique<CFWRemediationHandlerImpl>();
    impl.patch = std::make_unique<CPatchMgmtRemediationHandlerImpl>();
    impl.virtualMachine = std::make_unique<CVirtualMachineRemediationHandlerImpl>();
    impl.usb = std::make_unique<CUSBDevicesRemediationHandlerImpl>();
    impl.netConn = std::make_unique<CNetConnRemediationHandlerImpl>();
    return impl;
}

CZuvURIRemediationHandler::CZuvURIRemediationHandler()
    : CZuvURIRemediationHandler(CRemediationImplementations::Default())
{
}

CZuvURIRemediationHandler::CZuvURIRemediationHandler(CRemediationImplementations implementations)
    : m_impl(std::move(implementations))
{
}

CZuvURIRemediationHandler::~CZuvURIRemediationHandler()
{
    m_impl.antiVirus.reset();
    m_impl.firewall.reset();
    m_impl.usb.reset();
    m_impl.netConn.reset();
    m_impl.virtualMachine.reset();
    m_impl.patch.reset();
    m_callback.store(nullptr);
}

const VELMAR_COMMON::Logger& CZuvURIRemediationHandler::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.ZuvURIRemediationHandler");
    return s_log;
}

void CZuvURIRemediationHandler::SetRemediationCallback(IZuvURIRemediationCallBack* callback)
{
    if (callback == nullptr)
        return;
    IZuvURIRemediationCallBack* none = nullptr;
    m_callback.compare_exchange_strong(none, callback);
}

bool CZuvURIRemediationHandler::HasIPAddress()
{
    bool found = false;
    for (const VELMAR_COMMON::NwIfInfo& info :
         VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(true, true)) {
        if (!info.m_szIpAddress.empty()) {
            QS_LOG_INFO(logger(), L"HasIPAddress: Network Adapter IP Address " << Widen(info.m_szIpAddress));
            found = true;
            break;
        }
    }
    QS_LOG_DEBUG(logger(), L"HasIPAddress: HasIPAddress return value " << found);
    return found;
}

int32_t CZuvURIRemediationHandler::VirusDefinitionFileUpdateV4(std::string productName, BOOL notify)
{
    if (m_impl.antiVirus) {
        for (int attempt = 0; attempt < kIpTries; ++attempt) {
            if (HasIPAddress()) {
                QS_LOG_INFO(logger(), L"VirusDefinitionFileUpdateV4: client has IPAddress ");
                break;
            }
            QS_LOG_INFO(logger(),
                        L"VirusDefinitionFileUpdateV4: client does not have IPAddress. NumTry " << attempt);
            VELMAR_COMMON::GetClock().Sleep(std::chrono::seconds(attempt == 0 ? 3 : 1));
        }
    }
    return ForwardProduct(m_impl.antiVirus != nullptr,
                          L"VirusDefinitionFileUpdateV4: Remediation of product=" + Widen(productName) +
                              L" failed because AV Remediation Handler is not created",
                          L"VirusDefinitionFileUpdateV4: Update of  " + Widen(productName) + L" failed  ",
                          [&] { return m_impl.antiVirus->VirusDefinitionFileUpdateV4(productName, notify); });
}

int32_t CZuvURIRemediationHandler::FullSystemScanV4(std::string productName, BOOL notify)
{
    return ForwardProduct(m_impl.antiVirus != nullptr,
                          L"FullSystemScanV4: Remediation of product=" + Widen(productName) +
                              L" failed because AV Remediation Handler is not created",
                          L"FullSystemScanV4: Scanning of  " + Widen(productName) + L" failed. Error ",
                          [&] { return m_impl.antiVirus->FullSystemScanV4(productName, notify); });
}

int32_t CZuvURIRemediationHandler::SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    return ForwardProduct(m_impl.antiVirus != nullptr,
                          L"SetRTPStatusV4: Remediation of product=" + Widen(productName) +
                              L"failed because AV Remediation Handler is not created",
                          L"SetRTPStatusV4: Modifying Real Time Protection status of  " + Widen(productName) +
                              L" failed. Error - ",
                          [&] { return m_impl.antiVirus->SetRTPStatusV4(productName, notify, enable); });
}

int32_t CZuvURIRemediationHandler::SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    return ForwardProduct(m_impl.firewall != nullptr,
                          L"SetFirewallStatusV4: Remediation of product=" + Widen(productName) +
                              L" failed because FW Remediation Handler is not created",
                          L"SetFirewallStatusV4: Modifying Firewall status of  " + Widen(productName) +
                              L" failed. Error - ",
                          [&] { return m_impl.firewall->SetFirewallStatusV4(productName, notify, enable); });
}

uint32_t CZuvURIRemediationHandler::EjectUSBMassStorageDevices(BOOL notify, std::wstring& message)
{
    message.clear();
    static const CountedTexts texts{
        L"EjectUSBMassStorageDevices: Remediation of USB Devices failed because USB Devices Remediation "
        L"Handler is not created",
        L"EjectUSBMassStorageDevices: Removal of some of the USB Mass Storage devices failed ",
        L"EjectUSBMassStorageDevices: Removal of USB Mass Storage devices  failed due to COM problem ",
        L"EjectUSBMassStorageDevices: Removal of USB Mass Storage devices succeeded ",
        L"EjectUSBMassStorageDevices: exception - "};
    return ForwardCounted(notify, m_impl.usb != nullptr, texts,
                          [&] { return m_impl.usb->EjectUSBMassStorageDevices(notify, message); });
}

uint32_t CZuvURIRemediationHandler::StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message)
{
    message.clear();
    static const CountedTexts texts{
        L"StopGuestVirtualMachinesV4: Remediation of Virtual Machine failed because Virtual Machine "
        L"Remediation Handler is not created",
        L"StopGuestVirtualMachinesV4: Stopping of some of the Virtual Machines failed ",
        L"StopGuestVirtualMachinesV4: Stopping of Virtual Machine failed due to COM problem ",
        L"StopGuestVirtualMachinesV4: Stopping Virtual Machine succeeded ",
        L"StopGuestVirtualMachinesV4: exception - "};
    return ForwardCounted(notify, m_impl.virtualMachine != nullptr, texts,
                          [&] { return m_impl.virtualMachine->StopGuestVirtualMachinesV4(notify, message); });
}

uint32_t CZuvURIRemediationHandler::PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message)
{
    message.clear();
    static const CountedTexts texts{
        L"PauseGuestVirtualMachinesV4: Remediation of Virtual Machine failed because Virtual Machine "
        L"Remediation Handler is not created",
        L"PauseGuestVirtualMachinesV4: Pausing of some of the Virtual Machines failed ",
        L"PauseGuestVirtualMachinesV4: Pausing of Virtual Machine failed due to COM problem ",
        L"PauseGuestVirtualMachinesV4: Pausing Virtual Machine succeeded ",
        L"PauseGuestVirtualMachinesV4: exception - "};
    return ForwardCounted(notify, m_impl.virtualMachine != nullptr, texts, [&] {
        return m_impl.virtualMachine->PauseGuestVirtualMachinesV4(notify, message);
    });
}

uint32_t CZuvURIRemediationHandler::DisconnectNetworkConnections(BOOL notify,
                                                                 std::list<std::wstring> connections,
                                                                 std::wstring& disconnected,
                                                                 std::wstring& failed)
{
    failed.clear();
    if (!m_impl.netConn) {
        QS_LOG_ERROR(logger(),
                     L"DisconnectNetworkConnections: Remediation of Network Connections failed because "
                     L"Network Connection Remediation Handler is not created");
        return static_cast<uint32_t>(kMissing);
    }
    try {
        const uint32_t result =
            m_impl.netConn->DisconnectNetworkConnections(notify, connections, disconnected, failed);
        if (result == 1) {
            QS_LOG_DEBUG(logger(),
                         L"DisconnectNetworkConnections: Disconnecting Network Connections succeeded but "
                         L"some Network Connections not disconnected.");
        } else if (result == 0) {
            QS_LOG_DEBUG(logger(),
                         L"DisconnectNetworkConnections: Disconnecting Network Connections succeeded ");
        } else {
            QS_LOG_ERROR(logger(),
                         L"DisconnectNetworkConnections: Disconnecting Network Connections failed due to "
                         L"COM problem "
                             << static_cast<int32_t>(result));
        }
        return result;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"DisconnectNetworkConnections: exception - " << Widen(e.what()));
        return kFail;
    }
}

HRESULT CZuvURIRemediationHandler::InstallMissingPatchesV4(const std::string& productName,
                                                           const int32_t& searchCriteria,
                                                           const OesisPatchAgentPatchesList& missingPatches,
                                                           const int32_t& patchCount, BOOL notify)
{
    if (!m_impl.patch) {
        QS_LOG_ERROR(logger(),
                     L"InstallMissingPatchesV4: Remediation of "
                         << Widen(productName)
                         << L" patch agent failed because Patch Management Remediation Handler is not "
                            L"created");
        return kMissing;
    }
    try {
        const HRESULT result = m_impl.patch->InstallMissingPatchesV4(
            productName, searchCriteria, missingPatches, patchCount, notify, m_callback.load());
        if (result == 0) {
            QS_LOG_DEBUG(logger(), L"InstallMissingPatchesV4: Installation of Missing Patches using "
                                       << Widen(productName) << L" succeeded.");
        } else {
            QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Installation of Missing Patches using "
                                       << Widen(productName) << L" failed due to COM problem " << result);
        }
        return result;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: exception - " << Widen(e.what()));
        return static_cast<HRESULT>(kFail);
    }
}
