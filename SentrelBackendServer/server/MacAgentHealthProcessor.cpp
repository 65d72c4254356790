#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>

#include <boost/thread/thread.hpp>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/MessageUtils.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelBackendServer/collector/SystemHealthCollector.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "SentrelBackendServer/server/MacAgentRemediationHandler.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using JSON_WRAPPER::JSONUtils;
using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentHealthProcessor");

constexpr std::uint32_t kMacSystemHealthId = SYSTEM_HEALTH_AGENT::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
constexpr unsigned long long kDefaultResultWaitSecs = 240;

std::string HexBytes(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 5);
    for (unsigned char c : bytes) {
        out += "0x";
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
        out.push_back(' ');
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

REZHealthEvaluationResponse ProcessingFailed(const std::string& url)
{
    REZHealthEvaluationResponse outcome;
    outcome.messages.push_back(CAgentHealthDataCollector::kProcessingFailed);
    outcome.remediationURL = url;
    return outcome;
}

// Milliseconds of the next wait slice towards a deadline on the process clock.
long SliceTowards(std::chrono::steady_clock::time_point deadline, int sliceMs)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - VELMAR_COMMON::GetClock().SteadyNow())
                          .count() +
                      1;
    return static_cast<long>(std::min<long long>(left, sliceMs));
}

} // namespace

std::atomic<int> CMacAgentHealthProcessor::s_waitSliceMs{1000};

void CMacAgentHealthProcessor::SetWaitSliceMs(int milliseconds)
{
    s_waitSliceMs.store(milliseconds > 0 ? milliseconds : 1000);
}

CMacAgentHealthProcessor::CMacAgentHealthProcessor(CBackendServerOpsIf* operations)
    : CMacAgentProcessor("Agent Health Processor", operations)
{
    m_period = kPeriodMs;
    m_pRemediationHandler = std::make_unique<MAC_AGENT::CMacAgentRemediationHandler>();
    m_hShutdownEvent = MAC_AGENT::CreateEvent(false, false);
    m_hRemediateEvent = MAC_AGENT::CreateEvent(false, false);
    m_hProcessHealthResponseEvent = MAC_AGENT::CreateEvent(false, false);
    m_hProcessHealthResultEvent = MAC_AGENT::CreateEvent(false, false);
}

CMacAgentHealthProcessor::~CMacAgentHealthProcessor()
{
    if (m_pProcessHealthThread) {
        MAC_AGENT::SetEvent(m_hShutdownEvent);
        StopProcessHealthThread();
    }
    if (HasThread())
        CMacAgentProcessor::Stop(true);
    for (MAC_AGENT::event_t_** event : {&m_hShutdownEvent, &m_hRemediateEvent, &m_hProcessHealthResponseEvent,
                                        &m_hProcessHealthResultEvent}) {
        if (*event != nullptr)
            MAC_AGENT::DestroyEvent(*event);
        *event = nullptr;
    }
    m_pRemediationHandler.reset();
}

bool CMacAgentHealthProcessor::Start()
{
    QS_LOG_INFO(s_log, L"Start: Starting the AgentHealthProcessor thread");
    if (!CMacAgentProcessor::Start()) {
        QS_LOG_ERROR(s_log, L"Start: Cannot start AgentHealthProcessor thread");
        return false;
    }
    if (m_pProcessHealthThread) {
        QS_LOG_INFO(s_log, L"Start: Process Health Thread already running. Stopping it");
        MAC_AGENT::SetEvent(m_hShutdownEvent);
        StopProcessHealthThread();
    }
    // A signal the last thread did not consume would end the new one at once.
    MAC_AGENT::ResetEvent(m_hShutdownEvent);
    m_processThreadRunning.store(true);
    try {
        m_pProcessHealthThread = std::make_unique<boost::thread>([this] { ProcessHealthProc(); });
    } catch (const std::exception& e) {
        m_processThreadRunning.store(false);
        QS_LOG_ERROR(s_log, L"Start: Cannot create Process Health Thread - " << Widen(e.what()));
        return true;
    }
    QS_LOG_INFO(s_log, L"Start: Process Health Thread created successfully.");
    return true;
}

bool CMacAgentHealthProcessor::Stop(bool)
{
    QS_LOG_INFO(s_log, L"Stop: Signalling stop threads Event");
    MAC_AGENT::SetEvent(m_hShutdownEvent);
    QS_LOG_INFO(s_log, L"Stop: Stop thread Event signalled");
    StopProcessHealthThread();
    QS_LOG_INFO(s_log, L"Stop: Stopping the AgentHealthProcessor");
    // Interrupted: the period wait ends at once, a collection at its next
    // interruption point.
    return CMacAgentProcessor::Stop(true);
}

