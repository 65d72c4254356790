// The message-type catalogue (type <-> wire name) and the content keys shared by
// every deliverable. Keys are case-sensitive; some texts look irregular and are
// kept exactly as every peer writes them (e.g. MK_ENF_PROFILE_HCQP is
// "enfProfileHQCP").
#pragma once

#include <map>
#include <string>

#include "JSONWrapper/messaging/MessageType.h"

namespace JSON_WRAPPER {

class MessageConstants {
public:
    // Created on first use (thread-safe) and kept until the process ends.
    static MessageConstants* GetInstance();

    const std::map<MessageType, std::string>& GetMessageMap() const { return m_typeToName; }
    // Empty when the type is not in the catalogue.
    const std::string& GetMessageName(const MessageType& type) const;
    // MT_NO_TYPE (-1) when the name is not in the catalogue; exact match.
    MessageType GetMessageType(const std::string& name) const;

    static MessageConstants* m_sInstance;

    // Keys of the local links, the control channel and the health-state record
    static inline const std::string MK_OS = "os";
    static inline const std::string MK_SERVER = "server";
    static inline const std::string MK_HOSTNAME = "hostname";
    static inline const std::string MK_CLIENT_ID = "id";
    static inline const std::string MK_MSG_TIME_STAMP = "MessageTimeStamp";
    static inline const std::string MK_VERSION = "version";
    static inline const std::string MK_LIBRARY_VERSION = "libraryVersion";
    static inline const std::string MK_MACHINE_TYPE = "machineType";
    static inline const std::string MK_ARCH = "arch";
    static inline const std::string MK_STATUS = "status";
    static inline const std::string MK_SOH = "soh";
    static inline const std::string MK_SOHR = "sohr";
    static inline const std::string MK_FORCE_HEALTH_CHECK = "forceHealthCheck";
    static inline const std::string MK_SOFT_REAUTH = "softReauth";
    static inline const std::string MK_IFNAME = "ifName";
    static inline const std::string MK_IFNAMES = "ifNames";
    static inline const std::string MK_DISPLAY_NAME = "displayName";
    static inline const std::string MK_IP_ADDRESS = "ipAddress";
    static inline const std::string MK_MAC_ADDRESS = "macAddress";
    static inline const std::string MK_IS_IPV6 = "isIPv6";
    static inline const std::string MK_IFLIST = "ifList";
    static inline const std::string MK_IFTYPE = "ifType";
    static inline const std::string MK_SSID = "ssid";
    static inline const std::string MK_DRIVERSUMMARY = "driverSummary";
    static inline const std::string MK_HEALTH_STATUS = "healthStatus";
    static inline const std::string MK_REMEDIATION_URL = "remediationURL";
    static inline const std::string MK_MESSAGES = "messages";
    static inline const std::string MK_REMEDIATE = "remediate";
    static inline const std::string MK_LANGUAGE = "language";
    static inline const std::string MK_DIR = "dir";
    static inline const std::string MK_AUTH_SUCCESS = "authSuccess";
    static inline const std::string MK_STATUS_HEALTHY = "HEALTHY";
    static inline const std::string MK_STATUS_UNHEALTHY = "UNHEALTHY";
    static inline const std::string MK_MESSAGE = "message";
    static inline const std::string MK_AGENT_MESSAGE = "agentMessage";
    static inline const std::string MK_NOW = "now";
    static inline const std::string MK_INTERFACE_BOUNCE_DELAY = "interfaceBounceDelay";
    static inline const std::string MK_LEVEL = "level";
    static inline const std::string MK_LEVEL_INFO = "INFO";
    static inline const std::string MK_LEVEL_ERROR = "ERROR";
    static inline const std::string MK_LEVEL_WARNING = "WARNING";
    static inline const std::string MK_INFO_URL = "infoUrl";
    static inline const std::string MK_IP = "ip";
    static inline const std::string MK_MAC = "mac";
    static inline const std::string MK_TYPE = "type";
    static inline const std::string MK_HOST_ID = "host_id";
    static inline const std::string MK_SDK_TYPE = "sdkType";
    static inline const std::string MK_SDK_VERSION = "sdkVersion";
    static inline const std::string MK_OPAQUE_AUTH_STATE = "opaqueAuthState";
    static inline const std::string MK_HEALTHY_DATE_TIME = "healthyDateTime";
    static inline const std::string MK_HEALTHY_TIME_STAMP = "healthyTimeStamp";
    static inline const std::string MK_ENF_PROFILE_HCQP = "enfProfileHQCP";
    static inline const std::string MK_REQUEST_ACK = "requestAck";

