// Entry function of the agent-readers fuzz target: the readers of the
// posture service and its probes that take text from a server, a file or a
// tool's output. The first byte chooses the reader ('0' to '9', any other
// byte by its value modulo ten); the rest is what the reader reads:
//   '0'  an agent-script request (CAgentScriptRequest::Parse), written again
//   '1'  the custom-script list of a class response (ParseCustomScriptsList)
//   '2'  "HealthMonitor.info" after deciphering (parseHealthMonitorInfoJSONData),
//        the store's document written again
//   '3'  custom-script output in key=value lines: the first line names the
//        output keys (comma-separated), the rest is the output
//   '4'  the same with JSON output
//   '5'  the ps table: "ps ax -o pid,command" and "ps axo pid=,uid=,comm=" forms
//   '6'  the system profiler's applications report
//   '7'  "networksetup -listallhardwareports" output, with each port's type
//   '8'  "codesign --display -vvvv" output (the leaf authority)
//   '9'  "pkgutil --check-signature" output (status and leaf certificate)
// Every reader is a pure function of its text: nothing is run, read from or
// written to the machine. The libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/Probes/InstalledAppHelper.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "fuzz/FuzzHelpers.h"

namespace qs_fuzz {

namespace agent_readers {

inline size_t Details(const CCustomScriptDetails& d)
{
    size_t sum = TouchText(d.ToString()) + TouchText(d.m_scriptName) + TouchText(d.m_command) +
                 d.m_outputKeys.size() + size_t(d.m_outputFormat) + size_t(d.m_waitTime) +
                 size_t(d.m_executionTimeOut);
    for (const std::string& key : d.m_outputKeys)
        sum += TouchText(key);
    return sum;
}

// '0': the request, then its message form.
inline size_t ScriptRequest(const std::string& text)
{
    JSON_WRAPPER::CAgentScriptRequest request;
    if (!request.Parse(text, true))
        return 1;
    size_t sum = Details(request.GetCustomScriptDetails());
    if (request.Serialize(0) == 0)
        sum += TouchText(JSON_WRAPPER::JSONUtils::GetJsonValueAsString(request.m_envelope));
    return sum;
}

// '1': the list, keyed by name as the custom-script class keeps it.
inline size_t ScriptList(const std::string& text)
{
    JSON_WRAPPER::CAgentScriptRequest parser;
    CHealthClassInfoConfig::ScriptMap scripts;
    size_t sum = parser.ParseCustomScriptsList(text, scripts, true) ? 1 : 0;
    for (const auto& entry : scripts)
        sum += TouchText(entry.first) + Details(entry.second);
    return sum + TouchText(CHealthClassInfoConfig::GetCustomScriptNamesList(scripts));
}

// '2': a store over no file (the constructor's read finds nothing), the text
// read into it, every list read back and, when it was read, the document
// written again.
inline size_t MonitorInfo(const std::string& text)
{
    CHealthClassInfoConfig store("");
    const bool read = store.parseHealthMonitorInfoJSONData(text);
    size_t sum = read;
    for (const std::wstring& service : store.getServicesToMonitor())
        sum += service.size();
    for (const CProcMonitorDetails& proc : store.getProcsToMonitor())
        sum += proc.m_processName.size() + proc.m_md5CheckSums.size();
    for (const CInstalledAppMonitorDetails& app : store.getInstalledAppsToMonitorList())
        sum += TouchText(app.m_appName) + app.m_regexEnabled;
    for (const auto& entry : store.getDiskEncAppsToMonitorList())
        sum += TouchText(entry.first) + entry.second.m_locationStates.size();
    for (const std::string& file : store.getFilesToMonitor())
        sum += TouchText(file);
    for (const auto& entry : store.getScriptsToMonitor())
        sum += Details(entry.second);
    CPatchAgentMonitorDetails patch;
    if (store.getPatchAgentAppInfo(patch))
        sum += TouchText(patch.m_patchAgentName) + patch.m_missingPatches.size();
    for (std::uint32_t id = 0; id < 20; ++id)
        sum += store.getEnableUserNotification(id) + store.getEnableCollectHealth(id);
    std::string document;
    if (read && store.createJSONDataFromHealthMonitorInfo(document))
        sum += TouchText(document);
    return sum;
}

// '3' and '4': the output keys, then the output through the class's parser
// and the report of what it kept, whole and within a small limit.
inline size_t ScriptOutput(const std::string& text, CCustomScriptDetails::OutputFormat format)
{
    const size_t newline = text.find('\n');
    CCustomScriptDetails details;
    details.m_outputFormat = format;
    std::vector<std::string> keys;
    StringUtils::split(&keys, text.substr(0, newline), ',', false);
    for (const std::string& key : keys)
        if (!key.empty())
            details.m_outputKeys.insert(key);
    VELMAR_COMMON::CCustomScriptOutput output;
    output.exitCode = 0;
    output.commandOutput = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    size_t sum = VELMAR_COMMON::CCustomScriptHelper::ParseCommandOutput(details, output) ? 1 : 0;
    sum += TouchText(output.ToString());
    sum += TouchText(VELMAR_COMMON::CCustomScriptHelper::GetOuputAsJsonString(output));
    sum += TouchText(VELMAR_COMMON::CCustomScriptHelper::GetOuputAsJsonString(output, 64));
    return sum;
}

// '5': both ps forms over the same text.
inline size_t ProcessTable(const std::string& text)
{
    CProcHealthClassInfoFactory::ProcessList list;
    CProcHealthClassInfoFactory::ParseProcessStatusCommandOutput(text, list);
    size_t sum = list.size();
    for (const auto& entry : list)
        sum += size_t(entry.first) + entry.second.size();
    for (const uid_t uid : {uid_t(0), uid_t(501)})
        sum += TouchText(CNetConnHelper::FindLoginWindowPid(text, uid));
    return sum;
}

// '6'
inline size_t ApplicationsReport(const std::string& text)
{
    InstalledAppMap apps;
    size_t sum = CInstalledAppHelper::ParseApplicationsReport(text, apps) ? 1 : 0;
    for (const auto& entry : apps)
        sum += TouchText(entry.first) + TouchText(entry.second.m_version) + TouchText(entry.second.m_path) +
               TouchText(entry.second.m_appStore) + TouchText(entry.second.m_has64BitIntelCode) +
               TouchText(entry.second.m_runtimeEnvironment);
    return sum;
}

// '7': every port, and the type the interface helper gives it.
inline size_t HardwarePorts(const std::string& text)
{
    using VELMAR_COMMON::NetworkIfHelper;
    size_t sum = 0;
    NetworkIfHelper::ParseHardwarePorts(text, [&sum](const std::string& device, const std::string& port) {
        sum += TouchText(device) + TouchText(port) + TouchText(NetworkIfHelper::GetIfType(device, port));
        return true;
    });
    return sum;
}

// '9'
inline size_t PackageSignature(const std::string& text)
{
    std::string leaf;
    const bool valid = VELMAR_COMMON::CSignatureVerifier::ParsePackageSignature(text, &leaf);
    return size_t(valid) + TouchText(leaf);
}

} // namespace agent_readers

// 0 always.
inline int FuzzAgentReaders(const uint8_t* data, size_t size)
{
    using namespace agent_readers;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t sum = 0;
    switch (uint8_t(data[0] - '0') % 10) {
    case 0:
        sum = ScriptRequest(text);
        break;
    case 1:
        sum = ScriptList(text);
        break;
    case 2:
        sum = MonitorInfo(text);
        break;
    case 3:
        sum = ScriptOutput(text, CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR);
        break;
    case 4:
        sum = ScriptOutput(text, CCustomScriptDetails::OUTPUT_FORMAT_JSON);
        break;
    case 5:
        sum = ProcessTable(text);
        break;
    case 6:
        sum = ApplicationsReport(text);
        break;
    case 7:
        sum = HardwarePorts(text);
        break;
    case 8:
        sum = TouchText(VELMAR_COMMON::CSignatureVerifier::ParseLeafAuthority(text));
        break;
    default:
        sum = PackageSignature(text);
        break;
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
