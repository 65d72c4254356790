// Start-up of the headless agent service: logging, the application mode, the
// one service core, and the wait for the end of the process.
#pragma once

#include <string>

namespace agent_service {

extern const wchar_t* const SENTREL_SERVICE_LOG_CONFIG_FILE; // "macagent_sentrel_service_log.xml"
extern const char* const LOGGER_NAME;                        // "SentrelAgentService"

// The logging configuration file under the root folder.
std::string LogConfigPath();
// Configures logging from LogConfigPath(); without a usable file, info lines
// and above go to standard output.
void InitializeLogger();
void DeinitializeLogger();
// The agent core of the service build: the service's component creators,
// with CUIManager as the user-interface component, and the controller's
// interface-manager factory.
void InstallServiceAgentCore();
// The program: runs until SIGTERM or SIGINT, then cleans the service up;
// 0 on every path. A clean-up longer than the ServiceShutdownLimitSecs
// setting ends the process at once (logged).
int RunAgentService();

} // namespace agent_service
