// SystemUtils: the static helper class of the system utilities. Each group of
// operations is implemented in its own SystemUtils<Group>.cpp.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <sys/types.h>
#include <system_error>

#include "common/SystemUtils/AgentConfTypes.h"

class Properties;

#include "platform/CoreFoundation/CFString.h"

namespace boost {
struct xtime;
namespace posix_time {
class time_duration;
}
} // namespace boost

namespace VELMAR_COMMON {

class SystemUtils {
public:
    SystemUtils() = delete;

    // ---- Time, names and versions (SystemUtilsTime.cpp) ----

    // Milliseconds and seconds from 1970 to the current local wall-clock time
    // (time-zone offset included, not UTC). The seconds pass through a signed
    // 32-bit value.
    static int64_t GetCurrentTimeInMs();
    static int64_t GetCurrentTimeInSeconds();
    // GetTimeAsScanTime of the current UTC calendar time.
    static std::string GetCurrentTimeAsScanTime();
    // Five bytes: the low 32 bits of t, big-endian, then one zero byte.
    static std::string GetTimeAsScanTime(long t);
    // Local time as "%Y-%m-%d %H:%M:%S"; empty when it cannot be determined.
    static std::string GetCurrentDateTimeAsString();
    // Deadline secs seconds from now (UTC) for the thread library's timed waits.
    static boost::xtime xsecs(int secs);
    // Sleeps for d in interruptible one-second steps, then the rest in whole
    // milliseconds; an interruption leaves by boost::thread_interrupted.
    static void SleepFor(boost::posix_time::time_duration d);
    // Throws boost::thread_interrupted when interruption is enabled for the
    // calling thread and has been requested.
    static void CheckIfThreadInterrupted();

    static std::string GetAgentShortName();
    static std::string GetAgentFullName();
    // "SentrelAgentService" once the headless agent service has called
    // SetAgentServiceMode(true), "SentrelAgent" otherwise.
    static std::string GetSentrelAgentType();
    static void SetAgentServiceMode(bool isAgentService);
    // Whether this process is the headless agent service.
    static bool IsAgentServiceMode();
    static const std::string V4_SDK_TYPE;

    // 0 when equal, -1 when a is older, 1 when a is newer. Both texts are read
    // as four numbers, each followed by one separator character; a number that
    // cannot be read (and every one after it) counts as 0.
    static int CompareVersions(const std::string& a, const std::string& b);

    // UTF-8 text of s. ok is false, with the empty text, when the conversion
    // fails (an empty or null s included).
    static std::string CFStringTostring(CFStringRef s, bool& ok);

    // True when path contains a "$".
    static bool PathNeedsExpansion(std::string path);
    // No expansion on this platform: returns false, out stays unchanged.
    static bool ExpandPath(std::string in, std::string& out);

    // ---- Cipher, Base64 and digests (SystemUtilsCrypto.cpp) ----

    // The data cipher (see Crypto.h): raw cipher bytes (raw) or lower-case hex
    // text. An empty input gives an empty result; so does a failure, so a text
    // that cannot be deciphered never comes back as if it were plain text.
    static std::string EncryptData(std::string plain, bool raw);
    static std::string DecryptData(std::string cipher, bool raw);
    static std::string EncryptDataMac(std::string plain, bool raw);
    static std::string DecryptDataMac(std::string cipher, bool raw);

    // MD5 of the bytes of data; SHA-256 of the content of the file at path.
    static bool GetMD5Sum(const std::string& data, std::string& digest);
    static bool GetSHA256Sum(const std::string& path, std::string& digest);

    // Standard alphabet, "=" padding, no line breaks. Decoding stops at the
    // first "=" or other character outside the alphabet.
    static std::string EncodeBase64(const void* data, uint32_t length);
    static std::string DecodeBase64(const std::string& text);
    static std::string DecodeBase64(const char* text, size_t size);

    // Overwrites a buffer that held a secret, just before it is released.
    static void SecureClearMemory(void* buffer, int32_t length);

    // ---- Commands and console user (SystemUtilsCommand.cpp) ----

