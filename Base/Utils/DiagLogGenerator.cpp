#include "Base/Utils/DiagLogGenerator.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <vector>

#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/KnPreferences.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/Utils/KnLogHelper.h"
#include "Base/Utils/MailUtils.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/AppKit/NSAlert.h"

using VELMAR_COMMON::MacAgentSystemInfo;

namespace {

const char* const kStagingName = "QuillgateSentrelLogs";
constexpr std::chrono::minutes kTarTimeout(5);

std::shared_ptr<DiagLogGenerator> s_generator;
std::mutex s_generatorMutex;

std::string Narrow(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text);
}

std::string CurrentUserName()
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "unknown";
}

// The user's own temporary area: TMPDIR when it is an absolute path, else
// /tmp inside the root folder.
std::string UserTempArea()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return VELMAR_COMMON::SystemUtils::GetRootedPath(std::string("/tmp"));
}

void RevealWithDesktop(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    const ProgramResult r = RunProgram({VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::XDG_OPEN), folder},
                                       "", std::chrono::seconds(30));
    if (!r.Succeeded())
        KNLOG(2, "Failed to show %s in the file viewer", path.c_str());
}

std::string JoinCommand(const std::vector<std::string>& arguments)
{
    std::string out;
    for (const std::string& a : arguments)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

std::string Fill(const std::string& format, const std::string& value)
{
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

// Copies source to folder/name without following a link at the
// destination: a new file beside it, then renamed over it.
bool CopyArchive(const std::string& source, const std::string& folder, const std::string& name,
                 std::string* why)
{
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *why = std::strerror(errno);
        return false;
    }
    const std::string temp = folder + "/." + name + ".partial";
    unlink(temp.c_str());
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *why = std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                ok = false;
            else if (w > 0)
                done += w;
        }
    }
    if (!ok)
        *why = std::strerror(errno);
    ok = close(out) == 0 && ok;
    close(in);
    if (ok && rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

std::shared_ptr<DiagLogGenerator> DiagLogGenerator::sharedGenerator()
{
    std::lock_guard<std::mutex> lock(s_generatorMutex);
    if (!s_generator) {
        s_generator = std::make_shared<DiagLogGenerator>();
        QSServiceDelegate::getServiceDelegate()->registerMessageHandler(kBusName, s_generator);
    }
    return s_generator;
}

DiagLogGenerator::DiagLogGenerator(Environment environment)
{
    if (!environment.userName)
        environment.userName = CurrentUserName;
    if (!environment.now)
        environment.now = [] { return VELMAR_COMMON::GetClock().Now(); };
    if (!environment.runner)
        environment.runner = RunProgram;
    if (!environment.revealInFileViewer)
        environment.revealInFileViewer = RevealWithDesktop;
    m_env = std::move(environment);
}

KNItem DiagLogGenerator::MessageHandler(const char*, const KNOCMessage& message, bool)
{
    if (message.messageType() == kMessage)
        GenerateLog();
    return KNItem();
}

void DiagLogGenerator::GenerateLog()
{
    KNLOG(5, "Attempting logs collection through UI");
    // The shared generator is never freed: the task may hold it plainly.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [this] { generateDiagnosticTarFile(); });
}

bool DiagLogGenerator::generateDiagnosticTarFile()
{
    if (!m_generation.tryLock())
        return false;
    int32_t status = -1;
    try {
        status = performLogGeneration();
    } catch (const std::exception& e) {
        KNLOG(2, "Log generation failed - %s", e.what());
    }
    if (status != 0)
        KNLOG(2, "Failed to generate Logs ret code %d", status);
    else
        KNLOG(4, "Generated Logs successfully");
    dispatch_async(dispatch_get_main_queue(), [this, status] {
        if (status == 0)
            handleLogGenerationSuccessful();
        else
            handleLogGenerationFailed();
    });
    m_generation.unlock();
    return status == 0;
}

std::string DiagLogGenerator::archiveName() const
{
    Environment env;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        env = m_env;
    }
    const std::time_t t = std::chrono::system_clock::to_time_t(env.now());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return "QuillgateSentrel_" + env.userName() + "_" + stamp + ".tar";
}

std::optional<std::string> DiagLogGenerator::currentTavioLogFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentPath;
}

std::string DiagLogGenerator::lastWorkFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workFolder;
}

void DiagLogGenerator::PreProcessor()
{
    const std::string userLogs = Narrow(MacAgentSystemInfo::GetCurrentUserLogDir());
    if (userLogs.empty())
        return;
    const std::string oldArchives = userLogs + "/*.tar";
    if (!DeleteFile(oldArchives.c_str()))
        KNLOG(2, "Failed to delete old tar files - %s", oldArchives.c_str());
}

void DiagLogGenerator::PostProcessor()
{
    const std::string crashReports = AppCrashLogPath();
    DeleteFile(crashReports.c_str());
}

