// Logging of the VPN client: the log4cxx set-up from the bundle's
// "tavio_log.xml", the sink of the logging bridge (logger
// "TavioUI.ApplicationManager") and the diagnostic log collection, which packs
// the client's logs, crash reports, profile store and the system's VPN files
// into a bzip2-compressed tar archive in the user's Documents folder.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Tavio/common/utils/TavioError.h"

namespace VELMAR_COMMON {
class ICommandRunner;
}

namespace Tavio {

// Domain of the collection's exceptions and errors; code of a failed archive
// (and of a refused base folder).
extern const char* const kTavioLogsErrorDomain;
constexpr long kTavioLogCollectionFailedCode = 1002;

// What a collection takes from its surroundings; a member left unset takes
// the system's own.
struct LogCollectionSeams {
    // The time of the folder's name (the system clock).
    std::function<std::chrono::system_clock::time_point()> now;
    // The login name of this process's user.
    std::function<std::string()> userName;
    // The user's Documents folder (AppConfigurationInfo::GetDocumentDir).
    std::function<std::string()> documentsFolder;
    // Runs tar (the system's command runner, VELMAR_COMMON::GetCommandRunner).
    VELMAR_COMMON::ICommandRunner* commandRunner = nullptr;
    // The text of the "Network Info" line (the primary interface's information).
    std::function<std::string()> networkInfo;
    // The profile store's file (the shared profile manager's).
    std::function<std::string()> profilePath;
};

class LogHelper {
public:
    LogHelper() = delete;

    static void enableLogger();
    // Configures log4cxx from AppConfigurationInfo::GetLog4cxxConfigurationXMLPath.
    static void initializeAgentLoggerMac();
    // The set-up from a configuration template whose "__LIBRARY_DIR_PLACEHOLDER__"
    // becomes the user log folder.
    static void initializeAgentLoggerIOS();
    // The set-up from the file at path; false, with one line on standard error,
    // when it is missing or damaged (logging stays unconfigured then).
    static bool initializeAgentLoggerFrom(const std::string& path);

    // The whole collection: the archive's path, or nullopt with
    // *error (when given) of kTavioLogsErrorDomain and code 1002 when the
    // archive can't be made or the base folder is refused. Other failures of
    // prepareForLogCollection are thrown as TavioException.
    static std::optional<std::string> collectLogs(TavioErrorPtr* error, const LogCollectionSeams& seams = {});

    // Clears the base folder and makes a fresh collection folder (0700) in it;
    // its path. Throws TavioException.
    static std::string prepareForLogCollection(const LogCollectionSeams& seams = {});

    // The copy steps; each throws TavioException at its first failure.
    static void copyUILogs(const std::string& folder);
    static void copyPluginLogs(const std::string& folder);
    // A copy of the store without its stored secrets.
    static void copyVPNConfiguration(const std::string& folder, const LogCollectionSeams& seams = {});
    static void copyVPNServiceLogs(const std::string& folder);
    static void copyVPNServiceCrashReports(const std::string& folder);
    static void copyUICrashReports(const std::string& folder);
    static void copyVPNAgentCrashFiles(const std::string& folder);
    static void copyNetworkInfoFiles(const std::string& folder);
    static void copyInstallLogFile(const std::string& folder);
    static void copySystemLogFiles(const std::string& folder);

    // The archive of the folder; nullopt when the folder does not exist.
    // Throws TavioException when tar fails.
    static std::optional<std::string> zipDirectory(const std::string& folder,
                                                   const LogCollectionSeams& seams = {});
    // Removes the crash reports of the product and of the system VPN agent.
    static void performLogCleanup(const std::string& folder);

    // The bridge's sink: lines above the bridge's level are dropped; levels 1,
    // 2 and 4 are written at fatal, error and info, every other at debug.
    static void WriteLogMessage(int level, const char* text);
};

} // namespace Tavio