    // Interface types
    static inline const std::string AT_OTHER = "OTHER";
    static inline const std::string AT_WIRED = "WIRED";
    static inline const std::string AT_WIRELESS = "WIRELESS";
    static inline const std::string AT_PPP = "PPP";
    static inline const std::string AT_VPN = "VPN";
    static inline const std::string AT_LOOPBACK = "LOOPBACK";
    static inline const std::string AT_TAP = "TAP";
    static inline const std::string AT_TUNNEL = "TUNNEL";

    // Operating systems and servers
    static inline const std::string LINUX_AGENT_OS = "Linux";
    static inline const std::string MAC_AGENT_OS = "macOS";
    static inline const std::string WIN_AGENT_OS = "Windows";
    static inline const std::string AGENT_SERVER = "Quillgate Agent";
    static inline const std::string SENTREL_AGENT_SERVICE = "Quillgate Sentrel Service";

    // Agent configuration file names and keys
    static inline const std::string AGENT_CONF_FILE = "agent.conf";
    static inline const std::string AGENT_CONF_BACKUP_FILE = "agent-backup.conf";
    static inline const std::string AGENT_ROUTE_CONF_FILE = "agent_route.conf";
    static inline const std::string AGENT_DEFAULT_GATEWAY = "DefaultGateway";
    static inline const std::string AGENT_DEFAULT_METRIC = "DefaultMetric";
    static inline const std::string AGENT_ALLOWED_SUBNETS = "AllowedSubnets";
    static inline const std::string AGENT_WIRED_ALLOWED_SUBNETS = "WiredAllowedSubnets";
    static inline const std::string AGENT_WIRELESS_ALLOWED_SUBNETS = "WirelessAllowedSubnets";
    static inline const std::string AGENT_AUTH_SERVER_IP = "AuthServers";
    static inline const std::string AGENT_AUTH_SERVER_IPV6 = "AuthServersIPv6";
    static inline const std::string AGENT_AUTH_SERVER_HOSTNAME = "AuthServersHostName";
    static inline const std::string AGENT_AUTH_SERVER_FQDN = "AuthServersFQDN";

    // Network connection states
    static inline const std::string MK_NC_DISCONNECTED = "Network connection disconnected";
    static inline const std::string MK_NC_CONNECTING = "Network connection connecting";
    static inline const std::string MK_NC_CONNECTED = "Network connection connected";
    static inline const std::string MK_NC_DISCONNECTING = "Network connection disconnecting";
    static inline const std::string MK_NC_HARDWARE_NOT_PRESENT = "Network connection hardware not present";
    static inline const std::string MK_NC_HARDWARE_DISABLED = "Network connection hardware disabled";
    static inline const std::string MK_NC_HARDWARE_MALFUNCTION = "Network connection hardware malfunction";
    static inline const std::string MK_NC_MEDIA_DISCONNECTED = "Network connection media disconnected";
    static inline const std::string MK_NC_AUTHENTICATING =
        "Network connection is in the process of authenticating";
    static inline const std::string MK_NC_AUTHENTICATION_SUCCEEDED =
        "Network connection authentication succeeded";
    static inline const std::string MK_NC_AUTHENTICATION_FAILED = "Network connection authentication failed";
    static inline const std::string MK_NC_INVALID_ADDRESS = "Network connection has an invalid address";
    static inline const std::string MK_NC_CREDENTIALS_REQUIRED =
        "Network connection requires security credentials";
    static inline const std::string MK_NC_UNKNOWN = "Network connection status unknown";

