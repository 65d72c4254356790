// Tray states of the agent and the VPN client, their names, and the name of
// the status-item picture ("<name>.png" among the resources) for a pair.
#pragma once

#include <cstdint>
#include <string>

enum QsTrayState : int32_t {
    QsTrayStateError = -1,
    QsTrayStateUnknown = 0,
    QsTrayStateHealthy = 1,
    QsTrayStateNotHealthy = 2,
    QsTrayStateLoggedOut = 3,
    QsTrayStateSpin = 4,
};

enum TavioTrayState : int32_t {
    TavioTrayStateError = -1,
    TavioTrayStateUnknwon = 0,
    TavioTrayStateConnected = 1,
    TavioTrayStateDisconnected = 2,
    TavioTrayStateProfileNeeded = 3,
    TavioTrayStateSpin = 4,
};

namespace TrayStates {

// "spinner", "default", "state_v_<v>" (agent state -2) or
// "state_v_<v>_o_<a>". Any value is accepted.
std::string ComputeTrayIcon(int32_t vpnState, int32_t agentState);
std::string ComputeTrayIconForUnifiedAgent(int32_t vpnState, int32_t agentState);

// The state's name; the empty text for a value without one.
std::string TavioTrayState_ToString(int32_t vpnState);
std::string QsTrayState_ToString(int32_t agentState);

} // namespace TrayStates
