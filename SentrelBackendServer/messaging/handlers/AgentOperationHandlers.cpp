#include "SentrelBackendServer/messaging/handlers/AgentOperationHandlers.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "SentrelBackendServer/messaging/handlers/RequestContent.h"
#include "SentrelBackendServer/server/AgentScriptRunner.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "common/HttpClientWrapper/CurlLibrary.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Curl;
using VELMAR_COMMON::CurlApi;
using VELMAR_COMMON::CurlLibrary;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

constexpr int kMaxRequestAgeSeconds = 240;
const char* const kCertKey = "ServerCertificateValidation";

VELMAR_COMMON::Logger s_confLog("SentrelBackendServer.UpdateAgentConfMessageHandler");
VELMAR_COMMON::Logger s_scriptLog("SentrelBackendServer.AgentScriptMessageHandler");
VELMAR_COMMON::Logger s_libraryLog("SentrelBackendServer.AgentLibraryUpdateMessageHandler");

// Accepted by the core for this connection.
bool Accepted(const CBackendServerOpsIf* operations, int connectionId,
              JSON_WRAPPER::CEncryptedMessage& request)
{
    return operations != nullptr &&
           const_cast<CBackendServerOpsIf*>(operations)
               ->ValidateMessageRequest(connectionId, &request, true, kMaxRequestAgeSeconds);
}

// ---- agent.conf ----

// 1 Skip, 2 WarnAndProceed, 3 Required; what the agent's reader takes from
// the text, where unset, unknown and unreadable count as Required.
int CertStrength(const std::string* text, std::string* value)
{
    if (text == nullptr)
        return 3;
    Properties props;
    try {
        props.loadFromData(*text, true);
    } catch (const std::exception&) {
        return 3;
    }
    const std::string* found = props.getProperty(kCertKey);
    if (found == nullptr)
        return 3;
    static const char* const kNames[] = {"Skip", "WarnAndProceed", "Required"};
    for (int i = 0; i < 3; ++i) {
        if (StringUtils::caseIgnoreCmp(*found, kNames[i])) {
            if (value != nullptr)
                *value = kNames[i];
            return i + 1;
        }
    }
    return 3;
}

bool IsCertLine(const std::string& line)
{
    const std::size_t eq = line.find('=');
    return eq != std::string::npos && StringUtils::trim(line.substr(0, eq), " \t\r\n") == kCertKey;
}

bool SyncFolder(const std::string& folder)
{
    qs_posix::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.Get()) == 0;
}

// agent.conf is a regular file as a rewrite would leave it: 0644, and
// root's when this process is root. Then the same contents need no rewrite
// (each admission sends them again).
bool AgentConfInPlace(const std::string& folder)
{
    const std::string target = folder + "/" + VELMAR_COMMON::SystemUtils::AGENT_CONF_FILE_NAME;
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644 &&
           (::geteuid() != 0 || (st.st_uid == 0 && st.st_gid == 0));
}

// agent-backup.conf written afresh (a leftover, or a link, is removed first;
// no link is followed), synced and closed; then renamed over agent.conf. On
// any failure agent.conf is untouched and the backup removed.
bool ReplaceAgentConf(const std::string& folder, const std::string& text)
{
    const std::string backup = folder + "/" + VELMAR_COMMON::SystemUtils::AGENT_CONF_BACKUP_FILE_NAME;
    const std::string target = folder + "/" + VELMAR_COMMON::SystemUtils::AGENT_CONF_FILE_NAME;
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
        QS_LOG_ERROR(s_confLog, L"Failed to open the temp agent configuration file. error - "
                                    << Widen(std::strerror(errno)));
        return false;
    }
    qs_posix::UniqueFd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(0644)));
    if (!fd) {
        QS_LOG_ERROR(s_confLog, L"Failed to open the temp agent configuration file. error - "
                                    << Widen(std::strerror(errno)));
        return false;
    }
    bool written = ::fchmod(fd.Get(), 0644) == 0;
    if (written && ::geteuid() == 0)
        written = ::fchown(fd.Get(), 0, 0) == 0;
    written = written && qs_posix::WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0;
    const int closed = ::close(fd.Release());
    if (!written || closed != 0) {
        QS_LOG_ERROR(s_confLog, L"Failed to write the temp agent configuration file. error - "
                                    << Widen(std::strerror(errno)));
        ::unlink(backup.c_str());
        return false;
    }
    QS_LOG_DEBUG(s_confLog, L"Moving temp agent configuration file to agent configuration file ");
    if (::rename(backup.c_str(), target.c_str()) != 0) {
        QS_LOG_ERROR(s_confLog, L"Failed to move the temp agent configuration file. error - "
                                    << Widen(std::strerror(errno)));
        return false;
    }
    SyncFolder(folder);
    QS_LOG_DEBUG(s_confLog, L"Successfully moved temp agent configuration file to agent configuration file ");
    return true;
}

