// The bundle's two ways of setting up log4cxx: the whole configuration from
// the bundle's file, or one rolling-file appender of that file added to what
// the process has already configured.
#pragma once

#include <string>

namespace SentrelPlugin {

class LogUtils {
public:
    // Builds the appender of that name and adds it to the root logger; false,
    // with a system-log line, when the file or the appender is not usable
    // (nothing is added to log4cxx then).
    static bool initializeLog4cxxWithConfigFile(const std::string& configFile,
                                                const std::string& appenderName);
};

// "macsentrelplugin_log.xml" in the agent's folder under the root folder.
std::string BundleLogConfigFilePath();

// Configures log4cxx from the bundle's file, names the calling thread in the
// nested context and logs its first line. A missing or broken file leaves the
// process's logging as it was.
void InitializeLogger();

} // namespace SentrelPlugin
