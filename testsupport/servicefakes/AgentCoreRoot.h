// A scratch root the agent core's resource holder can start under: an
// agent.conf in run mode Service and HOME inside the root, both put back at
// the end.
#pragma once

#include <cstdlib>
#include <string>

#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

namespace qs_test {

class AgentCoreRoot {
public:
    AgentCoreRoot()
    {
        m_oldRoot = VELMAR_COMMON::SystemUtils::GetRootFolder();
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_dir.Path());
        const std::string conf = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        m_dir.Write(conf.substr(m_dir.Path().size() + 1),
                    "InstallVPNComponent=false\nRunSentrelAs=Service\n");
        const char* home = std::getenv("HOME");
        m_hadHome = home != nullptr;
        m_oldHome = home ? home : "";
        setenv("HOME", (m_dir.Path() + "/home").c_str(), 1);
    }
    ~AgentCoreRoot()
    {
        if (m_hadHome)
            setenv("HOME", m_oldHome.c_str(), 1);
        else
            unsetenv("HOME");
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_oldRoot);
    }
    AgentCoreRoot(const AgentCoreRoot&) = delete;
    AgentCoreRoot& operator=(const AgentCoreRoot&) = delete;
    const std::string& Path() const { return m_dir.Path(); }

private:
    ScratchDir m_dir;
    std::string m_oldRoot;
    std::string m_oldHome;
    bool m_hadHome = false;
};

} // namespace qs_test
