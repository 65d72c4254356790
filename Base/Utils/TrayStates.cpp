#include "Base/Utils/TrayStates.h"

namespace TrayStates {

namespace {

// The value agentState takes when the picture has no agent part.
constexpr int32_t kNoAgentPart = -2;

const char* VpnLetter(int32_t state)
{
    switch (state) {
    case TavioTrayStateError:
        return "e";
    case TavioTrayStateConnected:
        return "c";
    case TavioTrayStateDisconnected:
        return "d";
    default:
        return "p";
    }
}

const char* AgentLetter(int32_t state)
{
    switch (state) {
    case QsTrayStateError:
        return "e";
    case QsTrayStateHealthy:
        return "h";
    case QsTrayStateNotHealthy:
        return "n";
    default:
        return "l";
    }
}

} // namespace

std::string ComputeTrayIcon(int32_t vpnState, int32_t agentState)
{
    if (vpnState == TavioTrayStateSpin || agentState == QsTrayStateSpin)
        return "spinner";
    if (agentState == QsTrayStateUnknown && (vpnState == kNoAgentPart || vpnState == TavioTrayStateUnknwon ||
                                             vpnState == TavioTrayStateProfileNeeded))
        return "default";
    std::string name = std::string("state_v_") + VpnLetter(vpnState);
    if (agentState != kNoAgentPart)
        name += std::string("_o_") + AgentLetter(agentState);
    return name;
}

std::string ComputeTrayIconForUnifiedAgent(int32_t vpnState, int32_t agentState)
{
    return ComputeTrayIcon(vpnState, agentState);
}

std::string TavioTrayState_ToString(int32_t vpnState)
{
    switch (vpnState) {
    case TavioTrayStateError:
        return "TavioTrayStateError";
    case TavioTrayStateUnknwon:
        return "TavioTrayStateUnknwon";
    case TavioTrayStateConnected:
        return "TavioTrayStateConnected";
    case TavioTrayStateDisconnected:
        return "TavioTrayStateDisconnected";
    case TavioTrayStateProfileNeeded:
        return "TavioTrayStateProfileNeeded";
    case TavioTrayStateSpin:
        return "TavioTrayStateSpin";
    default:
        return "";
    }
}

std::string QsTrayState_ToString(int32_t agentState)
{
    switch (agentState) {
    case QsTrayStateError:
        return "QsTrayStateError";
    case QsTrayStateUnknown:
        return "QsTrayStateUnknown";
    case QsTrayStateHealthy:
        return "QsTrayStateHealthy";
    case QsTrayStateNotHealthy:
        return "QsTrayStateNotHealthy";
    case QsTrayStateLoggedOut:
        return "QsTrayStateLoggedOut";
    case QsTrayStateSpin:
        return "QsTrayStateSpin";
    default:
        return "";
    }
}

} // namespace TrayStates
