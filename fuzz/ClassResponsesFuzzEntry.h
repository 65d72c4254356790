// Entry function of the class-responses fuzz target: the readers of the list
// values that the policy server's evaluation carries to the posture
// service's health classes. The first byte chooses the reader (modulo 9),
// the rest is the attribute's value:
//   0 services (start, stop, do-not-monitor lists)
//   1 installed applications, names; 2 with the regular-expression flag;
//     3 with a message
//   4 watched files
//   5 allowed network connection types
//   6 processes (start, stop, monitor lists)
//   7 custom scripts to monitor (JSON); 8 a remediation script (JSON)
// Whatever a reader produced is walked. The libFuzzer target and the replay
// of the posture service's tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "SentrelBackendServer/SystemHealthAgent/FileCheckHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/InstalledAppHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/NetConnHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ServicesHealthClassInfoFactory.h"

namespace qs_fuzz {

inline int FuzzClassResponses(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t sum = 0;
    switch (data[0] % 9) {
    case 0: {
        std::set<std::wstring> labels;
        sum += size_t(CServicesHealthClassInfoFactory::ParseSvcListStr(value, labels) & 0xFF);
        for (const std::wstring& label : labels)
            sum += label.size();
        break;
    }
    case 1:
    case 2:
    case 3: {
        CInstalledAppHealthClassInfoFactory::WatchList apps;
        sum += size_t(CInstalledAppHealthClassInfoFactory::ParseInstalledAppListStr(
                          value, apps, data[0] % 9 == 2, data[0] % 9 == 3) &
                      0xFF);
        for (const auto& app : apps)
            sum += app.ToString().size();
        break;
    }
    case 4: {
        std::set<std::string> files;
        sum += size_t(CFileCheckHealthClassInfoFactory::ParseFileListStr(value, files) & 0xFF);
        for (const std::string& file : files)
            sum += file.size();
        break;
    }
    case 5: {
        std::list<std::wstring> names;
        sum += size_t(CNetConnHealthClassInfoFactory::ParseNetConnAllowedTypeList(value, names) & 0xFF);
        for (const std::wstring& name : names)
            sum += name.size();
        break;
    }
    case 6: {
        std::list<CProcInfo> procs;
        sum += size_t(CProcHealthClassInfoFactory::ParseProcListStr(value, procs) & 0xFF);
        for (const CProcInfo& proc : procs)
            sum += proc.ToString().size() + proc.m_md5.size();
        break;
    }
    case 7: {
        std::map<std::string, CCustomScriptDetails> scripts;
        JSON_WRAPPER::CAgentScriptRequest request;
        sum += size_t(request.ParseCustomScriptsList(value, scripts, false));
        for (const auto& entry : scripts)
            sum += entry.first.size() + entry.second.ToString().size();
        break;
    }
    default: {
        JSON_WRAPPER::CAgentScriptRequest request;
        if (request.Parse(value, false))
            sum += request.GetCustomScriptDetails().ToString().size();
        break;
    }
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