    // Sections of the health-monitor configuration
    static inline const std::string MK_SYSTEM_MONITOR_INFO = "SystemMonitorInfo";
    static inline const std::string MK_SERVICES_MONITOR_INFO = "ServicesMonitorInfo";
    static inline const std::string MK_FIREWALL_MONITOR_INFO = "FirewallMonitorInfo";
    static inline const std::string MK_ANTIVIRUS_MONITOR_INFO = "AntiVirusMonitorInfo";
    static inline const std::string MK_ANTISPYWARE_MONITOR_INFO = "AntiSpywareMonitorInfo";
    static inline const std::string MK_P2P_MONITOR_INFO = "P2PMonitorInfo";
    static inline const std::string MK_PROCESSES_MONITOR_INFO = "ProcessesMonitorInfo";
    static inline const std::string MK_REGISTRY_KEYS_MONITOR_INFO = "RegistryKeysMonitorInfo";
    static inline const std::string MK_PATCH_MANAGEMENT_MONITOR_INFO = "PatchManagementMonitorInfo";
    static inline const std::string MK_HOTFIXES_MONITOR_INFO = "HotfixesMonitorInfo";
    static inline const std::string MK_USBDEVICES_MONITOR_INFO = "USBDevicesMonitorInfo";
    static inline const std::string MK_VIRTUALMACHINE_MONITOR_INFO = "VirtualMachineMonitorInfo";
    static inline const std::string MK_NETCONN_MONITOR_INFO = "NetConnMonitorInfo";
    static inline const std::string MK_DISKENC_MONITOR_INFO = "DiskEncMonitorInfo";
    static inline const std::string MK_INSTALLED_APP_MONITOR_INFO = "InstalledAppMonitorInfo";
    static inline const std::string MK_FILE_CHECK_MONITOR_INFO = "FileCheckMonitorInfo";
    static inline const std::string MK_WINDOWS_SECURITY_MONITOR_INFO = "WindowsSecurityMonitorInfo";
    static inline const std::string MK_WINDOWS_UPDATE_MONITOR_INFO = "WindowsUpdateMonitorInfo";
    static inline const std::string MK_CUSTOM_SCRIPT_MONITOR_INFO = "CustomScriptMonitorInfo";

    // Health-monitor configuration fields and result keys
    static inline const std::string MK_DATE_TIME = "DateTime";
    static inline const std::string MK_TIME_STAMP = "TimeStamp";
    static inline const std::string MK_INFO_LIST = "InfoList";
    static inline const std::string MK_NAME = "Name";
    static inline const std::string MK_PROCESS_MD5_LIST = "MD5CheckSumList";
    static inline const std::string MK_REG_KEY = "RegKey";
    static inline const std::string MK_REG_VALUE_NAME = "RegValueName";
    static inline const std::string MK_APP_NAME = "AppName";
    static inline const std::string MK_LOCATION = "Location";
    static inline const std::string MK_STATE = "State";
    static inline const std::string MK_SEARCH_CRITERIA = "SearchCriteria";
    static inline const std::string MK_MISSING_PATCHES_LIST = "MissingPatchesList";
    static inline const std::string MK_MISSING_PATCHES_LAST_SCAN_DATE_TIME = "LastScanDateTime";
    static inline const std::string MK_MISSING_PATCHES_LAST_SCAN_TIME_STAMP = "LastScanTimeStamp";
    static inline const std::string MK_LAST_MISSING_PATCHES_DETECTION_DATE_TIME =
        "LastMissingPatchesDetectionDateTime";
    static inline const std::string MK_LAST_MISSING_PATCHES_DETECTION_TIME_STAMP =
        "LastMissingPatchesDetectionTimeStamp";
    static inline const std::string MK_MISSING_PATCHES_GRACE_PERIOD = "GracePeriod";
    static inline const std::string MK_MISSING_PATCHES_SCAN_INTERVAL = "ScanInterval";
    static inline const std::string MK_SERVERITY = "Severity";
    static inline const std::string MK_SOURCE = "Source";
    static inline const std::string MK_REGEX_ENABLED = "RegexEnabled";
    static inline const std::string MK_USER_NOTIFICATION = "UserNotification";
    static inline const std::string MK_COLLECT_HEALTH = "CollectHealth";
    static inline const std::string MK_TOKEN = "token";
    static inline const std::string MK_TOKENS = "tokens";
    static inline const std::string MK_PROGRESS_PERCENT = "progressPercent";
    static inline const std::string MK_SUCCESS = "Success";
    static inline const std::string MK_ERROR_CODE = "ErrorCode";
    static inline const std::string MK_ERROR_MESSAGE = "ErrorMessage";
    static inline const std::string MK_AU_NOTIFICATION_LEVEL = "AUNotificationLevel";
    static inline const std::string MK_AU_LAST_SEARCH_SUCCESS_DATE = "AULastSearchSuccessDate";
    static inline const std::string MK_AU_LAST_INSTALL_SUCCESS_DATE = "AULastInstallSuccessDate";