void CMacAgentHealthProcessor::StopProcessHealthThread()
{
    if (!m_pProcessHealthThread)
        return;
    m_processThreadRunning.store(false);
    QS_LOG_INFO(s_log, L"StopProcessHealthThread: Interrupting Process Health Thread.");
    m_pProcessHealthThread->interrupt();
    QS_LOG_INFO(s_log, L"StopProcessHealthThread: Waiting for Process Health Thread to close.");
    if (m_pProcessHealthThread->joinable())
        m_pProcessHealthThread->join();
    QS_LOG_INFO(s_log, L"StopProcessHealthThread: Process Health Thread to closed.");
    m_pProcessHealthThread.reset();
}

bool CMacAgentHealthProcessor::WaitPeriod()
{
    boost::unique_lock<boost::mutex> lock(m_periodMutex);
    const auto deadline = VELMAR_COMMON::GetClock().SteadyNow() + std::chrono::milliseconds(m_period);
    ++m_periodWaits;
    for (;;) {
        if (!IsRunning())
            return false;
        if (VELMAR_COMMON::GetClock().SteadyNow() >= deadline)
            return true;
        // An interruption point: Stop ends the wait at once.
        m_periodCond.wait_for(lock,
                              boost::chrono::milliseconds(SliceTowards(deadline, s_waitSliceMs.load())));
    }
}

void CMacAgentHealthProcessor::Run()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"Run: Health Monitoring Thread starting");
    try {
        try {
            StartHealthCollection();
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"Run: Health collection failed - " << Widen(e.what()));
        }
        while (IsRunning()) {
            // A pass parses whole command outputs; what it freed goes back
            // to the system before the thread sleeps through its period.
            qs_posix::ReleaseFreeMemory();
            if (!WaitPeriod())
                break;
            try {
                if (m_pAgentClientOpsIf != nullptr &&
                    m_pAgentClientOpsIf->GetNumberOfConnectedClients() <= 0) {
                    QS_LOG_INFO(s_log, L"Run: Agent not connected. Not collecting health information");
                    continue;
                }
                if (IsHealthStateChanged()) {
                    QS_LOG_INFO(s_log,
                                L"Run: Health status has changed. Recollecting the health information");
                    StartHealthCollection();
                    NotifyHealthStatusChange();
                } else {
                    QS_LOG_INFO(s_log, L"Run: Health status has not changed.");
                }
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"Run: Health check pass failed - " << Widen(e.what()));
            }
        }
        QS_LOG_INFO(s_log, L"Run: Health Collection Thread stopped.");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"Run: Thread interrupted");
    }
    QS_LOG_INFO(s_log, L"Run: Exiting...");
}

void CMacAgentHealthProcessor::CheckIfThreadInterrupted()
{
    try {
        boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"CheckIfThreadInterrupted: Thread interrupted.");
        throw;
    }
}

void CMacAgentHealthProcessor::ProcessHealthProc()
{
    PushThreadContext();
    QS_LOG_INFO(s_log, L"ProcessHealthProc: Process Health Thread starting");
    try {
        for (;;) {
            CheckIfThreadInterrupted();
            MAC_AGENT::event_t_* events[3] = {m_hShutdownEvent, m_hRemediateEvent,
                                              m_hProcessHealthResponseEvent};
            int index = -1;
            MAC_AGENT::WaitForMultipleEvents(events, 3, false, MAC_AGENT::WAIT_INFINITE, index);
            if (index == 0) {
                QS_LOG_INFO(s_log, L"ProcessHealthProc: Stop thread Event signalled");
                break;
            }
            if (index == 1) {
                QS_LOG_INFO(s_log, L"ProcessHealthProc: Remediate Event signalled");
                ProcessSOHResponse(true);
            } else if (index == 2) {
                QS_LOG_INFO(s_log, L"ProcessHealthProc: Process Health Response Event signalled");
                ProcessSOHResponse(false);
            }
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"ProcessHealthProc: Thread interrupted");
    }
    m_processThreadRunning.store(false);
}