// ---- libcurl ----

struct CurlFree {
    void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};

} // namespace

std::string UpdateAgentConfMessageHandler::HoldCertValidation(const std::string& text,
                                                              const std::string* currentText, bool& held)
{
    held = false;
    std::string currentValue = "Required";
    const int current = CertStrength(currentText, &currentValue);
    if (CertStrength(&text, nullptr) >= current)
        return text;
    held = true;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, stop - start);
        out += IsCertLine(line) ? std::string(kCertKey) + "=" + currentValue : line;
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool UpdateAgentConfMessageHandler::WriteAgentConf(const std::string& content)
{
    const unsigned long long cap = qs_settings::GetNumber("AgentConfCap", 1048576);
    if (content.size() > cap) {
        QS_LOG_ERROR(s_confLog, L"ProcessMessage: Agent configuration of " << content.size()
                                                                           << L" bytes is larger than " << cap
                                                                           << L". Not written.");
        return false;
    }
    const std::string folder =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir());
    std::string current;
    const bool haveCurrent =
        qs_posix::ReadFileBounded(folder + "/" + VELMAR_COMMON::SystemUtils::AGENT_CONF_FILE_NAME, cap,
                                  current, true) == qs_posix::ReadStatus::Ok;
    bool held = false;
    const std::string text = HoldCertValidation(content, haveCurrent ? &current : nullptr, held);
    if (held)
        QS_LOG_WARN(s_confLog, L"ProcessMessage: The update would weaken "
                                   << Widen(kCertKey) << L"; the current value is kept.");
    if (haveCurrent && current == text && AgentConfInPlace(folder)) {
        QS_LOG_DEBUG(s_confLog, L"The agent configuration file holds these contents already; not rewritten.");
        return true;
    }
    QS_LOG_DEBUG(s_confLog,
                 L"Writing the contents into temp agent configuration file = " << LogExcerpt(text, 512));
    return ReplaceAgentConf(folder, text);
}

MessageSPtr UpdateAgentConfMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                          const CBackendServerOpsIf* operations,
                                                          int connectionId)
{
    auto* reply = new JSON_WRAPPER::CUpdateAgentConfResponse();
    MessageSPtr answer(reply);
    reply->SetStatus(0);
    try {
        QS_LOG_DEBUG(s_confLog, L"Inside UpdateAgentConfMessageHandler()");
        JSON_WRAPPER::CUpdateAgentConfRequest request;
        if (!DecodeRequest(message, request)) {
            QS_LOG_ERROR(s_confLog, L"Failed deserialize the UpdateAgentConf network message");
            return answer;
        }
        QS_LOG_DEBUG(s_confLog, L"Deserialized...");
        if (!Accepted(operations, connectionId, request)) {
            QS_LOG_ERROR(s_confLog, L"ProcessMessage: Update agent conf request is invalid.");
            return answer;
        }
        QS_LOG_DEBUG(s_confLog, L"Processing UpdateAgentConfRequest ");
        if (WriteAgentConf(request.m_sContent))
            reply->SetStatus(1);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_confLog, L"ProcessMessage: Agent configuration update failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_confLog, L"ProcessMessage: Agent configuration update failed.");
    }
    return answer;
}

bool AgentScriptMessageHandler::UrlEncodeString(const std::string& in, std::string& out)
{
    const CurlApi* api = CurlLibrary();
    std::unique_ptr<CURL, CurlFree> curl(api ? api->easy_init() : nullptr);
    if (!curl) {
        QS_LOG_ERROR(s_scriptLog, L"UrlEncodeString: Failed to create curl handle.");
        QS_LOG_ERROR(s_scriptLog, L"UrlEncodeString: Curl handle not created.");
        return false;
    }
    if (in.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    char* escaped = Curl().easy_escape(curl.get(), in.data(), static_cast<int>(in.size()));
    if (escaped == nullptr)
        return false;
    out = escaped;
    Curl().free(escaped);
    return true;
}

MessageSPtr AgentScriptMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                      const CBackendServerOpsIf* operations, int connectionId)
{
    return Process(message, operations, connectionId, nullptr);
}

