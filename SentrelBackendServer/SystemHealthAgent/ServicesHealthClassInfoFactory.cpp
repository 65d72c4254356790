#include "SentrelBackendServer/SystemHealthAgent/ServicesHealthClassInfoFactory.h"

#include <json/value.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/MacServiceManager.h"
#include "common/SystemUtils/SHVException.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::MacServiceManager;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId SERVICES_CHECK_TEXT = static_cast<TextId>(524);
constexpr TextId SERVICES_START_ATTR_PARSE_ERROR_TEXT = static_cast<TextId>(525);
constexpr TextId SERVICES_STOP_ATTR_PARSE_ERROR_TEXT = static_cast<TextId>(526);
constexpr TextId SERVICES_STARTED_SERVICE_TEXT = static_cast<TextId>(527);
constexpr TextId SERVICES_STARTED_SERVICES_TEXT = static_cast<TextId>(528);
constexpr TextId SERVICES_START_SERVICE_TEXT = static_cast<TextId>(529);
constexpr TextId SERVICES_START_SERVICES_TEXT = static_cast<TextId>(530);
constexpr TextId SERVICES_SERVICE_STOPPED_TEXT = static_cast<TextId>(531);
constexpr TextId SERVICES_SERVICES_STOPPED_TEXT = static_cast<TextId>(532);
constexpr TextId SERVICES_STOP_SERVICE_TEXT = static_cast<TextId>(533);
constexpr TextId SERVICES_STOP_SERVICES_TEXT = static_cast<TextId>(534);

std::string Narrow(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text);
}

Json::Value LabelArray(const std::set<std::wstring>& labels)
{
    Json::Value array(Json::arrayValue);
    for (const std::wstring& label : labels)
        array.append(Narrow(label));
    return array;
}

// The labels as a service list; stops before an entry that would make the
// value pass the 16-bit attribute length, and logs it.
std::string EncodeServiceList(const std::set<std::wstring>& labels, const wchar_t* attributeName)
{
    std::string value;
    std::size_t added = 0;
    for (const std::wstring& label : labels) {
        if (!HealthListAttribute::AppendEntry(value, Narrow(label))) {
            QS_LOG_ERROR(CServicesHealthClassInfoFactory::logger(),
                         L"GetHealth: " << attributeName << L" attribute full at " << value.size()
                                        << L" bytes; left out " << labels.size() - added << L" services from "
                                        << label);
            break;
        }
        ++added;
    }
    return value;
}

} // namespace

// What distinguishes starting from stopping in the server's lists.
struct CServicesHealthClassInfoFactory::ListAction {
    const wchar_t* operation;     // "ProcessStartServicesAttr"
    const wchar_t* attributeName; // "StartServices"
    UINT16 attributeId;
    BOOL (CServicesHealthClassInfoFactory::*act)(const std::wstring&);
    TextId parseErrorText;
    TextId doneOne, doneMany, failedOne, failedMany;
    const char* failedCheckKey;
    const char* doneKey;
    const char* failedKey;
};

const VELMAR_COMMON::Logger& CServicesHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.SvcHealthClassInfoFactory");
    return s_logger;
}

CServicesHealthClassInfoFactory::CServicesHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(kClassId, JSON_WRAPPER::MessageConstants::MK_SERVICES, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    try {
        m_serviceManager = std::make_unique<MacServiceManager>();
    } catch (const VELMAR_COMMON::SHVException& e) {
        QS_LOG_ERROR(logger(), L"CServicesHealthClassInfoFactory: Cannot create MacServiceManager - "
                                   << Widen(e.what()));
    }
    ReadServicesToMonitor();
}

CServicesHealthClassInfoFactory::CServicesHealthClassInfoFactory(CHealthClassInfoConfig* config,
                                                                 std::unique_ptr<MacServiceManager> manager)
    : CHealthClassInfoFactory(kClassId, JSON_WRAPPER::MessageConstants::MK_SERVICES, config),
      m_serviceManager(std::move(manager))
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    ReadServicesToMonitor();
}

CServicesHealthClassInfoFactory::~CServicesHealthClassInfoFactory() = default;

void CServicesHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    m_config = config;
    ReadServicesToMonitor();
}

HRESULT CServicesHealthClassInfoFactory::ReadServicesToMonitor()
{
    if (m_config == nullptr)
        return HEALTH_CLASS_S_OK;
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(kClassId);
    ApplyNotificationLevel(logger(), m_config->getEnableUserNotification(kClassId));
    m_servicesToMonitor = m_config->getServicesToMonitor();
    QS_LOG_DEBUG(logger(), L"ReadServicesToMonitor: Services to monitor - "
                               << m_servicesToMonitor.size() << L" ["
                               << StringUtils::convertSetToString(m_servicesToMonitor, true) << L"]");
    return HEALTH_CLASS_S_OK;
}

HRESULT CServicesHealthClassInfoFactory::WriteServicesToMonitor()
{
    QS_LOG_DEBUG(logger(), L"WriteServicesToMonitor: Services to monitor - "
                               << m_servicesToMonitor.size() << L" ["
                               << StringUtils::convertSetToString(m_servicesToMonitor, true) << L"]");
    if (m_config != nullptr)
        m_config->setServicesToMonitor(m_servicesToMonitor);
    return HEALTH_CLASS_S_OK;
}

HRESULT CServicesHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_INFO(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    std::set<std::wstring> running;
    std::set<std::wstring> stopped;
    if (!m_serviceManager) {
        QS_LOG_ERROR(logger(), L"GetHealth: Cannot determine the State of Services as Service Manager obejct "
                               L"is not created.");
    } else {
        for (const std::wstring& label : m_servicesToMonitor) {
            if (label.empty()) {
                QS_LOG_ERROR(logger(), L"GetHealth: Service is empty");
                continue;
            }
            try {
                if (m_serviceManager->GetServiceState(label) == MacServiceManager::SERVICE_RUNNING)
                    running.insert(label);
                else
                    stopped.insert(label);
            } catch (const std::exception& e) {
                QS_LOG_ERROR(logger(), L"GetHealth: Cannot determine the State of Service - "
                                           << label << L" Error - " << Widen(e.what()));
            }
        }
    }

    CApplicationInfo app;
    app.m_strName = Narrow(m_applicationName);
    app.m_hrStatus = 0;
    const std::string runningValue = EncodeServiceList(running, L"RunningServices");
    const std::string stoppedValue = EncodeServiceList(stopped, L"StoppedServices");
    if (!runningValue.empty())
        app.AddAttribute(CAttribute(kRunningServices, runningValue));
    if (!stoppedValue.empty())
        app.AddAttribute(CAttribute(kStoppedServices, stoppedValue));

    SetRecordHeader(info);
    if (!app.m_attributeMap.empty())
        info.AddApplication(app);
    return HEALTH_CLASS_S_OK;
}

HRESULT CServicesHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL remediate,
                                                               CShaMessages& messages,
                                                               CRemediationHandler& handler)
{
    m_bMonitoredServicesChanged = false;
    if (!info.m_applicationMap.empty())
        m_lastAutoRemediationResult = Json::Value();

    Verdict verdict;
    verdict.log = &logger();
    verdict.headerText = CTextStore::GetTextFromResource(SERVICES_CHECK_TEXT);
    verdict.missingAppText = L"Internal Error - Missing Mac Services Application.\r";
    verdict.appDescription = "Mac Services application";
    verdict.statusName = "Services";
    verdict.followsNotification = true;
    verdict.actions = [this](bool remediateNow, bool notify, const CApplicationInfo& app, CShaMessages& local,
                             Json::Value& remediationResult) {
        if (m_config != nullptr)
            m_config->setEnableUserNotification(kClassId, notify);
        const HRESULT started = ProcessStartServicesAttr(app, remediateNow, local, remediationResult);
        const HRESULT stopped = ProcessStopServicesAttr(app, remediateNow, local, remediationResult);
        return started < 0 || stopped < 0 ? HEALTH_CLASS_E_FAIL : HEALTH_CLASS_S_OK;
    };
    const HRESULT result = ProcessVerdict(info, remediate, messages, handler, verdict);
    if (info.m_applicationMap.empty())
        return result;

    ProcessDonotMonitorServicesAttr(info.m_applicationMap.begin()->second);
    if (m_bMonitoredServicesChanged) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Monitored Services changed. ");
        WriteServicesToMonitor();
    }
    return result;
}

