/*
 * Sets up log4cxx from an XML file and gathers logs, crash reports and a profile copy into one tar
 * archive. collectLogs drives the gathering: prepareForLogCollection makes a fresh folder, the
 * copy methods fill it, on threads where they can be had and with the UI logs last, then
 * zipDirectory packs it and performLogCleanup deletes crash reports once the archive exists. A
 * copy method throws when it fails; collectLogs logs that and goes on, so a missing source doesn't
 * cost the bundle. LogCollectionSeams can replace the clock, user name, command runner and other
 * inputs.
 */
#include "Tavio/common/utils/LogHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/NetworkUtils.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

const char* const kTavioLogsErrorDomain = "TavioErrorDomainLogs";

namespace {

using VELMAR_COMMON::LogLevel;
namespace Logging = VELMAR_COMMON::Logging;

#define kTavioLocalizedFailureReasonKey CFSTR("NSLocalizedFailureReason")

const char* const kLibraryPlaceholder = "__LIBRARY_DIR_PLACEHOLDER__";
const char* const kCrashExtension = "crash";
// Values of these user defaults never reach the log.
const char* const kDefaultsSecretKeys[] = {"newConfigData", "password", "psk_encrypted", "xauthpassword",
                                           "ecpass"};
// Members of a profile that stay out of the copied store.
const char* const kStoreSecretKeys[] = {"password", "psk_encrypted"};

// The platform's console log: one line on standard error.
void NSLogLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Refusal of a base folder that is not the user's own folder.
class RefusedBaseFolder : public TavioException {
public:
    using TavioException::TavioException;
};

// Builds the userInfo of an error. A CFDictionary that retains its values can't take a null one,
// so text for which StringOf yields nothing is entered as an empty string.
CFRef<CFDictionaryRef> InfoWith(std::initializer_list<std::pair<CFStringRef, std::string>> entries)
{
    auto info = NewDictionary();
    for (const auto& entry : entries) {
        const auto text = StringOf(entry.second);
        CFDictionarySetValue(info.get(), entry.first, text ? text.get() : CFSTR(""));
    }
    return CFRef<CFDictionaryRef>::Retain(info.get());
}

// Callers pass the untranslated text, as it is translated here. With a null userInfo the exception
// carries the reason alone.
[[noreturn]] void Throw(const char* reason, CFDictionaryRef userInfo)
{
    throw TavioException(kTavioLogsErrorDomain, LocalizedText(reason), userInfo);
}

// Takes the userInfo of the failed file operation over into the exception, so a handler can read
// the cause's description beside this reason.
[[noreturn]] void Throw(const char* reason, const TavioErrorPtr& cause)
{
    Throw(reason, cause ? cause->userInfo.get() : nullptr);
}

// "/a/b.xml" gives "b.xml". A path that ends in a slash gives an empty name, so callers must pass
// it without one.
std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result is never empty.
std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Falls back to the number, for example "501", when the user has no passwd entry, so the name of
// the collection folder still has a user part.
std::string OwnLoginName()
{
    const struct passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name ? entry->pw_name : std::to_string(geteuid());
}

// Fills only the empty members, so resolving twice changes nothing: collectLogs hands its resolved
// seams on to methods that call this again.
LogCollectionSeams Resolved(const LogCollectionSeams& given)
{
    LogCollectionSeams seams = given;
    if (!seams.now)
        seams.now = [] { return std::chrono::system_clock::now(); };
    if (!seams.userName)
        seams.userName = OwnLoginName;
    if (!seams.documentsFolder)
        seams.documentsFolder = AppConfigurationInfo::GetDocumentDir;
    if (!seams.commandRunner)
        seams.commandRunner = &VELMAR_COMMON::GetCommandRunner();
    if (!seams.networkInfo)
        seams.networkInfo = [] {
            return NetworkUtils::getNetworkInfoForPrimaryInterface(nullptr).description();
        };
    if (!seams.profilePath)
        seams.profilePath = [] { return TavioProfileManager::sharedManager().profilePath(); };
    return seams;
}

// A folder of this user, not a link; true when the path holds one.
bool IsOwnFolder(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// True for a link as well, even a dangling one, since lstat looks at the entry itself.
// prepareForLogCollection relies on that to notice whatever occupies the base path.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Creates the folder 0700; an existing one must be the user's own.
bool MakeOwnFolder(const std::string& path)
{
    // EEXIST isn't success by itself. The ownership test below still decides, which covers an
    // entry that appears between the removal and the creation of the base folder.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsOwnFolder(path);
}

// Throws the one exception type that collectLogs turns into an error result during the
// preparation. The reason is translated here because the constructor, unlike Throw, takes finished
// text.
[[noreturn]] void RefuseBase(const std::string& base)
{
    TAVIO_LOG(kTavioLogWarning, "Temporary tar directory is not a directory of this user - %s", base.c_str());
    const std::string reason = LocalizedText("Failed to delete existing temporary tar file");
    throw RefusedBaseFolder(kTavioLogsErrorDomain, reason,
                            InfoWith({{kTavioLocalizedDescriptionKey, LocalizedText("Log connection failed")},
                                      {kTavioLocalizedFailureReasonKey, reason}})
                                .get());
}

// The step's subfolder, then the matching files of source into it.
void CopyMatching(const std::string& folder, const char* subfolder, const std::string& source,
                  const std::string& name, const char* ext, const char* folderFailure,
                  const char* copyFailure)
{
    // Several calls share a subfolder: "Logs" takes plugin and UI logs, "AgentCrashReports" the
    // reports of two folders. CreateDirectory therefore has to accept a folder that is already
    // there.
    const std::string dest = folder + "/" + subfolder;
    TavioErrorPtr error;
    if (!CreateDirectory(dest, &error))
        Throw(folderFailure, error);
    if (!CopyFilesMatchingName(source, name, ext, dest))
        Throw(copyFailure, nullptr);
}

void CopyOne(const std::string& file, const std::string& folder, const char* copyFailure)
{
    TavioErrorPtr error;
    if (!CopyFileToDir(file, folder, &error))
        Throw(copyFailure, error);
}

// A copy of the value with the secret keys left out of every dictionary.
CFRef<CFTypeRef> WithoutSecrets(CFTypeRef value, int depth)
{
    if (!value || depth > 32)
        return CFRef<CFTypeRef>::Retain(value);
    // Dictionaries and arrays are rebuilt on the way down and other values are retained as they
    // are, so the store that was read stays unchanged. A secret key goes together with its value:
    // {"profiles": [{"name": "a", "password": "x"}]} becomes {"profiles": [{"name": "a"}]}.
    if (CFGetTypeID(value) == CFDictionaryGetTypeID()) {
        const auto dict = static_cast<CFDictionaryRef>(value);
        const CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        auto copy = NewDictionary();
        for (CFIndex i = 0; i < count; ++i) {
            const auto key = static_cast<CFTypeRef>(keys[size_t(i)]);
            bool secret = false;
            if (CFGetTypeID(key) == CFStringGetTypeID()) {
                const std::string name = Utf8Of(static_cast<CFStringRef>(key));
                for (const char* s : kStoreSecretKeys)
                    secret = secret || name == s;
            }
            if (!secret)
                CFDictionarySetValue(
                    copy.get(), key,
                    WithoutSecrets(static_cast<CFTypeRef>(values[size_t(i)]), depth + 1).get());
        }
        return CFRef<CFTypeRef>::Retain(copy.get());
    }
    if (CFGetTypeID(value) == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        auto copy = NewArray();
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            CFArrayAppendValue(copy.get(), WithoutSecrets(CFArrayGetValueAtIndex(array, i), depth + 1).get());
        return CFRef<CFTypeRef>::Retain(copy.get());
    }
    return CFRef<CFTypeRef>::Retain(value);
}

std::string UserDefaultsDescription()
{
    const UserDefaults defaults;
    auto values = ReadDictionaryFile(defaults.Path(), "user defaults");
    // Without a readable defaults file an empty dictionary is described, so the collection log
    // still gets its line.
    if (!values)
        values = CFRef<CFDictionaryRef>::Retain(NewDictionary().get());
    return MaskedDescription(values.get(), kDefaultsSecretKeys, "***");
}

// Formats names for the log: two files give "(a.log, b.log)", no names give "()". errorText is set
// on every call, to "(null)" when there was no error, which tells an empty folder from one that
// couldn't be read.
std::string ListingOf(const std::string& folder, std::string& errorText)
{
    TavioErrorPtr error;
    const auto names = ContentsOfDirectory(folder, &error);
    errorText = error ? error->Text(kTavioLocalizedDescriptionKey) : "(null)";
    std::string listing;
    for (const std::string& name : names.value_or(std::vector<std::string>()))
        listing += (listing.empty() ? "" : ", ") + name;
    return "(" + listing + ")";
}

// failure serves as a format string and must hold exactly one %s, for the folder. A failed removal
// is logged together with what the folder contains and doesn't stop the cleanup.
void RemoveCrashReports(const std::string& folder, const std::string& name, const char* failure)
{
    if (RemoveFilesMatchingName(folder, name, kCrashExtension))
        return;
    std::string errorText;
    TAVIO_LOG(kTavioLogWarning, failure, folder.c_str());
    TAVIO_LOG(kTavioLogWarning, "Directory contents - %s", ListingOf(folder, errorText).c_str());
}

std::string VPNAgentName()
{
    return LastComponent(AppConfigurationInfo::GetVPNAgentBinaryPath());
}

VELMAR_COMMON::Logger& ApplicationManagerLogger()
{
    // Never destroyed: the global queues' workers log through it while the
    // process exits and its statics go.
    static auto* logger = new VELMAR_COMMON::Logger("TavioUI.ApplicationManager");
    return *logger;
}

// Sets up log4cxx from the file; the version line names the platform.
bool ConfigureFrom(const std::string& path, const char* platformName)
{
    // Until Configure succeeds there is no log4cxx setup to write to, so the failures here go to
    // standard error.
    if (!FileExists(path)) {
        NSLogLine("Failed to locate " + path + ".xml file in resources bundle.");
        return false;
    }
    if (Logging::Widen(path).empty()) {
        NSLogLine("Failed to convert config file path to wstring format");
        return false;
    }
    // A damaged file is refused before log4cxx sees it.
    xmlDocPtr doc =
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    // This test must be finished before xmlFreeDoc, which frees root and its name. It asks for
    // parseable XML whose root element has "configuration" in its name; what lies below is left to
    // log4cxx.
    const bool wellFormed =
        root && root->name && std::strstr(reinterpret_cast<const char*>(root->name), "configuration");
    if (doc)
        xmlFreeDoc(doc);
    if (!wellFormed || !Logging::Configure(path)) {
        NSLogLine("Failed to configure logging from " + path + ". The file is damaged.");
        return false;
    }
    // The thread's context is log4cxx's, shared by the host and the bundle
    // that each set up logging on this thread: pushed once.
    const std::string context = "Th " + std::to_string(static_cast<long>(syscall(SYS_gettid)));
    if (Logging::PeekContext() != context)
        Logging::PushContext(context);
    static VELMAR_COMMON::Logger uiLogger("TavioUI");
    QS_LOG_INFO(uiLogger, "InitializeLogger: " << platformName << " : Agent Version - "
                                               << Logging::Widen(AppConfigurationInfo::GetAppVersion()));
    // The level is kept as text. Without an entry it is 5, "3" sets 3, and text that doesn't start
    // with a number becomes 0 through atoi.
    const std::string level = UserDefaults().StringForKey("LogLevel").value_or("");
    set_log_level(level.empty() ? 5 : std::atoi(level.c_str()));
    return true;
}

} // namespace

void LogHelper::enableLogger()
{
    initializeAgentLoggerMac();
}

void LogHelper::initializeAgentLoggerMac()
{
    initializeAgentLoggerFrom(AppConfigurationInfo::GetLog4cxxConfigurationXMLPath());
}

bool LogHelper::initializeAgentLoggerFrom(const std::string& path)
{
    // The shipped file names its log below "${HOME}/Library", a path of the
    // machine; under a root folder other than "/" the user's Library lies
    // below it, and the file is configured from a copy that names it there.
    const std::string homeLibrary = "${HOME}/Library";
    const std::string library = AppConfigurationInfo::GetLibraryDir();
    const char* home = std::getenv("HOME");
    std::string text;
    // Four cases use the file as it stands: no HOME, a Library folder that "${HOME}/Library"
    // already reaches, a file that can't be read, and one that doesn't contain this text. A file
    // that doesn't exist is then reported by ConfigureFrom.
    if (!home || library == std::string(home) + "/Library" ||
        qs_posix::ReadFileBounded(path, qs_settings::GetNumber("VPNFileCap", 4194304), text) !=
            qs_posix::ReadStatus::Ok ||
        text.find(homeLibrary) == std::string::npos)
        return ConfigureFrom(path, "MacTavio");
    // The search goes on behind the inserted path. With "/r/home/u/Library" put in, the next find
    // starts after its last letter, so even a folder whose own path held the searched text
    // couldn't keep the loop going for ever.
    for (size_t at = text.find(homeLibrary); at != std::string::npos;
         at = text.find(homeLibrary, at + library.size()))
        text.replace(at, homeLibrary.size(), library);
    const std::string logDir = AppConfigurationInfo::GetLogDir();
    TavioErrorPtr error;
    const std::string copy = logDir + "/" + LastComponent(path);
    // The log folder comes first because the copy is written into it, under the file name of the
    // original. A later setup replaces the copy of an earlier one.
    if (!CreateDirectory(logDir, &error) || !qs_posix::WriteFileAtomic(copy, text)) {
        NSLogLine("Failed to write " + copy + " below the root folder.");
        return false;
    }
    return ConfigureFrom(copy, "MacTavio");
}

void LogHelper::initializeAgentLoggerIOS()
{
    const std::string path = AppConfigurationInfo::GetLog4cxxConfigurationXMLPath();
    std::string text;
    // Unlike the Mac setup, this one has no way back to the file as shipped, since its placeholder
    // must be filled in. A failure ends the setup with a line on standard error and log4cxx not
    // configured.
    if (qs_posix::ReadFileBounded(path, qs_settings::GetNumber("VPNFileCap", 4194304), text) !=
        qs_posix::ReadStatus::Ok) {
        NSLogLine("Failed to locate " + path + ".xml file in resources bundle.");
        return;
    }
    const std::string logDir = AppConfigurationInfo::GetLogDir();
    TavioErrorPtr error;
    if (!CreateDirectory(logDir, &error)) {
        NSLogLine("Failed to create Logs Directory at Path " + logDir + ". Error-" +
                  (error ? error->Text(kTavioLocalizedDescriptionKey) : std::string()));
        return;
    }
    // The placeholder is replaced by the log folder itself, not by the Library folder that its
    // text mentions.
    const std::string placeholder = kLibraryPlaceholder;
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + logDir.size()))
        text.replace(at, placeholder.size(), logDir);
    const std::string copy = logDir + "/" + LastComponent(path);
    if (!qs_posix::WriteFileAtomic(copy, text)) {
        NSLogLine("Failed to write " + copy + ". Error-" + std::strerror(errno));
        return;
    }
    ConfigureFrom(copy, "iOS");
}