int32_t DiagLogGenerator::performLogGeneration()
{
    Environment env;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        env = m_env;
        m_workFolder.clear();
    }
    PreProcessor();

    std::string pattern = UserTempArea() + "/QuillgateSentrelDiag.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        KNLOG(2, "Failed to create agent temp dir - %s", pattern.c_str());
        return -1;
    }
    const std::string work = buffer.data();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workFolder = work;
    }
    const std::string staging = work + "/" + kStagingName;
    if (!CreateDirectory(staging.c_str())) {
        KNLOG(2, "Failed to create agent temp log dir - %s", staging.c_str());
        DeleteDirectory(work.c_str());
        return -1;
    }
    const std::string name = archiveName();

    // Each source is copied only when present; one that vanishes meanwhile
    // is skipped.
    const std::string userLogs = Narrow(MacAgentSystemInfo::GetCurrentUserLogDir());
    const std::string agentLogs = Narrow(MacAgentSystemInfo::GetMacAgentLogDir());
    const std::string serviceTemp = Narrow(MacAgentSystemInfo::GetServiceTempDir());
    const std::string files[] = {
        AppCrashLogPath(),
        Narrow(MacAgentSystemInfo::GetMacAgentConfDir()) + "/agent.conf",
        userLogs.empty() ? std::string() : userLogs + "/*.log",
        VELMAR_COMMON::SystemUtils::GetRootedPath(std::string("/var/tmp/netdtaviologs.tar")),
    };
    for (const std::string& source : files)
        if (!source.empty() && FileExist(source.c_str()))
            CopyFile(source.c_str(), staging.c_str());
    for (const std::string& folder : {agentLogs, serviceTemp}) {
        const std::string entries = folder + "/*";
        if (FileExist(entries.c_str()))
            CopyDirectory(entries.c_str(), staging.c_str());
    }
    for (const char* log : {"/var/log/system.log", "/var/log/install.log"}) {
        const std::string source = VELMAR_COMMON::SystemUtils::GetRootedPath(std::string(log));
        if (FileExist(source.c_str()))
            CopyFile(source.c_str(), staging.c_str());
    }

    // The archive is made new, so tar writes into a file of our own.
    const std::string archive = work + "/" + name;
    const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KNLOG(2, "Failed to create .tar file %s - %s", archive.c_str(), std::strerror(errno));
        DeleteDirectory(work.c_str());
        return -1;
    }
    close(fd);
    const std::vector<std::string> tar = {VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::TAR), "-cjvf",
                                          name, kStagingName};
    const std::string command = JoinCommand(tar);
    KNLOG(4, "Log generated command %s", command.c_str());
    const ProgramResult result = env.runner(tar, work, kTarTimeout);
    int32_t status = result.Succeeded() ? 0 : (result.exitStatus > 0 ? result.exitStatus : -1);
    if (status != 0) {
        KNLOG(2, "%s %s", "Failed to create .tar file. Tar command failed - ", command.c_str());
        DeleteDirectory(work.c_str());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workFolder.clear();
    } else {
        KNLOG(4, "%s %s", "Tar file created successfully!. Command - ", command.c_str());
        std::string why;
        bool copied = !userLogs.empty() && CreateDirectory(userLogs.c_str());
        copied = copied && CopyArchive(archive, userLogs, name, &why);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (copied) {
            m_currentPath = userLogs + "/" + name;
            DeleteDirectory(work.c_str());
            m_workFolder.clear();
        } else {
            m_currentPath.reset();
            status = 1;
            KNLOG(2, "%s %s (%s); the archive stays at %s",
                  "Failed to copy tar file to user's log folder. Copy command failed - ", userLogs.c_str(),
                  why.c_str(), archive.c_str());
        }
    }
    PostProcessor();
    return status;
}

void DiagLogGenerator::failedToMakeDiagFile()
{
    KNLOG(2, "%s", "Failed to create diag bundle");
    NSAlert alert;
    alert.setMessageText("Diagnostic bundle creation failed!!!");
    alert.setInformativeText("Failed to create diagnostic Bundle. Please send syslog to support team.");
    alert.addButtonWithTitle("OK");
    alert.runModal();
}

void DiagLogGenerator::handleLogGenerationFailed()
{
    failedToMakeDiagFile();
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(kViewBusName, KNOCMessage(kMessage),
                                                                   nullptr);
}

void DiagLogGenerator::handleLogGenerationSuccessful()
{
    showMailBox(currentTavioLogFilePath().value_or(""));
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(kViewBusName, KNOCMessage(kMessage),
                                                                   nullptr);
}

void DiagLogGenerator::showMailBox(const std::string& archivePath)
{
    std::string recipients = "support-mailid-not-available";
    if (const CFStringRef ids = KNCopyeMailId()) {
        bool ok = true;
        recipients = C_STLCFAdapter::CFStringTostring(ids, ok);
        CFRelease(ids);
    }
    MailError error;
    const bool sent = MailUtils::sendMailTo({recipients}, KNLocalizedString("email_subject"),
                                            MailUtils::defaultSendLogBodyMessage(), archivePath, &error);
    if (sent && MailUtils::isAppleMailDefaultClient())
        return;
    NSAlert alert;
    if (sent) {
        alert.setMessageText(
            Fill(KNLocalizedString("The log file is generated and copied to the location %s"), archivePath));
        alert.setInformativeText(
            KNLocalizedString("Attach this file manually.\nClick OK to show the log file in Finder."));
    } else {
        alert.setMessageText(KNLocalizedString("Failed to send logs"));
        alert.setInformativeText(
            KNLocalizedString("Send log tar file manually.\nClick OK to show the log file in Finder."));
    }
    alert.addButtonWithTitle(KNLocalizedString("OK"));
    alert.runModal();
    std::function<void(const std::string&)> reveal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reveal = m_env.revealInFileViewer;
    }
    reveal(archivePath);
}