HRESULT CServicesHealthClassInfoFactory::ProcessStartServicesAttr(const CApplicationInfo& app, BOOL remediate,
                                                                  CShaMessages& messages,
                                                                  Json::Value& remediationResult)
{
    static const ListAction start = {L"ProcessStartServicesAttr",
                                     L"StartServices",
                                     kStartServices,
                                     &CServicesHealthClassInfoFactory::StartService,
                                     SERVICES_START_ATTR_PARSE_ERROR_TEXT,
                                     SERVICES_STARTED_SERVICE_TEXT,
                                     SERVICES_STARTED_SERVICES_TEXT,
                                     SERVICES_START_SERVICE_TEXT,
                                     SERVICES_START_SERVICES_TEXT,
                                     "not_running",
                                     "services_started",
                                     "services_not_started"};
    return ProcessListAction(start, app, remediate, messages, remediationResult);
}

HRESULT CServicesHealthClassInfoFactory::ProcessStopServicesAttr(const CApplicationInfo& app, BOOL remediate,
                                                                 CShaMessages& messages,
                                                                 Json::Value& remediationResult)
{
    static const ListAction stop = {L"ProcessStopServicesAttr",
                                    L"StopServices",
                                    kStopServices,
                                    &CServicesHealthClassInfoFactory::StopService,
                                    SERVICES_STOP_ATTR_PARSE_ERROR_TEXT,
                                    SERVICES_SERVICE_STOPPED_TEXT,
                                    SERVICES_SERVICES_STOPPED_TEXT,
                                    SERVICES_STOP_SERVICE_TEXT,
                                    SERVICES_STOP_SERVICES_TEXT,
                                    "not_allowed",
                                    "services_stopped",
                                    "services_not_stopped"};
    return ProcessListAction(stop, app, remediate, messages, remediationResult);
}

HRESULT CServicesHealthClassInfoFactory::ProcessListAction(const ListAction& action,
                                                           const CApplicationInfo& app, bool remediate,
                                                           CShaMessages& messages,
                                                           Json::Value& remediationResult)
{
    auto found = app.m_attributeMap.find(action.attributeId);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(), action.operation << L": Reply from Server does not contain "
                                                << action.attributeName << L" attribute");
        return HEALTH_CLASS_S_OK;
    }
    std::set<std::wstring> labels;
    if (ParseSvcListStr(found->second.m_strValue, labels) != HEALTH_CLASS_S_OK) {
        QS_LOG_ERROR(logger(),
                     action.operation << L": Cannot parse " << action.attributeName << L" attribute");
        messages.AddMessage(CTextStore::GetTextFromResource(action.parseErrorText));
        return HEALTH_CLASS_E_FAIL;
    }

    HRESULT result = HEALTH_CLASS_S_OK;
    std::set<std::wstring> done;
    std::set<std::wstring> failed;
    for (const std::wstring& label : labels) {
        if (remediate && (this->*action.act)(label)) {
            done.insert(label);
        } else {
            failed.insert(label);
            result = HEALTH_CLASS_E_FAIL;
        }
        if (m_servicesToMonitor.insert(label).second) {
            QS_LOG_INFO(logger(),
                        action.operation << L": Adding Service " << label << L" to ServicesToMonitor list");
            m_bMonitoredServicesChanged = true;
        }
    }
    if (!done.empty()) {
        const std::wstring joined = StringUtils::convertSetToString(done, true);
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(
            done.size() == 1 ? action.doneOne : action.doneMany, joined.c_str()));
        remediationResult[action.doneKey] = LabelArray(done);
    }
    if (!failed.empty()) {
        const std::wstring joined = StringUtils::convertSetToString(failed, true);
        messages.AddFailedCheck(action.failedCheckKey, LabelArray(failed));
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(
            failed.size() == 1 ? action.failedOne : action.failedMany, joined.c_str()));
        remediationResult[action.failedKey] = LabelArray(failed);
    }
    return result;
}