void LogHelper::WriteLogMessage(int level, const char* text)
{
    // A greater number means more detail: at log level 4 a message of level 5 is dropped. Levels
    // other than 1, 2 and 4 that pass go out as Debug.
    if (!text || level > get_log_level())
        return;
    const LogLevel target = level == 1   ? LogLevel::Fatal
                            : level == 2 ? LogLevel::Error
                            : level == 4 ? LogLevel::Info
                                         : LogLevel::Debug;
    VELMAR_COMMON::Logger& logger = ApplicationManagerLogger();
    if (logger.IsEnabled(target))
        logger.Write(target, Logging::Widen(text), __FILE__, __func__, __LINE__);
}

std::string LogHelper::prepareForLogCollection(const LogCollectionSeams& given)
{
    const LogCollectionSeams seams = Resolved(given);
    const std::string base = AppConfigurationInfo::GetLogTarFilePath();
    // An old base folder is removed whole and made anew. Ownership is tested before the removal,
    // so a link or another user's folder is refused with nothing deleted.
    if (Exists(base)) {
        if (!IsOwnFolder(base))
            RefuseBase(base);
        TavioErrorPtr error;
        if (!RemoveDirectory(base, &error)) {
            const std::string errorText = error ? error->Text(kTavioLocalizedDescriptionKey) : std::string();
            TAVIO_LOG(kTavioLogWarning, "Failed to remove temporary tar directory. Error - %s",
                      errorText.c_str());
            const std::string reason = LocalizedText("Failed to delete existing temporary tar file");
            // The suggestion names the folder to delete by hand; snprintf cuts it after 4095
            // characters.
            char suggestion[4096];
            std::snprintf(suggestion, sizeof suggestion,
                          LocalizedText("Manually delete directory  %s").c_str(), base.c_str());
            Throw("Failed to delete existing temporary tar file",
                  InfoWith({{kTavioLocalizedDescriptionKey, LocalizedText("Log connection failed")},
                            {kTavioLocalizedFailureReasonKey, reason},
                            {kTavioLocalizedRecoverySuggestionKey, suggestion}})
                      .get());
        }
    }
    // A failure to make the parent isn't reported here: mkdir in MakeOwnFolder then fails as well
    // and leads to the exception below.
    const std::string parent = ParentFolder(base);
    if (!FileExists(parent))
        CreateDirectory(parent, nullptr);
    if (!MakeOwnFolder(base)) {
        if (Exists(base) && !IsOwnFolder(base))
            RefuseBase(base);
        Throw("Failed to create temporary logs directory",
              InfoWith({{kTavioLocalizedDescriptionKey,
                         LocalizedText("Failed to create temporary logs directory")}})
                  .get());
    }
    const std::string product = AppConfigurationInfo::GetProductName();
    // Product "My App" and user "u1" give "My_App_u1_" followed by the time text. Spaces are
    // replaced in all three parts, and zipDirectory later names the archive after this folder.
    std::string name = product + "_" + seams.userName() + "_" + LogNameFormatString(seams.now());
    for (char& c : name)
        if (c == ' ')
            c = '_';
    const std::string folder = base + "/" + name;
    // EEXIST counts as a failure here, unlike for the base: the steps must start in a folder that
    // holds nothing yet.
    if (mkdir(folder.c_str(), 0700) != 0)
        Throw("Failed to create temporary logs directory",
              InfoWith({{kTavioLocalizedDescriptionKey,
                         LocalizedText("Failed to create temporary logs directory")}})
                  .get());
    return folder;
}

