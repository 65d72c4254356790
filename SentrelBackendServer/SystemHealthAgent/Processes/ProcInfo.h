// CProcInfo: one process, as the process table of the processes class holds
// it or as an entry of the server's start and stop lists names it.
#pragma once

#include <cstdint>
#include <string>

class CProcInfo {
public:
    CProcInfo() = default;
    CProcInfo(const CProcInfo&) = default;
    CProcInfo& operator=(const CProcInfo&) = default;

    // "PID=<id> Name=<name> CmdLine=<command line> Path=<path>", for logs.
    std::wstring ToString() const;

    uint64_t m_processId = 0;   // 0 in entries of the server's lists
    std::wstring m_name;        // table: executable (or bundle) name, lower-cased
    std::wstring m_commandLine; // table: the command with its arguments
    std::string m_md5;          // 32 lower-case hex digits, "" when unknown
    std::wstring m_path;        // the executable's full path; "" in list entries
    std::wstring m_displayName; // list entries only: the name shown to the user
};