    // Runs command through the shell (default time-out) and collects its
    // standard output; false only when the shell could not be started.
    static bool ExecuteCommand(std::string command, std::string& output);
    // The user at the console, "" when nobody (or only the login screen).
    static std::string GetCurrentConsoleUsername();
    // The owner of this process from "ps", "" when unknown.
    static std::string GetCurrentProcessUsername();
    static std::string GetCurrentProcessUsernameMac();
    // Both names, and whether they are equal ignoring case.
    static bool IsCurrentProcessUserActive(std::string& consoleUser, std::string& processUser);
    // See ExecuteCommandHelper::ExecuteCommandAsCurrentActiveUser.
    static bool ExecuteCommandAsCurrentActiveUser(std::wstring command, int timeOut, std::wstring& output,
                                                  std::string& user, std::string& errorText,
                                                  unsigned long& code);
    // Runs command as the console user and waits; exitStatus is its status
    // (128 + signal when a signal ended it, 255 when it could not start, -10
    // without a console user); true for status 0.
    static bool LaunchProcessAsCurrentActiveUser(std::string command, std::string& user, long& exitStatus);
    static bool LaunchProcessAsCurrentActiveUserMac(std::string command, std::string& user, long& exitStatus);

    // ---- Agent paths (SystemUtilsPaths.cpp) ----

    // The root folder from which every fixed absolute path is built, the
    // setting "RootFolder" ("/" by default); tests and demos point it at a
    // scratch folder. Child processes get it as QS_ROOT_FOLDER.
    static std::string GetRootFolder();
    // Set once at start (or by a test); an empty text restores "/".
    static void SetRootFolder(const std::string& root);
    // absolutePath inside the root folder ("/Library/X" with the root "/tmp/r"
    // is "/tmp/r/Library/X"); an empty path stays empty.
    static std::string GetRootedPath(const std::string& absolutePath);
    static std::wstring GetRootedPath(const std::wstring& absolutePath);
    // Creates path as a folder of mode 0700 owned by userName, or accepts an
    // existing one that is a real folder (no link) owned by that user and
    // then set to 0700. The parent must exist. False on any other finding.
    static bool CreatePrivateFolder(const std::string& path, const std::string& userName);
    // The user id of userName in the user database; false when there is none.
    static bool GetUserId(const std::string& userName, uid_t& uid);

    // ---- Agent configuration file (SystemUtilsAgentConf.cpp) ----

    static constexpr const char* AGENT_CONF_FILE_NAME = "agent.conf";
    static constexpr const char* AGENT_CONF_BACKUP_FILE_NAME = "agent-backup.conf";
    static constexpr const char* WEB_AGENT_PARAMS_CONF_FILE_NAME = "webagentparams.conf";
    static constexpr const char* AGENT_LIBRARY_VERSION_FILE_NAME = ".agent-library-version.prop";

    // The configuration folder, "/" and "agent.conf".
    static std::string GetAgentConfFileFullPath();
    // Each reader loads agent.conf afresh and compares values ignoring case.
    // A missing, unreadable or malformed file gives the failure result: 1 for
    // every reader but the certificate validation, which then gives 3
    // (Required) so that nothing weaker than verification is chosen by default.
    static ApplicationMode GetSentrelApplicationMode(); // "InstallVPNComponent"
    // Why agent.conf gives that failure result for the application mode, for
    // the line each program says once at its start: "is missing", "is a
    // folder", "cannot be read: <reason>", "is malformed (<where>)", "holds no
    // setting"; "" when the file gives a mode.
    static std::string GetAgentConfProblem();
    static ApplicationRunTypeMode GetSentrelAgentRunTypeMode();        // "RunSentrelAs"
    static ServerCertValidationAction GetServerCertValidationAction(); // "ServerCertificateValidation"
    static ServerCommunicationModeType GetServerCommunicationMode();   // "ServerCommunicationMode"
    static IPVersion GetIpVersion();                                   // "IPVersionSentrel"
    // "VPNDeviceNamesMacOS" lower-cased and split at ",".
    static std::list<std::string> GetVPNDeviceNamesList();
    static std::string GetSentrelAgentRunTypeModeAsString(ApplicationRunTypeMode mode);
    static std::string GetServerCertValidationActionAsString(ServerCertValidationAction action);
    static std::string GetServerCommunicationModeAsString(ServerCommunicationModeType mode);
    // True when key is present with a non-empty value.
    static bool CheckAgentConfData(const Properties& props, std::string key);
    // out = 1 when ".disableBounceAfterWakeup" exists in the configuration
    // folder, else 0; always true.
    static bool GetDisableBounceAfterWakeupValue(unsigned long& out);
    // "AGENT_LIBRARY_VERSION" of the configuration folder's version file; "".
    static std::string GetAgentLibraryVersion();
    static std::string GetAgentLibraryVersionMac();
    // Copies the version into the per-user log folder's version file.
    static bool SaveAgentLibraryVersionForCurrentUser();
    static bool SaveAgentLibraryVersionForCurrentUserMac();
    // The per-user copy; with remove the file is deleted after reading.
    static std::string GetAgentLibraryVersionForCurrentUser(bool remove);
    static std::string GetAgentLibraryVersionForCurrentUserMac(bool remove);
    static std::string GetWebAgentParamsConfFileFullPath();
    static int GetReloadSentrelPluginValue();
    static int ResetReloadSentrelPluginValue();

