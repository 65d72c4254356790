// Small enumerations of the agent controller shared with its neighbours.
#pragma once

#include <cstdint>

// Power notices: 0 and 1 the system goes to sleep or hibernates, 2 and 3 it
// resumed; -1 is "no state" in an action.
enum tagSystemPowerState : int32_t {
    SYSTEM_POWER_STATE_NONE = -1,
    SYSTEM_WILL_SLEEP = 0,
    SYSTEM_WILL_HIBERNATE = 1,
    SYSTEM_DID_WAKE_FROM_SLEEP = 2,
    SYSTEM_DID_WAKE_FROM_HIBERNATE = 3,
};
typedef tagSystemPowerState SystemPowerState;

// 1 the agent plug-in with its user interface, 2 the headless agent service.
enum tagAgentControllerType : int32_t {
    AGENT_CONTROLLER_PLUGIN = 1,
    AGENT_CONTROLLER_SERVICE = 2,
};

// Level of a line of the user interface's diagnostic log.
enum tagDiagnosticLogLevel : int32_t {
    DIAG_LOG_LEVEL_INFO = 0,
    DIAG_LOG_LEVEL_WARN = 1,
    DIAG_LOG_LEVEL_ERROR = 2,
};
