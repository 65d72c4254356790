// The exported entry points of libQuillgateSentrelservice, called by the root
// daemon: StartService once after loading, StopService before it exits (or
// before it unloads the library).
#include <clocale>
#include <exception>
#include <sstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/thread.hpp>

#include "SentrelBackendServer/server/BackendServerCore.h"
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/DataKeyFile.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

#define QS_EXPORT extern "C" __attribute__((visibility("default")))

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("QuillgateSentrelService.dylib");
VELMAR_COMMON::Logger s_rootLog("SentrelBackendServer");

const char* const kConfigFolder = "/Library/Application Support/QuillgateSentrel";

// Settings of the daemon's environment (read before any thread starts): the
// root folder of every fixed path, the signing anchor and the loopback port.
void ReadEnvironmentSettings()
{
    qs_settings::ReadInheritedSettings();
    const std::string port = qs_settings::Get("PostureServicePort");
    uint16_t value = 0;
    if (qs_posix::ParseNumber(port, value) && value > 0)
        CMacAgentMessageHandler::SetListenPort(value);
    else
        QS_LOG_ERROR(s_log, L"StartService: Ignoring invalid port setting " << Widen(port));
}

void InitializeLogger()
{
    const std::string path =
        VELMAR_COMMON::SystemUtils::GetRootedPath(std::string(kConfigFolder) + "/macsentrelbackend_log.xml");
    VELMAR_COMMON::Logging::Configure(path);
    std::ostringstream th;
    th << "Th " << static_cast<const void*>(reinterpret_cast<void*>(pthread_self()));
    VELMAR_COMMON::Logging::PushContext(th.str());
    QS_LOG_INFO(s_rootLog, L"InitializeLogger: SentrelBackendServer");
}

} // namespace

QS_EXPORT int StartService()
{
    try {
        const char* localeName = std::setlocale(LC_CTYPE, "UTF-8");
        if (!localeName)
            localeName = std::setlocale(LC_CTYPE, "C.UTF-8");
        const std::string locale = localeName ? localeName : "";
        ReadEnvironmentSettings();
        InitializeLogger();
        // Every cipher text the service reads or writes depends on the key set.
        if (!VELMAR_COMMON::LoadDataKeySet()) {
            QS_LOG_ERROR(s_log, L"StartService: Not starting without a usable key set.");
            return 1;
        }
        QS_LOG_INFO(s_log, L"Staring Sentrel Service...");
        QS_LOG_INFO(s_log, L"New locale - " << Widen(locale));
        CBackendServerCore* core = CBackendServerCore::CreateInstance();
        if (!core) {
            QS_LOG_ERROR(s_log, L"Failed to create CBackendServerCore instance");
            return 1;
        }
        if (core->GetMessageProcessor()) {
            QS_LOG_WARN(s_log, L"StartService: Service already started.");
            return 0;
        }
        const int result = core->Initialize();
        QS_LOG_INFO(s_log, L"Backend Server code initializing with code " << result);
        return result;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"StartService: Failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"StartService: Failed with an unknown exception");
    }
    return 1;
}

QS_EXPORT int StopService()
{
    try {
        QS_LOG_INFO(s_log, L"Stopping Sentrel Service...");
        const std::string marker =
            VELMAR_COMMON::SystemUtils::GetRootedPath(std::string(kConfigFolder) + "/reloadSentrelPlugin");
        boost::system::error_code error;
        boost::filesystem::status(marker, error);
        if (!error && boost::filesystem::exists(marker, error)) {
            QS_LOG_DEBUG(
                s_log, L"StopService: Found reloadSentrelPlugin file. Sending ReloadSentrelPlugin message to "
                       L"all connected clients.");
            CBackendServerCore::SendReloadSentrelPluginMsg();
            QS_LOG_DEBUG(s_log, L"StopService: Deleting reloadSentrelPlugin file.");
            boost::filesystem::remove(marker, error);
            if (error)
                QS_LOG_ERROR(s_log, L"StopService: Failed to delete the reloadSentrelPlugin file - "
                                        << Widen(error.message()));
        }
        // Every worker is stopped and joined, so the daemon may unload the
        // library or exit at once.
        CBackendServerCore::FreeInstance();
        QS_LOG_INFO(s_log, L"StopService: Sentrel Service stopped.");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"StopService: Failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_log, L"StopService: Failed with an unknown exception");
    }
    return 0;
}