void LogHelper::copyUILogs(const std::string& folder)
{
    CopyMatching(folder, "Logs", AppConfigurationInfo::GetLogDir(), "TavioUI_", "log",
                 "Failed to create temporary UI logs directory",
                 "Failed to copy UI logs to temporary tar directory");
}

void LogHelper::copyPluginLogs(const std::string& folder)
{
    CopyMatching(folder, "Logs", AppConfigurationInfo::GetLogDir(), "TavioPlugin_", "log",
                 "Failed to create temporary Plugin logs directory",
                 "Failed to copy Plugin logs to temporary tar directory");
}

void LogHelper::copyVPNConfiguration(const std::string& folder, const LogCollectionSeams& given)
{
    const char* const failure = "Failed to copy Tavio profile to temporary tar directory";
    const std::string path = Resolved(given).profilePath();
    const auto store = ReadDictionaryFile(path, "profile store");
    if (!store)
        Throw(failure, nullptr);
    // The cleaned copy of a dictionary is a dictionary again, so the cast back holds. The store
    // file itself isn't copied; the profiles go into the bundle only in the form written here.
    const auto cleaned = WithoutSecrets(store.get(), 0);
    if (!WriteDictionaryFile(folder + "/" + LastComponent(path), static_cast<CFDictionaryRef>(cleaned.get()),
                             "profile store copy"))
        Throw(failure, nullptr);
}