MessageSPtr AgentScriptMessageHandler::ProcessStoppable(const JSON_WRAPPER::Message& message,
                                                        const CBackendServerOpsIf* operations,
                                                        int connectionId,
                                                        const VELMAR_COMMON::CommandStop& stop)
{
    return Process(message, operations, connectionId, &stop);
}

MessageSPtr AgentScriptMessageHandler::Process(const JSON_WRAPPER::Message& message,
                                               const CBackendServerOpsIf* operations, int connectionId,
                                               const VELMAR_COMMON::CommandStop* stop)
{
    auto* reply = new JSON_WRAPPER::CAgentScriptResponse();
    MessageSPtr answer(reply);
    reply->SetSuccess(false);
    reply->SetExitCode(259);
    try {
        QS_LOG_DEBUG(s_scriptLog, L"ProcessMessage: Processing AgentScriptRequest message");
        JSON_WRAPPER::CAgentScriptRequest request;
        if (!DecodeRequest(message, request)) {
            QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Failed to deserialize Agent script request message.");
            return answer;
        }
        if (!Accepted(operations, connectionId, request)) {
            QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Agent script request is invalid.");
            return answer;
        }
        QS_LOG_DEBUG(s_scriptLog, L"ProcessMessage: Agent Script Request - " << Widen(request.ToString()));
        std::string results;
        if (request.m_passResults) {
            std::string json;
            if (!const_cast<CBackendServerOpsIf*>(operations)->GetLastHealthCheckResult(json) ||
                json.empty()) {
                QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Failed to get last health check results");
            } else if (!UrlEncodeString(json, results)) {
                QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Failed to url encode last health check results");
                results.clear();
            }
        }
        AgentScriptOutcome outcome = AgentScriptRunner().Run(request, results, stop);
        QS_LOG_DEBUG(s_scriptLog, L"ProcessMessage: Finished executing agent script. Success - "
                                      << outcome.success << L" Message - " << Widen(outcome.message));
        reply->SetSuccess(outcome.success);
        reply->SetExitCode(outcome.exitCode);
        reply->SetMessage(outcome.message);
        reply->SetCommandOutput(outcome.output);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Agent script failed - " << Widen(e.what()));
        reply->SetSuccess(false);
    } catch (...) {
        QS_LOG_ERROR(s_scriptLog, L"ProcessMessage: Agent script failed.");
    }
    return answer;
}

MessageSPtr AgentLibraryUpdateMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                             const CBackendServerOpsIf* operations,
                                                             int connectionId)
{
    auto* reply = new JSON_WRAPPER::CAgentLibraryUpdateResponse();
    MessageSPtr answer(reply);
    reply->SetSuccess(false);
    reply->SetMessage("");
    try {
        QS_LOG_DEBUG(s_libraryLog, L"ProcessMessage: Processing AgentLibraryUpdateRequest message");
        JSON_WRAPPER::CAgentLibraryUpdateRequest request;
        if (!DecodeRequest(message, request)) {
            QS_LOG_ERROR(s_libraryLog,
                         L"ProcessMessage: Failed to deserialize the Agent Library Update network message");
            return answer;
        }
        if (operations == nullptr) {
            QS_LOG_ERROR(s_libraryLog, L"ProcessMessage: Client Operations object is NULL.");
            return answer;
        }
        if (!Accepted(operations, connectionId, request)) {
            QS_LOG_ERROR(s_libraryLog, L"ProcessMessage: Agent library update request is invalid.");
            return answer;
        }
        std::string text;
        const int result =
            const_cast<CBackendServerOpsIf*>(operations)
                ->InstallAgentLibraryUpdate(request.GetLibraryUpdateFilePath(), request.GetCommandArgs(),
                                            request.GetLibraryUpdateVersion(), text);
        QS_LOG_DEBUG(s_libraryLog, L"ProcessMessage: Install Agent Library Update returned - "
                                       << result << L". Message - " << Widen(text));
        reply->SetSuccess(result == 0);
        reply->SetMessage(text);
        QS_LOG_DEBUG(s_libraryLog, L"ProcessMessage: Finished executing agent library update. Success - "
                                       << (result == 0) << L" Message - " << Widen(text));
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_libraryLog, L"ProcessMessage: Agent library update failed - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(s_libraryLog, L"ProcessMessage: Agent library update failed.");
    }
    return answer;
}

} // namespace MAC_AGENT
