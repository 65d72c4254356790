// Logging of vpnkeeperd: log4cxx configured from "tavio_service_log.xml" in
// the daemon's bundle resources, and the sink of the logging bridge,
// WriteLogMessage, which writes every line kept by the bridge's level to the
// logger "MacTavioVPNService.VPN".
#pragma once

#include <string>

namespace vpnkeeperd {

class ServiceLogHelper {
public:
    ServiceLogHelper() = delete;

    // initializeAgentLogger; an exception is written to standard error.
    static void enableLogger();
    // From the bundle's configuration file.
    static void initializeAgentLogger();
    // From the file at xmlPath. A missing file or one that cannot be named
    // is reported once on standard error and leaves the bridge's level as it
    // is; otherwise the level becomes the user default "LogLevel" (5 when it
    // is missing or empty).
    static void initializeAgentLogger(const std::string& xmlPath);
};

// The user default "LogLevel" as the daemon reads it: its integer value, 5
// when it is missing or empty.
int ServiceLogLevel();

} // namespace vpnkeeperd