    // ---- Local peer and file validation (SystemUtilsValidation.cpp) ----

    // True when the process that made the peer's end of a loopback TCP
    // connection, and claimed it before it connected (platform/PeerClaim),
    // protects itself as our signed programs do and runs an executable signed
    // by the maker's application signing identity; processId is written only
    // then. The connection is named by its whole 4-tuple, never by a port
    // alone: the peer's end (peerAddress, which must be 127.0.0.1, and
    // peerPort) and this side's end (localAddress, localPort). The executable
    // checked is the image the process runs.
    static bool ValidateTCPClient(std::string peerAddress, unsigned int peerPort, std::string localAddress,
                                  unsigned int localPort, unsigned long& processId);
    static bool ValidateTCPClientMac(std::string peerAddress, unsigned int peerPort, std::string localAddress,
                                     unsigned int localPort, unsigned long& processId);
    // The client's side of the same check, before it sends anything: true when
    // the server that confirmed the claim of this connection's local end
    // (localAddress:localPort to serverAddress:serverPort) runs an executable
    // signed by the maker; a server of root's that this user may not inspect
    // is taken as the system's (processId 0).
    static bool ValidateTCPServer(std::string serverAddress, unsigned int serverPort,
                                  std::string localAddress, unsigned int localPort, unsigned long& processId);

    // The table of open agent connections (connection id > 0 to process id
    // != 0) for one connection per process; safe from any thread.
    static void AddConnectionIdInMap(int connectionId, unsigned long processId);
    // The smallest connection id of the process, 0 when none (and for 0).
    static int GetConnectionIdFromMap(unsigned long processId);
    static void RemoveConnectionIdFromMap(int connectionId);

    // True when the file exists and passes the checks asked for: its SHA-256
    // is one of sha256List (hex digests separated by ",", any case, blanks
    // ignored) and its code signature is made by one of signerNames (names
    // separated by "|"). A file for which neither check is asked does not
    // pass. fileName gets the last component of path, logText the findings
    // line by line, errorCode the error of the status query.
    // A file that a less privileged process can change is copied with
    // CopyFileForValidation first, and the copy is checked and then used.
    static bool ValidateFileAtPath(std::string path, std::string sha256List, std::string signerNames,
                                   std::string& fileName, std::string& logText, std::error_code& errorCode);
    // Copies the regular file at path (a link is refused), and its signature
    // file when there is one, into a new folder of mode 0700 inside
    // privateFolder, which must be a real folder of this process's user that
    // nobody else may write to. copyPath gets the copy's path (same file name);
    // the caller removes its folder after use. False with errorText otherwise.
    // With runnableByOthers the copy gets mode 0755 and, once complete, its
    // folder 0711: other users may run it by its path but not list or change it.
    // The copy is written by a child process (CopyOpenFileInChild): no
    // descriptor of this process is ever open for writing on it, so it can be
    // run at once whatever other threads fork meanwhile.
    static bool CopyFileForValidation(const std::string& path, const std::string& privateFolder,
                                      std::string& copyPath, std::string& errorText,
                                      bool runnableByOthers = false);
};

} // namespace VELMAR_COMMON
