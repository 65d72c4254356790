// CAgentComponent: base of the long-lived components of the agent core (the
// resource holder, the discovery component, the local-service clients).
// Init and Close return 0 on success; a creation failure is raised as text.
#pragma once

class CAgentComponent {
public:
    virtual int Init() = 0;
    virtual int Close() = 0;
    virtual ~CAgentComponent() = default;
};