bool CMacAgentHealthProcessor::StartHealthCollection()
{
    QS_LOG_INFO(s_log, L"StartHealthCollection:Start collecting health information");
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    bool collected = m_healthDataCollector.CollectHealthInfo();
    if (collected) {
        SYSTEM_HEALTH_AGENT::SoH soh = BuildVelmarSoH(m_healthDataCollector.GetAttrList());
        collected = PopulateSoH(soh);
    } else {
        QS_LOG_ERROR(s_log, L"StartHealthCollection:Failed to collect the health information");
    }
    m_healthDataCollector.GetOesisSDKTypeAndVersion(m_sdkType, m_sdkVersion);
    QS_LOG_INFO(s_log, L"StartHealthCollection: SDK Type - " << Widen(m_sdkType) << L". SDK Version - "
                                                             << Widen(m_sdkVersion));
    return collected;
}

SYSTEM_HEALTH_AGENT::SoH
CMacAgentHealthProcessor::BuildVelmarSoH(const std::vector<VELMAR_COMMON::SoHAttr>& attributes)
{
    SYSTEM_HEALTH_AGENT::VelmarSoH soh;
    std::vector<SYSTEM_HEALTH_AGENT::SoHAttribute> list;
    std::vector<BYTE> buffer;
    for (const VELMAR_COMMON::SoHAttr& attribute : attributes) {
        buffer.resize(std::max<size_t>(VELMAR_COMMON::SoHAttr::MAX_VALUE_SIZE.load(), 1));
        const int length = attribute.GetValue(buffer.data(), buffer.size());
        if (length < 0) {
            QS_LOG_ERROR(s_log, L"BuildVelmarSoH: Attribute " << attribute.m_iType << L" does not fit");
            continue;
        }
        list.emplace_back(static_cast<uint16_t>(attribute.m_iType), static_cast<uint16_t>(length),
                          std::string(reinterpret_cast<const char*>(buffer.data()), length));
    }
    soh.SetAttributes(list);
    return soh;
}

bool CMacAgentHealthProcessor::PopulateSoH(SYSTEM_HEALTH_AGENT::SoH& soh)
{
    const std::string correlationId = MessageUtils::GenerateCorrelationId();
    if (correlationId.empty()) {
        QS_LOG_ERROR(s_log, L"PopulateSoH: No correlation id; the statement of health is not rebuilt");
        return false;
    }
    QS_LOG_INFO(s_log, L"CorrelationId=" << Widen(StringUtils::toHexString(correlationId, true)));
    SYSTEM_HEALTH_AGENT::NetworkSoH packet(correlationId, true);
    packet.SetSSoH(GenerateBasicSSoH(correlationId));
    packet.AddSoH(soh);
    const std::string& bytes = packet.AsBytes();
    if (bytes.empty()) {
        QS_LOG_ERROR(s_log, L"PopulateSoH: The network statement of health cannot be built");
        return false;
    }
    m_healthStatus = bytes;
    return true;
}

SYSTEM_HEALTH_AGENT::SSoH CMacAgentHealthProcessor::GenerateBasicSSoH(const std::string& correlationId)
{
    const std::string hostName = VELMAR_COMMON::HostInfoUtil::GetHostname();
    QS_LOG_INFO(s_log, L"Hostname = " << Widen(hostName));
    const CHostInfo info = CSystemHealthCollector::GetHostInfo();
    SYSTEM_HEALTH_AGENT::SSoH ssoh(hostName);
    ssoh.m_strCorrelationId = correlationId;
    ssoh.m_bRequest = true;
    ssoh.m_iExtendedState = 0;
    ssoh.m_iRemediationFlag = 1;
    ssoh.m_iQuarantineState = 1;
    const SYSTEM_HEALTH_AGENT::MachineInventory& from = info.m_MachineInventory;
    SYSTEM_HEALTH_AGENT::MachineInventory& to = ssoh.m_machineInventory;
    to.m_uiOsVersionMajor = from.m_uiOsVersionMajor;
    to.m_uiOsVersionMinor = from.m_uiOsVersionMinor;
    to.m_uiOsVersionBuild = from.m_uiOsVersionBuild;
    to.m_uiServicePackMajor = from.m_uiServicePackMajor;
    to.m_uiServicePackMinor = from.m_uiServicePackMinor;
    to.m_uiProcessorArchitecture = from.m_uiProcessorArchitecture;
    return ssoh;
}

bool CMacAgentHealthProcessor::IsHealthStateChanged()
{
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    return m_healthDataCollector.IsHealthStateChanged();
}

