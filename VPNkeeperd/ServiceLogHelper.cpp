#include "VPNkeeperd/ServiceLogHelper.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "common/Logging/Log.h"

namespace vpnkeeperd {

namespace {

// What the platform's console log stands for.
void ConsoleLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

void ServiceLogHelper::enableLogger()
{
    try {
        initializeAgentLogger();
    } catch (const std::exception& e) {
        ConsoleLine(std::string("Failed to initialize vpn service logger. Exception - ") + e.what());
    } catch (...) {
        ConsoleLine("Failed to initialize vpn service logger. Exception - unknown exception");
    }
}

void ServiceLogHelper::initializeAgentLogger()
{
    initializeAgentLogger(Tavio::AppConfigurationInfo::GetServiceLog4cxxConfigurationXMLPath());
}

void ServiceLogHelper::initializeAgentLogger(const std::string& xmlPath)
{
    if (!Tavio::FileExists(xmlPath)) {
        ConsoleLine("Failed to locate " + xmlPath + ".xml file in resources bundle.");
        return;
    }
    if (VELMAR_COMMON::Logging::Widen(xmlPath).empty()) {
        ConsoleLine("Failed to convert config file path to wstring format");
        return;
    }
    Tavio::TavioErrorPtr error;
    if (!Tavio::CreateDirectory(Tavio::AppConfigurationInfo::GetSystemLogDir(), &error)) {
        ConsoleLine("Failed to create system log directory. Error - " +
                    (error ? error->Text(kTavioLocalizedDescriptionKey) : std::string()));
        return;
    }
    VELMAR_COMMON::Logging::Configure(xmlPath);
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    VELMAR_COMMON::Logging::PushContext("Th " + thread.str());
    static const VELMAR_COMMON::Logger service("VPNService");
    if (service.IsEnabled(VELMAR_COMMON::LogLevel::Info))
        service.Write(VELMAR_COMMON::LogLevel::Info,
                      VELMAR_COMMON::Logging::Widen("InitializeLogger: MacTavio : Agent Version - " +
                                                    Tavio::AppConfigurationInfo::GetAppVersion()),
                      __FILE__, __func__, __LINE__);
    set_log_level(ServiceLogLevel());
}

int ServiceLogLevel()
{
    const std::optional<std::string> text = Tavio::UserDefaults().StringForKey("LogLevel");
    if (!text || text->empty())
        return 5;
    return std::atoi(text->c_str());
}

} // namespace vpnkeeperd

void WriteLogMessage(int level, const char* text)
{
    if (!text || level > get_log_level())
        return;
    static const VELMAR_COMMON::Logger logger("MacTavioVPNService.VPN");
    VELMAR_COMMON::LogLevel at = VELMAR_COMMON::LogLevel::Debug;
    if (level == 1)
        at = VELMAR_COMMON::LogLevel::Fatal;
    else if (level == 2)
        at = VELMAR_COMMON::LogLevel::Error;
    else if (level == 4)
        at = VELMAR_COMMON::LogLevel::Info;
    logger.Write(at, VELMAR_COMMON::Logging::Widen(text), "", "", 0);
}
