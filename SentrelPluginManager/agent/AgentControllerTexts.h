// Catalogue texts and small helpers shared by the controller's source files.
#pragma once

#include <exception>
#include <string>

#include "SentrelPluginManager/auth/SessionTexts.h"

namespace agent_controller {

enum : int32_t {
    AGENT_CONTROLLER_SVC_CONNECT_FAIL_TEXT = 670,
    AGENT_CONTROLLER_SVC_CONNECT_SUCCESS_TEXT = 671,
    NO_ACTIVE_NETWORK_CONNECTION_TEXT = 672,
    INTERFACE_UP_TEXT = 682,
    INTERFACE_DOWN_TEXT = 683,
    SERVICE_CONNECTION_DISCONNECTED_TEXT = 686,
    SERVICE_NOT_CONNECTED_TEXT = 687,
    SERVICE_CONNECTION_ESTABLISHED_TEXT = 688,
    AGENT_LIBRARY_UPDATE_SUCCESS_TEXT = 717,
    DISCONNECTED_NETWORK_CONNECTIONS_TEXT = 663,
    IPV4_INTERFACE_NOT_FOUND_TEXT = 981,
    IPV6_INTERFACE_NOT_FOUND_TEXT = 982,
};

// The catalogue lookups are the session's own.
using session_texts::Formatted;
using session_texts::Text;

// The text of whatever a failed step raised.
std::wstring ErrorText(std::exception_ptr error);

// The notice that a local service cannot be reached while a loop waits for
// it in 2-second tries: due after the fifth failed try, then after every
// fifteenth.
class CConnectFailNotice {
public:
    bool DueAfterTry()
    {
        if ((2 * m_iCounter + 2) % 30 == 0) {
            m_iCounter = 0;
            return true;
        }
        ++m_iCounter;
        return false;
    }

private:
    int m_iCounter = -5;
};

} // namespace agent_controller