void CMacAgentHealthProcessor::NotifyHealthStatusChange()
{
    if (m_pAgentClientOpsIf == nullptr) {
        QS_LOG_ERROR(s_log, L"NotifyHealthStatusChange: Agent client ops interface is null");
        return;
    }
    m_pAgentClientOpsIf->HealthStatusChangeNotification();
}

std::string CMacAgentHealthProcessor::GetHealthStatus()
{
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    return m_healthStatus;
}

void CMacAgentHealthProcessor::SetHealthStatus(const std::string& status)
{
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    m_healthStatus = status;
}

void CMacAgentHealthProcessor::GetOesisSDKTypeAndVersion(std::string& type, std::string& version)
{
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    type = m_sdkType;
    version = m_sdkVersion;
}

void CMacAgentHealthProcessor::GetHostMachineType(std::string& type)
{
    m_healthDataCollector.GetHostMachineType(type);
    QS_LOG_INFO(s_log, L"GetHostMachineType: Host Machine Type - " << Widen(type));
}

bool CMacAgentHealthProcessor::GetLastHealthCheckResult(std::string& result)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    result.clear();
    JSONUtils::EncodeToJSON(m_lastEvaluationResult, &result, true);
    QS_LOG_INFO(s_log, L"GetLastHealthCheckResult: Last Health Check Result- " << Widen(result));
    return true;
}

bool CMacAgentHealthProcessor::SetMissingPatchesInstallationResult(bool installed)
{
    return m_healthDataCollector.SetMissingPatchesInstallationResult(installed);
}

bool CMacAgentHealthProcessor::ChangeHealthCollectionThreadState(bool stop, int)
{
    if (stop) {
        QS_LOG_INFO(s_log,
                    L"ChangeHealthCollectionThreadState: Stopping health collection and processing threads.");
        Stop(false);
        QS_LOG_INFO(s_log,
                    L"ChangeHealthCollectionThreadState: Health collection and processing threads stopped.");
        // A collection asked for by a request does not overlap the unload.
        std::lock_guard<std::mutex> lock(m_collectionMutex);
        if (m_healthDataCollector.UnloadOesisSDK()) {
            QS_LOG_INFO(s_log, L"ChangeHealthCollectionThreadState: Unloaded Oesis SDK.");
            return true;
        }
        QS_LOG_ERROR(s_log, L"ChangeHealthCollectionThreadState: Failed to unload Oesis SDK.");
        return false;
    }
    QS_LOG_INFO(s_log,
                L"ChangeHealthCollectionThreadState: Starting health collection and processing threads.");
    {
        std::lock_guard<std::mutex> lock(m_collectionMutex);
        if (m_healthDataCollector.LoadOesisSDK())
            QS_LOG_INFO(s_log, L"ChangeHealthCollectionThreadState: Successfully loaded Oesis SDK.");
        else
            QS_LOG_ERROR(s_log, L"ChangeHealthCollectionThreadState: Failed to load Oesis SDK.");
    }
    Start();
    QS_LOG_INFO(s_log,
                L"ChangeHealthCollectionThreadState: Health collection and processing threads started.");
    return true;
}

void CMacAgentHealthProcessor::SetRemediationHandler(std::unique_ptr<CRemediationHandler> handler)
{
    std::lock_guard<std::mutex> lock(m_collectionMutex);
    m_pRemediationHandler = std::move(handler);
}

SYSTEM_HEALTH_AGENT::NetworkSoH CMacAgentHealthProcessor::BuildNetworkSoH(const std::string& bytes)
{
    SYSTEM_HEALTH_AGENT::NetworkSoH packet;
    int offset = 0;
    packet.BuildFromNetworkBytes(bytes, offset);
    return packet;
}

