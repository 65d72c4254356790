// The diagnostics archive: on "DiagGenLog" it collects the agent
// configuration, the agent, service and user logs, system logs and the
// application's crash reports into a bzip2-compressed tar archive
// "QuillgateSentrel_<user>_<yyyyMMdd_HHmmss>.tar" holding the folder
// "QuillgateSentrelLogs", copies it into the user's log folder and opens a
// mail to the support address with it attached. It answers "DiagGenLog" to
// the diagnostics view when it is done.
//
// Collection runs on a background queue, one at a time (a request during a
// run is dropped), in a private folder made with mkdtemp (0700) in the
// user's temporary area and removed afterwards (kept, with the archive,
// when the copy fails). Alerts and mail run on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Base/Commom/KNMessageHandler.h"
#include "Base/Utils/ProgramRunner.h"
#include "platform/Dispatch/Dispatch.h"

class DiagLogGenerator : public KNMessageHandler {
public:
    static constexpr const char* kBusName = "DiagLogController";
    static constexpr const char* kViewBusName = "DiagViewController";
    static constexpr const char* kMessage = "DiagGenLog";

    // What a generation depends on; empty members get the system's.
    struct Environment {
        // The current user's short name.
        std::function<std::string()> userName;
        // Wall-clock time (the process clock), shown in local time.
        std::function<std::chrono::system_clock::time_point()> now;
        // Runs tar (RunProgram).
        ProgramRunner runner;
        // Shows the file in the file viewer (xdg-open on its folder).
        std::function<void(const std::string& path)> revealInFileViewer;
    };

    // The one generator, registered on the bus on first call.
    static std::shared_ptr<DiagLogGenerator> sharedGenerator();

    explicit DiagLogGenerator(Environment environment = Environment());

    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    void GenerateLog();
    // False at once when another generation runs.
    bool generateDiagnosticTarFile();
    // 0 on success.
    int32_t performLogGeneration();
    void PreProcessor();
    void PostProcessor();
    void handleLogGenerationSuccessful();
    void handleLogGenerationFailed();
    void failedToMakeDiagFile();
    void showMailBox(const std::string& archivePath);

    // "QuillgateSentrel_<user>_<local time yyyyMMdd_HHmmss>.tar".
    std::string archiveName() const;
    // The archive in the user's log folder after the last good copy.
    std::optional<std::string> currentTavioLogFilePath() const;
    // The private folder of the last generation ("" once removed).
    std::string lastWorkFolder() const;

private:
    mutable std::mutex m_mutex;
    Environment m_env;
    std::optional<std::string> m_currentPath;
    std::string m_workFolder;
    QSRecursiveLock m_generation;
};
