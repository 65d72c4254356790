// Values of the settings read from agent.conf. Each has int as its fixed
// underlying type: a number read from outside that names no value is still a
// value of the type, which the readers map to their default.
#pragma once

namespace VELMAR_COMMON {

// 1 VPN client only, 2 agent only, 3 agent and VPN client.
enum ApplicationMode : int {
    APPLICATION_MODE_UNKNOWN = 0,
    APPLICATION_MODE_VPN_ONLY = 1,
    APPLICATION_MODE_AGENT_ONLY = 2,
    APPLICATION_MODE_AGENT_AND_VPN = 3
};

enum ApplicationRunTypeMode : int {
    RUN_TYPE_MODE_UNKNOWN = 0,
    RUN_TYPE_MODE_AGENT = 1,
    RUN_TYPE_MODE_SERVICE = 2,
    RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT = 3
};

enum ServerCertValidationAction : int {
    SERVER_CERT_VALIDATION_NOT_SET = 0,
    SERVER_CERT_VALIDATION_SKIP = 1,
    SERVER_CERT_VALIDATION_WARN_AND_PROCEED = 2,
    SERVER_CERT_VALIDATION_REQUIRED = 3
};

enum ServerCommunicationModeType : int {
    SERVER_COMMUNICATION_MODE_UNKNOWN = 0,
    SERVER_COMMUNICATION_MODE_IP = 1,
    SERVER_COMMUNICATION_MODE_HOSTNAME = 2,
    SERVER_COMMUNICATION_MODE_FQDN = 3
};

enum IPVersion : int {
    IP_VERSION_UNKNOWN = 0,
    IP_VERSION_IPV4_ONLY = 1,
    IP_VERSION_IPV6_ONLY = 2,
    IP_VERSION_DUAL_PREFER_IPV4 = 3,
    IP_VERSION_DUAL_PREFER_IPV6 = 4,
    IP_VERSION_DUAL_BOTH = 5
};

// The user's answer to a server-certificate warning, kept per server: -1 none
// (or no dialog could be shown), 0 do not proceed, 1 proceed without
// certificate validation.
enum ServerCertWarningSelection : int {
    SERVER_CERT_WARNING_SELECTION_NONE = -1,
    SERVER_CERT_WARNING_DO_NOT_PROCEED = 0,
    SERVER_CERT_WARNING_PROCEED = 1
};

} // namespace VELMAR_COMMON