REZHealthEvaluationResponse CMacAgentHealthProcessor::ProcessHealthResponse(const std::string& sohr,
                                                                            bool remediate,
                                                                            const std::string& language)
{
    REZHealthEvaluationResponse outcome;
    outcome.success = true;
    if (sohr.empty()) {
        outcome.healthy = true;
        return outcome;
    }
    const SYSTEM_HEALTH_AGENT::NetworkSoH packet = BuildNetworkSoH(sohr);
    const SYSTEM_HEALTH_AGENT::SSoH ssoh = packet.GetSSoH();
    const int32_t q = ssoh.m_iQuarantineState;
    if (q == 1 || q == 2) {
        QS_LOG_INFO(s_log, L"Health Status is Healthy. Qstate=" << q);
        outcome.healthy = true;
        outcome.messages.emplace_back();
    } else if (q == 3) {
        QS_LOG_INFO(s_log, L"Health status is Unhealthy");
        outcome.messages.emplace_back();
    } else {
        QS_LOG_INFO(s_log, L"Health status is UNKNOWN. Qstate=" << q);
    }
    outcome.remediationURL = ssoh.m_strUrl;

    std::string vendorBytes;
    SYSTEM_HEALTH_AGENT::SoH vendor;
    if (packet.FetchSoHForSystemHealthId(static_cast<int>(kMacSystemHealthId), &vendor)) {
        QS_LOG_INFO(s_log, L"Velmar Mac SoH found in response");
        vendorBytes = vendor.AsBytes();
        QS_LOG_DEBUG(s_log, L"Velmar Mac SoHR contents = {" << Widen(HexBytes(vendorBytes)) << L"}");
    } else {
        QS_LOG_WARN(s_log, L"No Velmar MAC SoH in response");
    }
    if (vendorBytes.empty()) {
        QS_LOG_WARN(s_log, L"No SoH in response");
        return outcome;
    }
    const int32_t flag = ssoh.m_iRemediationFlag;
    QS_LOG_INFO(s_log, L"Remediation flag from SSoH = " << flag << L"|Remediation flag from ProcessSoHR = "
                                                        << (remediate ? 1 : 0) << L"|Remediation URL = "
                                                        << Widen(outcome.remediationURL));
    if (!m_processThreadRunning.load()) {
        QS_LOG_ERROR(s_log,
                     L"ProcessHealthResponse: No Process Health Thread; the response is not processed");
        return ProcessingFailed(outcome.remediationURL);
    }

    std::uint64_t seq = 0;
    {
        QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: Waiting for mutex");
        std::lock_guard<std::mutex> lock(m_responseMutex);
        QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: Got mutex");
        m_curHealthResponses.clear();
        VELMAR_COMMON::CTextStore::SetCurrentActiveLanguage(language);
        m_curHealthResponses[kMacSystemHealthId] = vendorBytes;
        seq = ++m_handoverSeq;
        m_handoverRemediate = flag != 0 && remediate;
        // One pending choice: a signal left by an abandoned hand-over goes.
        if (flag != 0 && remediate) {
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Remediate Flag - 1");
            MAC_AGENT::ResetEvent(m_hProcessHealthResponseEvent);
            MAC_AGENT::SetEvent(m_hRemediateEvent);
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Remediate Event signaled");
        } else {
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Remediate Flag - 0");
            MAC_AGENT::ResetEvent(m_hRemediateEvent);
            MAC_AGENT::SetEvent(m_hProcessHealthResponseEvent);
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Process Health response Event signaled");
        }
    }
    QS_LOG_INFO(s_log, L"ProcessHealthResponse: Waiting for Response Result event");
    if (!WaitForResult(seq)) {
        QS_LOG_ERROR(s_log, L"ProcessHealthResponse: No health response result in time");
        return ProcessingFailed(outcome.remediationURL);
    }
    QS_LOG_INFO(s_log, L"ProcessHealthResponse: Health Response result event signalled");

    std::vector<std::wstring> messages;
    {
        std::lock_guard<std::mutex> lock(m_processMutex);
        QS_LOG_INFO(s_log, L"ProcessHealthResponse: HealthEvaluationResponse success = "
                               << m_processSuccess << L"|healthy=" << m_processHealthy);
        outcome.success = m_processSuccess;
        messages = m_processMessages;
    }
    for (const std::wstring& text : messages) {
        QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: HealthEvaluationResponse message = {" << text << L"}");
        if (!StringUtils::wtrim(text, L" \t\r\n").empty())
            outcome.messages.push_back(text);
    }

    Json::Value evaluation(Json::objectValue);
    evaluation[MessageConstants::MK_SPT] =
        outcome.healthy ? MessageConstants::MK_HEALTHY : MessageConstants::MK_UNHEALTHY;
    Json::Value last;
    if (m_healthDataCollector.GetLastHealthCheckResult(last) && last.isObject())
        JSONUtils::AppendJsonObjects(last, evaluation, false);
    Json::Value record(Json::objectValue);
    record[MessageConstants::MK_POSTURE_EVAL_RESULT] = evaluation;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_lastEvaluationResult = record;
    }
    QS_LOG_INFO(s_log, L"ProcessHealthResponse: Done");
    return outcome;
}