    // Agent-service settings and notices
    static inline const std::string MK_IS_ERROR = "isError";
    static inline const std::string MK_UPGRADE_ACTION = "upgradeAction";
    static inline const std::string MK_BUTTONS_STATE = "buttonsState";
    static inline const std::string MK_IS_HEALTH_ONLY = "isHealthOnly";
    static inline const std::string MK_SENTREL_MODE = "sentrelMode";
    static inline const std::string MK_VPN_MODE = "vpnMode";
    static inline const std::string MK_USERNAME_LABEL = "usernameLabel";
    static inline const std::string MK_PASSWORD_LABEL = "passwordLabel";
    static inline const std::string MK_CACHE_CRED = "cacheCred";
    static inline const std::string MK_APPLICATION_MODE = "appMode";
    static inline const std::string MK_USE_WIN_CRED = "useWinCred";
    static inline const std::string MK_SUPPORT_EMAIL = "supportEmail";
    static inline const std::string MK_AGENT_RUN_AS_MODE = "agentRunAsMode";
    static inline const std::string MK_SERVICE_MSG_TYPE = "serviceMessageType";

    // Custom scripts
    static inline const std::string MK_PATH = "Path";
    static inline const std::string MK_LOCAL_PATH = "LocalPath";
    static inline const std::string MK_COMMAND = "Command";
    static inline const std::string MK_SHA256 = "SHA256";
    static inline const std::string MK_EXECUTION_LEVEL = "ExecutionLevel";
    static inline const std::string MK_WAIT_TIME = "WaitTime";
    static inline const std::string MK_EXECUTION_TIMEOUT = "ScriptExecutionTimeOut";
    static inline const std::string MK_PASS_RESULTS = "PassResults";
    static inline const std::string MK_SUCCESS_MSG = "SuccessMsg";
    static inline const std::string MK_FAILURE_MSG = "FailureMsg";
    static inline const std::string MK_PROGRESS_MSG = "ProgressMsg";
    static inline const std::string MK_DESCRIPTION = "Description";
    static inline const std::string MK_DOWNLOAD_URL = "DownloadURL";
    static inline const std::string MK_VALIDATE_URL_CERT = "ValidateURLCert";
    static inline const std::string MK_EXECUTION_LEVEL_USER = "User";
    static inline const std::string MK_EXECUTION_LEVEL_SYSTEM = "System";
    static inline const std::string MK_EXIT_CODE = "ExitCode";
    static inline const std::string MK_SIGNER_NAME = "SignerName";
    static inline const std::string MK_OUTPUT_FORMAT = "OutputFormat";
    static inline const std::string MK_OUTPUT_KEYS_LIST = "OutputKeysList";
    static inline const std::string MK_HEALTH_COLLECTION_INTERVAL = "HealthCollectionInterval";
    static inline const std::string MK_OS_TYPE = "OSType";
    static inline const std::string MK_LAST_UNHEALTHY_TIME_STAMP = "LastUnhealthyTimeStamp";
    static inline const std::string MK_COMMAND_OUTPUT = "CommandOutput";
    static inline const std::string MK_COMMAND_ARGS = "CommandArgs";
    static inline const std::string MK_JSON_ATTR_EXIT_CODE = "ExitCode";
    static inline const std::string MK_JSON_ATTR_OUTPUT = "output";