HRESULT CServicesHealthClassInfoFactory::ProcessDonotMonitorServicesAttr(const CApplicationInfo& app)
{
    auto found = app.m_attributeMap.find(kDonotMonitorServices);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(), L"ProcessDonotMonitorServicesAttr: Reply from Server does not contain "
                               L"DonotMonitorServices attribute");
        return HEALTH_CLASS_S_OK;
    }
    std::set<std::wstring> labels;
    const HRESULT parsed = ParseSvcListStr(found->second.m_strValue, labels);
    if (parsed != HEALTH_CLASS_S_OK) {
        QS_LOG_ERROR(logger(),
                     L"ProcessDonotMonitorServicesAttr: Cannot parse DonotMonitorServices attribute");
        return parsed;
    }
    for (const std::wstring& label : labels) {
        if (m_servicesToMonitor.erase(label) == 0)
            continue;
        QS_LOG_INFO(logger(), L"ProcessDonotMonitorServicesAttr: Deleting Service "
                                  << label << L" from ServicesToMonitor list");
        m_bMonitoredServicesChanged = true;
    }
    return HEALTH_CLASS_S_OK;
}

HRESULT CServicesHealthClassInfoFactory::ParseSvcListStr(const std::string& value,
                                                         std::set<std::wstring>& out)
{
    // Every length is checked against what remains, never by adding to the
    // read position.
    const std::size_t length = value.size();
    std::size_t at = 0;
    std::size_t count = 0;
    while (at < length) {
        if (length - at < 2) {
            QS_LOG_ERROR(logger(), L"ParseSvcListStr: Not enough bytes to contain Service Length. Reply Len "
                                       << length << L" CurIdx " << at);
            return HEALTH_CLASS_E_FAIL;
        }
        const std::size_t nameLength =
            (static_cast<unsigned char>(value[at]) << 8) | static_cast<unsigned char>(value[at + 1]);
        if (length - at - 2 < nameLength) {
            QS_LOG_ERROR(logger(), L"ParseSvcListStr: Not enough bytes to contain Service Name. Reply Len "
                                       << length << L" CurIdx " << at + 2 << L" SvcNameLen " << nameLength);
            return HEALTH_CLASS_E_FAIL;
        }
        out.insert(StringUtils::convertStringToWideString(value.substr(at + 2, nameLength), false));
        at += 2 + nameLength;
        ++count;
    }
    QS_LOG_DEBUG(logger(), L"ParseSvcListStr: Parsed " << count << L" services");
    return HEALTH_CLASS_S_OK;
}

BOOL CServicesHealthClassInfoFactory::StartService(const std::wstring& label)
{
    if (!m_serviceManager) {
        QS_LOG_ERROR(logger(), L"StartService: Cannot start Service "
                                   << label << L". Service Manager object not created.");
        return FALSE;
    }
    try {
        const bool started = m_serviceManager->StartService(label, true);
        QS_LOG_INFO(logger(),
                    L"StartService: Start Service " << label << (started ? L" succeeded" : L" failed"));
        return started ? TRUE : FALSE;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(),
                     L"StartService: Start Service " << label << L" failed. Error - " << Widen(e.what()));
        return FALSE;
    }
}

BOOL CServicesHealthClassInfoFactory::StopService(const std::wstring& label)
{
    if (!m_serviceManager) {
        QS_LOG_ERROR(logger(), L"StopService: Cannot stop Service "
                                   << label << L". Service Manager object not created.");
        return FALSE;
    }
    try {
        const bool stopped = m_serviceManager->StopService(label, true);
        QS_LOG_INFO(logger(),
                    L"StopService: Stop Service " << label << (stopped ? L" succeeded" : L" failed"));
        return stopped ? TRUE : FALSE;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(),
                     L"StopService: Stop Service " << label << L" failed. Error - " << Widen(e.what()));
        return FALSE;
    }
}