bool CMacAgentHealthProcessor::WaitForResult(std::uint64_t seq)
{
    const unsigned long long limit =
        qs_settings::GetNumber("HealthEvaluationWaitSecs", kDefaultResultWaitSecs);
    const auto deadline = VELMAR_COMMON::GetClock().SteadyNow() + std::chrono::seconds(limit);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_processMutex);
            if (m_processSeq == seq)
                return true;
        }
        if (!m_processThreadRunning.load() || VELMAR_COMMON::GetClock().SteadyNow() >= deadline) {
            std::lock_guard<std::mutex> lock(m_processMutex);
            return m_processSeq == seq;
        }
        MAC_AGENT::WaitForEvent(m_hProcessHealthResultEvent,
                                static_cast<std::uint64_t>(SliceTowards(deadline, s_waitSliceMs.load())));
    }
}

int32_t CMacAgentHealthProcessor::ProcessSOHResponse(bool remediateEvent)
{
    std::map<std::uint32_t, std::string> responses;
    std::uint64_t seq = 0;
    bool remediate = false;
    {
        QS_LOG_DEBUG(s_log, L"ProcessSOHResponse: Waiting for mutex");
        std::lock_guard<std::mutex> lock(m_responseMutex);
        QS_LOG_DEBUG(s_log, L"ProcessSOHResponse: Got mutex");
        QS_LOG_DEBUG(s_log, L"ProcessSOHResponse: Copy m_curHealthResponses to local var");
        responses = m_curHealthResponses;
        seq = m_handoverSeq;
        remediate = m_handoverRemediate;
    }
    if (remediate != remediateEvent)
        QS_LOG_DEBUG(s_log, L"ProcessSOHResponse: Following the latest hand-over's remediation choice");
    {
        std::lock_guard<std::mutex> lock(m_processMutex);
        if (seq == m_processSeq) // already answered (a second signal of one hand-over)
            return 0;
    }
    bool success = false;
    bool healthy = false;
    std::vector<std::wstring> messages;
    {
        std::lock_guard<std::mutex> lock(m_collectionMutex);
        CRemediationHandler* handler = m_pRemediationHandler.get();
        if (m_pAgentClientOpsIf != nullptr) {
            IZuvURIRemediationCallBack* callback = m_pAgentClientOpsIf->GetRemediateCallBack();
            if (auto* mac = dynamic_cast<CZuvURIRemediationHandler*>(handler))
                mac->SetRemediationCallback(callback);
        } else {
            QS_LOG_ERROR(s_log, L"ProcessSOHResponse: Unable to get remediate callback interface");
        }
        m_healthDataCollector.ClearHealthCheckResultsJson();
        m_healthDataCollector.ClearAutoRemediationResultsJson();
        for (const auto& entry : responses) {
            if (handler == nullptr)
                QS_LOG_ERROR(s_log,
                             L"ProcessSOHResponse: Agent Remediation Handler Object is NULL. Agent will "
                             L"not do Auto-Remediation");
            QS_LOG_INFO(s_log, L"ProcessSOHResponse: Processing health response for System Health Id - "
                                   << entry.first);
            const std::string& bytes = entry.second;
            const int length =
                bytes.size() > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(bytes.size());
            REZHealthEvaluationResponse result;
            try {
                result =
                    remediate && handler != nullptr
                        ? m_healthDataCollector.ProcessHealthResponse(bytes.data(), length, true, *handler,
                                                                      false)
                        : m_healthDataCollector.ProcessHealthResponse(bytes.data(), length, false, false);
            } catch (const std::exception& e) {
                QS_LOG_ERROR(s_log, L"ProcessSOHResponse: Processing failed - " << Widen(e.what()));
                result = REZHealthEvaluationResponse();
                result.messages.push_back(CAgentHealthDataCollector::kProcessingFailed);
            }
            success = success || result.success;
            healthy = healthy || result.healthy;
            messages.insert(messages.end(), result.messages.begin(), result.messages.end());
        }
        m_healthDataCollector.UpdateHealthMonitorInfoFile();
        {
            std::lock_guard<std::mutex> results(m_processMutex);
            m_processSuccess = success;
            m_processHealthy = healthy;
            m_processMessages = messages;
            m_processSeq = seq;
        }
        MAC_AGENT::SetEvent(m_hProcessHealthResultEvent);
        QS_LOG_INFO(s_log, L"ProcessSOHResponse: Process result event signaled");
    }
    return 0;
}
