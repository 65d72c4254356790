#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcInfo.h"

std::wstring CProcInfo::ToString() const
{
    return L"PID=" + std::to_wstring(m_processId) + L" Name=" + m_name + L" CmdLine=" + m_commandLine +
           L" Path=" + m_path;
}