void LogHelper::copyVPNServiceLogs(const std::string& folder)
{
    CopyMatching(folder, "VPNServiceLogs", AppConfigurationInfo::GetSystemLogDir(), "VPNService_", "log",
                 "Failed to create temporary vpn service logs directory",
                 "Failed to copy VPN service logs to temporary tar directory");
}

void LogHelper::copyVPNServiceCrashReports(const std::string& folder)
{
    CopyMatching(folder, "VPNServiceCrashReports", AppConfigurationInfo::GetSystemDiagnosticReportsDir(),
                 AppConfigurationInfo::GetVPNServiceName(), kCrashExtension,
                 "Failed to create temporary vpn service crash report directory",
                 "Failed to copy vpn service crash files to temporary tar directory");
}

void LogHelper::copyUICrashReports(const std::string& folder)
{
    CopyMatching(folder, "UICrashReports", AppConfigurationInfo::GetCurrentUserDiagnosticReportsDir(),
                 AppConfigurationInfo::GetProductName(), kCrashExtension,
                 "Failed to create temporary crash report directory",
                 "Failed to copy UI crash files to temporary tar directory");
}

void LogHelper::copyVPNAgentCrashFiles(const std::string& folder)
{
    const char* const folderFailure = "Failed to create temporary crash report directory";
    const char* const copyFailure = "Failed to copy agent crash files to temporary tar directory";
    // The system's report folder comes first. If its copy fails, the exception leaves the method
    // before the user's own report folder is reached.
    CopyMatching(folder, "AgentCrashReports", AppConfigurationInfo::GetSystemDiagnosticReportsDir(),
                 VPNAgentName(), kCrashExtension, folderFailure, copyFailure);
    CopyMatching(folder, "AgentCrashReports", AppConfigurationInfo::GetCurrentUserDiagnosticReportsDir(),
                 VPNAgentName(), kCrashExtension, folderFailure, copyFailure);
}