    // Health evaluation and remediation results
    static inline const std::string MK_POSTURE_EVAL_RESULT = "posture_eval_results";
    static inline const std::string MK_APT = "apt";
    static inline const std::string MK_SPT = "spt";
    static inline const std::string MK_HEALTHY = "healthy";
    static inline const std::string MK_UNHEALTHY = "unhealthy";
    static inline const std::string MK_FAILED_CHECKS = "failed_checks";
    static inline const std::string MK_SOFT_REAUTH_ATTR = "soft_reauth";
    static inline const std::string MK_ANTIVIRUS = "antivirus";
    static inline const std::string MK_ANTISPYWARE = "antispyware";
    static inline const std::string MK_DISK_ENC = "disk_encryption";
    static inline const std::string MK_FILE_CHECK = "file_check";
    static inline const std::string MK_FIREWALL = "firewall";
    static inline const std::string MK_INSTALLED_APPS = "installed_apps";
    static inline const std::string MK_NETWORK_CONNECTIONS = "network_connections";
    static inline const std::string MK_P2P = "p2p";
    static inline const std::string MK_PATCH_AGENT = "patch_agent";
    static inline const std::string MK_PROCESSES = "processes";
    static inline const std::string MK_REGSITRY = "registry";
    static inline const std::string MK_SERVICES = "services";
    static inline const std::string MK_SYSTEM = "system";
    static inline const std::string MK_USB_DEVICES = "usb_devices";
    static inline const std::string MK_VIRTUAL_MACHINES = "virtual_machines";
    static inline const std::string MK_WINDOWS_HOTFIXES = "windows_hotfixes";
    static inline const std::string MK_WINDOWS_SECURITY_CENTER = "windows_security_center";
    static inline const std::string MK_WINSEC_AUTOMATIC_UPDATES = "automatic_updates";
    static inline const std::string MK_WINSEC_SECURITY_UPDATES = "security_updates";
    static inline const std::string MK_CUSTOM_SCRIPT = "custom_script";
    static inline const std::string MK_APP_NOT_INSTALLED = "app_not_installed";
    static inline const std::string MK_APP_INSTALLED = "app_installed";
    static inline const std::string MK_STATUS_CHECK = "status_check";
    static inline const std::string MK_PRODUCT_VERSION_CHECK = "product_version_check";
    static inline const std::string MK_NOT_ALLOWED = "not_allowed";
    static inline const std::string MK_NOT_RUNNING = "not_running";
    static inline const std::string MK_MISSING = "missing";
    static inline const std::string MK_STATUS_ENABLED = "enabled";
    static inline const std::string MK_STATUS_DISABLED = "disabled";
    static inline const std::string MK_STATUS_UPTODATE_CHECK = "up_to_date_check";
    static inline const std::string MK_STATUS_ENABLED_CHECK = "enabled_check";
    static inline const std::string MK_INSTALLED_UPDATE_CHECK = "installed_updates_check";
    static inline const std::string MK_LAST_SYNC_CHECK = "last_sync_check";
    static inline const std::string MK_STATUS_FAILED = "failed";
    static inline const std::string MK_STATUS_TRUE = "true";
    static inline const std::string MK_STATUS_YES = "yes";
    static inline const std::string MK_STATUS_NO = "no";
    static inline const std::string MK_UPDATE_CHECK = "update_check";
    static inline const std::string MK_RTP_STATUS_CHECK = "rtp_check";
    static inline const std::string MK_LASTSCAN_CHECK = "last_scan_time_check";
    static inline const std::string MK_AUTO_REMEDIATION_RESULT = "auto_remediation_result";
    static inline const std::string MK_AUTO_REMEDIATION_SVC_STARTED = "services_started";
    static inline const std::string MK_AUTO_REMEDIATION_SVC_STOPPED = "services_stopped";
    static inline const std::string MK_AUTO_REMEDIATION_SVC_NOT_STARTED = "services_not_started";
    static inline const std::string MK_AUTO_REMEDIATION_SVC_NOT_STOPPED = "services_not_stopped";
    static inline const std::string MK_PA_MISSING_PATCHES_CHECK = "missing_patches_check";
    static inline const std::string MK_PA_MISSING_PATCHES_LIST = "missing_patches_list";
    static inline const std::string MK_MISSING_HOTFIXES = "missing_hotfixes";
    static inline const std::string MK_HOSTVM_CHECK = "host_vm_check";
    static inline const std::string MK_GUESTVM_CHECK = "guest_vm_check";
    static inline const std::string MK_GUESTVM_NOT_ALLOWED = "guest_vm_not_allowed";
    static inline const std::string MK_NETCONN_TYPES_CHECK = "network_connection_types_check";
    static inline const std::string MK_NETCONN_NOT_ALLOWED = "network_connections_not_allowed";
    static inline const std::string MK_NETCONN_BRIDGE_NETWORK = "bridge_network_not_allowed";
    static inline const std::string MK_NETCONN_INTERNET_CONNECTION_SHARING =
        "internet_connection_sharing_not_allowed";
    static inline const std::string MK_NETCONN_ADHOC_WIRELESS_NETWORK = "adhoc_wireless_network_not_allowed";
    static inline const std::string MK_NETCONN_HOSTED_WIRELESS_NETWORK =
        "hosted_wireless_network_not_allowed";
    static inline const std::string MK_DISKENC_ENCRYPTION_STATE_CHECK = "encryption_state_check";
    static inline const std::string MK_DISKENC_LOCATIONS_NOT_ENCRYPTED_LIST = "locations_not_encrypted";
    static inline const std::string MK_FILECHECK_MISSINGFILES = "missing_files";
    static inline const std::string MK_FILECHECK_MD5MISMATCHFILES = "md5_mismatch_files";

    // Stored credentials
    static inline const std::string MK_USERNAME = "username";
    static inline const std::string MK_PASSWORD = "password";
    static inline const std::string MK_HASH = "hash";

private:
    MessageConstants();
    MessageConstants(const MessageConstants&) = delete;
    MessageConstants& operator=(const MessageConstants&) = delete;

    std::map<MessageType, std::string> m_typeToName;
    std::map<std::string, MessageType> m_nameToType;
};

} // namespace JSON_WRAPPER
