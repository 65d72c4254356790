// Finds, queries, starts and stops launchd jobs ("services") by label through
// the launchctl tool. Calls on one manager must not overlap.
#pragma once

#include <list>
#include <string>

namespace VELMAR_COMMON {

class Logger;

class MacServiceManager {
public:
    typedef unsigned long DWORD;
    static constexpr DWORD SERVICE_STOPPED = 1;
    static constexpr DWORD SERVICE_RUNNING = 4;
    // Polls of one second that a waiting start or stop makes at most.
    static constexpr unsigned long MAX_STATE_POLLS = 20;

    MacServiceManager();
    // Virtual, with the three calls below, so that tests can stand in for launchd.
    virtual ~MacServiceManager();

    // SERVICE_RUNNING when launchd knows a job of that label, else SERVICE_STOPPED.
    virtual DWORD GetServiceState(const std::wstring& name);
    // Throws SHVException when no property list of the job could be loaded.
    virtual bool StartService(const std::wstring& name, bool wait);
    // Always waits; the flag is not consulted. Throws SHVException when
    // property lists were found and none of them could be unloaded.
    virtual bool StopService(const std::wstring& name, bool wait);
    bool RestartService(const std::wstring& name, bool wait);
    bool ChangeServiceState(const std::wstring& name, bool start);
    // The desired state, or the last state read when the polls ran out or the
    // thread was interrupted.
    unsigned long WaitForServiceStateChange(const std::wstring& name, unsigned long desiredState,
                                            unsigned long maxPolls);
    // The job property lists under the search folders whose "Label" is
    // exactly name, in folder order and, within a folder, in file-name order.
    std::list<std::string> GetServicePListPath(const std::wstring& name);

    const std::list<std::string>& GetPListSearchPathList() const { return m_PListSearchPathList; }
    const std::string& GetLastError() const { return m_strLastError; }

    static Logger& logger();

private:
    void PopulatePListSearchPathList();

    std::string m_strLastError;
    // Folders searched for job property lists (each ends with "/").
    std::list<std::string> m_PListSearchPathList;
};

} // namespace VELMAR_COMMON