void LogHelper::copyNetworkInfoFiles(const std::string& folder)
{
    CopyMatching(folder, "SystemConfiguration", AppConfigurationInfo::GetSystemConfigurationDir(), "",
                 "plist", "Failed to create temporary system configuration directory",
                 "Failed to copy system configuration files to temporary tar directory");
}

void LogHelper::copyInstallLogFile(const std::string& folder)
{
    CopyOne(qs_settings::RootedPath("/var/log/install.log"), folder,
            "Failed to copy install.log file to temporary tar directory");
}

void LogHelper::copySystemLogFiles(const std::string& folder)
{
    CopyOne(qs_settings::RootedPath("/var/log/system.log"), folder,
            "Failed to copy system.log file to temporary tar directory");
}

std::optional<std::string> LogHelper::zipDirectory(const std::string& folder, const LogCollectionSeams& given)
{
    const LogCollectionSeams seams = Resolved(given);
    // A missing folder gives an empty result, while a failed tar run throws; collectLogs deals
    // with both.
    if (!IsDirectory(folder)) {
        TAVIO_LOG(kTavioLogWarning, "Failed to create log zip file at - %s. Error - Directory doesn't exist",
                  folder.c_str());
        return std::nullopt;
    }
    const std::string parent = ParentFolder(folder);
    const std::string name = LastComponent(folder);
    std::string target = seams.documentsFolder() + "/" + AppConfigurationInfo::GetProductName();
    if (FileExists(target)) {
        // Earlier archives go first, so that they don't pile up beside the new one. A failure is
        // only logged, since tar can still write its file next to the old ones.
        if (!RemoveFilesMatchingExtension(target, "tar")) {
            std::string errorText;
            // The listing is taken in a statement of its own so that errorText is filled before
            // the log line reads it; the order in which arguments of one call are evaluated isn't
            // fixed.
            const std::string listing = ListingOf(target, errorText);
            TAVIO_LOG(kTavioLogWarning, "Failed to remove existing tar files from document directory - %s",
                      target.c_str());
            TAVIO_LOG(kTavioLogTrace, "Contents of document directory - %s. Error if any - %s",
                      listing.c_str(), errorText.c_str());
        }
    } else {
        TavioErrorPtr error;
        if (!CreateDirectory(target, &error)) {
            TAVIO_LOG(kTavioLogWarning,
                      "Failed to create product document directory at path - %s. Error - %s", target.c_str(),
                      error ? error->Text(kTavioLocalizedDescriptionKey).c_str() : "");
            // Without a product folder the archive lands beside the collection folder. For a
            // folder from prepareForLogCollection that is inside the base folder, which the next
            // collection removes, so the archive has to be fetched before then.
            target = parent;
        }
    }
    const std::string archive = target + "/" + name + ".tar";
    TAVIO_LOG(kTavioLogWarning, "Creating tar file at path - %s", archive.c_str());

    // The paths reach tar as positional parameters, never as shell text.
    const std::string command =
        "/bin/sh -c " +
        ExecuteCommandHelper::QuoteShellWord("cd -- \"$1\" && exec tar -cjvf \"$2\" -- \"$3\"") + " tar " +
        ExecuteCommandHelper::QuoteShellWord(parent) + " " + ExecuteCommandHelper::QuoteShellWord(archive) +
        " " + ExecuteCommandHelper::QuoteShellWord(name) + " 2>&1";
    // In the command, the word "tar" after the script becomes $0, so parent, archive and name are
    // $1, $2 and $3. The cd makes the names in the archive relative, "--" keeps a leading '-' from
    // being read as an option, exec makes tar's exit status the shell's, and 2>&1 puts tar's
    // messages into the logged output. The j option compresses with bzip2 although the name ends
    // in ".tar".
    TAVIO_LOG(kTavioLogEvent, "Executing tar command - %s", command.c_str());
    const VELMAR_COMMON::CommandResult result =
        seams.commandRunner->Run(command, std::chrono::milliseconds(0), true);
    TAVIO_LOG(kTavioLogEvent, "Tar command output - %s", result.output.c_str());
    // A run that succeeded without leaving the file counts as failed too. The texts below are
    // tried in this order because an exit status means something only for a run that started and
    // ended by itself.
    if (result.Succeeded() && FileExists(archive))
        return archive;
    const std::string errorText = !result.started ? std::string("tar could not be started")
                                  : result.timedOut
                                      ? std::string("tar timed out")
                                      : "tar exited with status " + std::to_string(result.exitStatus);
    TAVIO_LOG(kTavioLogEvent, "Tar command failed. Error - %s", errorText.c_str());
    Throw("Failed to create log bundle", InfoWith({{kTavioLocalizedDescriptionKey, errorText}}).get());
}

