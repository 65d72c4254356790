#include "SentrelPluginManager/agent/Action.h"

#include <mutex>

#include "common/SystemUtils/SystemUtils.h"

std::map<int32_t, std::string> CAction::m_mActionType;

namespace {
std::once_flag g_actionTypesOnce;
}

CAction::CAction()
{
    BuildActionTypeMap();
}

CAction::CAction(tagActionType type, const std::wstring& ifName) : m_eActionType(type), m_wsIfName(ifName)
{
    BuildActionTypeMap();
}

CAction::~CAction() = default;

void CAction::BuildActionTypeMap()
{
    std::call_once(g_actionTypesOnce, [] {
        m_mActionType = {
            {NO_OP, "NO_OP"},
            {USER_CREDENTIALS, "USER_CREDENTIALS"},
            {AUTH_SERVERS, "AUTH_SERVERS"},
            {IF_UP, "IF_UP"},
            {IF_DOWN, "IF_DOWN"},
            {HEALTH_STATE_CHANGE, "HEALTH_STATE_CHANGE"},
            {NOTIFICATION, "NOTIFICATION"},
            {BOUNCE, "BOUNCE"},
            {LOGOUT, "LOGOUT"},
            {RECONNECT, "RECONNECT"},
            {CONTROL_CONNECTION_DOWN, "CONTROL_CONNECTION_DOWN"},
            {TOGGLE_STATE, "TOGGLE_STATE"},
            {BACKEND_UP, "BACKEND_UP"},
            {BACKEND_DOWN, "BACKEND_DOWN"},
            {AGENT_OUTDATED, "AGENT_OUTDATED"},
            {POWER_STATE_CHANGE, "POWER_STATE_CHANGE"},
            {RESTARTSESSION, "RESTARTSESSION"},
            {REGISTER_ACK_RECEIVED, "REGISTER_ACK_RECEIVED"},
            {KEEPALIVE_ACK_RECEIVED, "KEEPALIVE_ACK_RECEIVED"},
            {NEW_INTERFACE, "NEW_INTERFACE"},
            {AUTH_IN_PROGRESS, "AUTH_IN_PROGRESS"},
            {UPDATE_STATUS, "UPDATE_STATUS"},
            {AUTH_RESULT, "AUTH_RESULT"},
            {DIAG_LOG_MSG, "DIAG_LOG_MSG"},
            {AGENT_LIBRARY_OUTDATED, "AGENT_LIBRARY_OUTDATED"},
            {START_HEALTH_CHECK, "START_HEALTH_CHECK"},
            {STOP_HEALTH_CHECK, "STOP_HEALTH_CHECK"},
            {AGENT_SERVICE_UP, "AGENT_SERVICE_UP"},
            {AGENT_SERVICE_DOWN, "AGENT_SERVICE_DOWN"},
        };
    });
}

std::string CAction::GetActionTypeAsString(int32_t type)
{
    BuildActionTypeMap();
    const auto it = m_mActionType.find(type);
    const std::string name = it == m_mActionType.end() ? std::string("Unknown Action Type") : it->second;
    return name + " (" + std::to_string(type) + ")";
}

void CAction::SetCreateTimeMs()
{
    m_lCreateTimeMs = VELMAR_COMMON::SystemUtils::GetCurrentTimeInMs();
}