void LogHelper::performLogCleanup(const std::string&)
{
    // The archive already exists when collectLogs calls this, so a failed cleanup is logged and
    // doesn't change the result. The collection folder stays where it is; the next
    // prepareForLogCollection removes it with the base folder.
    try {
        const std::string user = AppConfigurationInfo::GetCurrentUserDiagnosticReportsDir();
        if (FileExists(user)) {
            RemoveCrashReports(user, AppConfigurationInfo::GetProductName(),
                               "Failed to remove user crash report files from directory - %s");
            RemoveCrashReports(user, VPNAgentName(),
                               "Failed to remove system crash report files from directory - %s");
        }
        const std::string system = AppConfigurationInfo::GetSystemDiagnosticReportsDir();
        if (FileExists(system))
            RemoveCrashReports(system, VPNAgentName(),
                               "Failed to remove system crash report files from directory - %s");
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogWarning, "Exception caught - %s", e.what());
    }
}

std::optional<std::string> LogHelper::collectLogs(TavioErrorPtr* error, const LogCollectionSeams& given)
{
    const LogCollectionSeams seams = Resolved(given);
    // Cleared first, so that an old error isn't taken for a new one. The result can be empty with
    // the error still null, when zipDirectory finds no folder, so callers have to test the result
    // itself.
    if (error)
        *error = nullptr;
    TAVIO_LOG(kTavioLogEvent, "========== | Log Collection | ==========");
    TAVIO_LOG(kTavioLogEvent, "Agent version - %s", AppConfigurationInfo::GetAppVersion().c_str());
    TAVIO_LOG(kTavioLogEvent, "Network Info - %s", seams.networkInfo().c_str());
    TAVIO_LOG(kTavioLogEvent, "User Defaults - %s", UserDefaultsDescription().c_str());

    std::string folder;
    // Only a refused base folder becomes an error result here. Other exceptions of the
    // preparation, such as the one for a base that can't be removed, pass on to the caller.
    try {
        folder = prepareForLogCollection(seams);
    } catch (const RefusedBaseFolder& e) {
        if (error)
            *error = MakeTavioError(kTavioLogsErrorDomain, kTavioLogCollectionFailedCode, e.userInfo());
        return std::nullopt;
    }
    TAVIO_LOG(kTavioLogEvent, "Temporary tar directory - %s", folder.c_str());

    struct Step {
        std::function<void()> run;
        // A format string with exactly one %s, for the text of the exception.
        const char* failure;
    };
    // The threads hold references into this vector, and the lambdas refer to folder and seams, so
    // it must neither grow nor go away before the joins below. No two of these steps write to the
    // same subfolder, which lets them run at once; a new step has to keep to that.
    const std::vector<Step> steps = {
        {[&] { copyPluginLogs(folder); }, "Exception caught while copying plugin logs. Exception - %s"},
        {[&] { copyVPNConfiguration(folder, seams); },
         "Exception caught while copying vpn configuration. Exception - %s"},
        {[&] { copyVPNServiceLogs(folder); },
         "Exception caught while copying vpn service logs. Exception - %s"},
        {[&] { copyVPNServiceCrashReports(folder); },
         "Exception caught while copying vpn service crash reports. Exception - %s"},
        {[&] { copyUICrashReports(folder); },
         "Exception caught while copying ui crash report files. Exception - %s"},
        {[&] { copyVPNAgentCrashFiles(folder); },
         "Exception caught while copying vpn agent crash report files. Exception - %s"},
        {[&] { copyNetworkInfoFiles(folder); },
         "Exception caught while copying network files. Exception - %s"},
        {[&] { copyInstallLogFile(folder); }, "Exception caught while copying install logs. Exception - %s"},
        {[&] { copySystemLogFiles(folder); }, "Exception caught while copying system logs. Exception - %s"},
    };
    // An exception that leaves a thread's function ends the process through std::terminate, so
    // nothing may get out of a step, whatever its type.
    const auto runStep = [](const Step& step) {
        try {
            step.run();
        } catch (const std::exception& e) {
            TAVIO_LOG(kTavioLogWarning, step.failure, e.what());
        } catch (...) {
            TAVIO_LOG(kTavioLogWarning, step.failure, "unknown exception");
        }
    };
    std::vector<std::thread> workers;
    for (const Step& step : steps) {
        try {
            workers.emplace_back(runStep, std::cref(step));
        } catch (const std::system_error&) {
            runStep(step); // no thread to spare: the step runs here
        }
    }
    // Destroying a thread that is still joinable also ends the process, and packing before the
    // joins could miss files that are still being copied.
    for (std::thread& worker : workers)
        worker.join();
    // Runs after the joins because it writes to the same "Logs" subfolder as the plugin step, and
    // because the other steps have logged their failures by then.
    runStep({[&] { copyUILogs(folder); }, "Exception caught while copying UI logs. Exception - %s"});

    std::optional<std::string> archive;
    try {
        archive = zipDirectory(folder, seams);
    } catch (const TavioException& e) {
        TAVIO_LOG(kTavioLogWarning, "Exception caught while creating tar file. Exception - %s", e.what());
        // The userInfo, with the description of the failed tar run, is handed to the caller; the
        // handler below can give only the domain and the code.
        if (error)
            *error = MakeTavioError(kTavioLogsErrorDomain, kTavioLogCollectionFailedCode, e.userInfo());
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogWarning, "Exception caught while creating tar file. Exception - %s", e.what());
        if (error)
            *error = MakeTavioError(kTavioLogsErrorDomain, kTavioLogCollectionFailedCode);
    }
    // Crash reports are deleted only when the archive is really there; after a failed run they
    // stay for the next attempt.
    if (archive && FileExists(*archive))
        performLogCleanup(folder);
    return archive;
}

} // namespace Tavio
