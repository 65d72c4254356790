#include "common/SystemUtils/SystemUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "common/Logging/Log.h"
#include "common/SystemUtils/ChildCopy.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SignatureVerdictCache.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/PeerClaim/PeerClaim.h"
#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/ProcessInfo.h"

namespace VELMAR_COMMON {

namespace {

Logger s_log("Common.SystemUtils");

const char kLoopback[] = "127.0.0.1";

std::mutex& ConnectionMutex()
{
    static std::mutex* mutex = new std::mutex(); // outlives every connection thread
    return *mutex;
}

std::map<int, unsigned long>& ConnectionMap()
{
    static auto* map = new std::map<int, unsigned long>();
    return *map;
}

// Verdicts on the executables of loopback peers: an agent that reconnects
// runs the same file, which need not be hashed and verified every time.
CSignatureVerdictCache& PeerVerdicts()
{
    static auto* cache = new CSignatureVerdictCache(); // outlives every connection thread
    return *cache;
}

std::string ErrorCodeText(const std::error_code& ec)
{
    return std::string(ec.category().name()) + ":" + std::to_string(ec.value()) + " Error Message - " +
           ec.message();
}

std::string NotFoundLine(const std::string& path, const std::error_code& ec)
{
    return "File does not exists at path - " + path + ". Error code - " + ErrorCodeText(ec) + "\n";
}

// A regular file opened without following a link at its last component.
bool OpenRegularFile(const std::string& path, qs_posix::UniqueFd& fd, struct stat& st, std::string& errorText)
{
    fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        errorText = "Cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errorText = path + " is not a regular file";
        return false;
    }
    return true;
}

} // namespace

// ---- Loopback peer check ----

bool SystemUtils::ValidateTCPClient(std::string peerAddress, unsigned int peerPort, std::string localAddress,
                                    unsigned int localPort, unsigned long& processId)
{
    return ValidateTCPClientMac(std::move(peerAddress), peerPort, std::move(localAddress), localPort,
                                processId);
}

namespace {

// Whose files may hold the code of a checked peer, as this process judges it.
const qs_platform::CodeOwners& PeerCodeOwners()
{
    static const auto* owners = new qs_platform::CodeOwners(qs_platform::CodeOwners::OfThisProcess());
    return *owners;
}

// The last steps of a peer check, on a pinned process: its executable's path
// and the maker's signature on the image it runs, which must still be the
// program it ran at stamp. The texts of the lines are made only for lines
// that are written.
template <typename Local, typename Remote, typename State>
bool CheckPeerImage(const qs_platform::PeerProcess& process, const qs_platform::ExecStamp& stamp,
                    const Local& local, const Remote& remote, const State& stateText)
{
    const long pid = process.Pid();
    std::string path;
    {
        char buffer[4096];
        const ssize_t n = ::readlinkat(process.ProcFolder(), "exe", buffer, sizeof buffer - 1);
        if (n < 0 || !process.Alive()) {
            const int error = n < 0 ? errno : ESRCH;
            QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Failed to get path for Process ID - "
                                    << pid << L". Error - " << Logging::Widen(std::strerror(error)));
            return false;
        }
        path.assign(buffer, static_cast<size_t>(n));
    }
    QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Process Id - "
                           << pid << L" Local port- " << local() << L" Remote port - " << remote()
                           << L" State - " << stateText() << L" Path - " << Logging::Widen(path));
    if (path.empty()) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Process path is empty.");
        return false;
    }
    // The image the process runs, not whatever the path names by now; its
    // signature lies beside the path just read, so the image is not opened
    // again to find it.
    const std::string image = qs_platform::ProcessImagePath(pid);
    // The application identity, and the build's test programs' where a test
    // says so.
    std::list<std::wstring> signers;
    std::string signerKey;
    for (const std::string& identity : qs_platform::CodeSigningPeerIdentities()) {
        signers.push_back(Logging::Widen(identity));
        signerKey += identity + "\n";
    }
    bool cached = false;
    const bool signedByMaker = PeerVerdicts().VerdictWithSignatureAt(
        image, qs_platform::CodeSignaturePathOfRealPath(path), signerKey,
        [&] { return CSignatureVerifier::VerifyBinarySignatures({Logging::Widen(image)}, signers); },
        std::chrono::steady_clock::now(), &cached);
    if (cached)
        QS_LOG_DEBUG(s_log, L"ValidateTCPClientMac: Signature verdict of an unchanged executable reused for "
                                << Logging::Widen(path));
    // The image checked was the pinned process's, and still its program.
    qs_platform::ExecStamp now;
    if (signedByMaker && (!process.Alive() || !process.Stamp(&now) || now != stamp)) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Process ID - "
                                << pid << L", which claimed Local port- " << local()
                                << L", ran another program during its check");
        return false;
    }
    if (!signedByMaker) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Binary signature verification failed for "
                                << Logging::Widen(path));
        return false;
    }
    QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Binary signature verification succeeded for "
                           << Logging::Widen(path));
    return true;
}

} // namespace

bool SystemUtils::ValidateTCPClientMac(std::string peerAddress, unsigned int peerPort,
                                       std::string localAddress, unsigned int localPort,
                                       unsigned long& processId)
{
    QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Client IP - " << Logging::Widen(peerAddress) << L", Port - "
                                                             << peerPort);
    if (peerAddress != kLoopback || peerPort < 1 || peerPort > 65535 || localPort < 1 || localPort > 65535) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Not a loopback connection - "
                                << Logging::Widen(peerAddress) << L":" << peerPort << L" to "
                                << Logging::Widen(localAddress) << L":" << localPort);
        return false;
    }
    // The texts of the log lines are made only for lines that are written.
    const auto local = [&] { return Logging::Widen(peerAddress + "." + std::to_string(peerPort)); };
    const auto remote = [&] { return Logging::Widen(localAddress + "." + std::to_string(localPort)); };

    // The client end as the kernel has it: the socket (its inode) and the
    // user that made it.
    const qs_platform::TcpSocketFound found = qs_platform::FindTcpSocket(
        peerAddress, static_cast<uint16_t>(peerPort), localAddress, static_cast<uint16_t>(localPort));
    if (found.kernelError != 0 && found.source == qs_platform::TcpTableSource::File) {
        static std::once_flag logged;
        std::call_once(logged, [&] {
            QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Socket diagnostics unavailable ("
                                   << Logging::Widen(std::strerror(found.kernelError))
                                   << L"); reading the TCP connection table.");
        });
    }
    if (found.status == qs_platform::TcpSocketLookup::Unreadable) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Failed to read the TCP connection table.");
        return false;
    }
    if (found.status != qs_platform::TcpSocketLookup::Found) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: No connection found for Local port- "
                                << local() << L" Remote port - " << remote());
        return false;
    }
    const qs_platform::TcpSocketEntry* end = &found.entry;
    const auto stateText = [&] { return Logging::Widen(qs_platform::TcpStateName(end->state)); };
    // The process that claimed the socket before it connected.
    qs_platform::PeerClaim claim = qs_platform::TakePeerClaim(static_cast<uint16_t>(localPort),
                                                              static_cast<uint16_t>(peerPort), end->inode);
    if (!claim.process) {
        if (!claim.refused.empty())
            QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Claim of Local port- "
                                    << local() << L" Remote port - " << remote() << L" was refused - "
                                    << Logging::Widen(claim.refused));
        else
            QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Invalid Process Id - 0 for Local port- "
                                    << local() << L" Remote port - " << remote() << L" State - "
                                    << stateText());
        return false;
    }
    const qs_platform::PeerProcess& process = *claim.process;
    if (end->uid < 0 || static_cast<uid_t>(end->uid) != claim.uid) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Local port- "
                                << local() << L" Remote port - " << remote() << L" was made by uid "
                                << end->uid << L" but claimed by Process ID - " << process.Pid()
                                << L" of uid " << claim.uid);
        return false;
    }
    qs_platform::ExecStamp now;
    if (!process.Alive() || !process.Stamp(&now) || now != claim.stamp) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Process ID - "
                                << process.Pid() << L", which claimed Local port- " << local()
                                << L", has ended or runs another program since");
        return false;
    }
    const std::string why = qs_platform::WhyNotProtected(process, PeerCodeOwners());
    if (!why.empty()) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Process ID - "
                                << process.Pid() << L", which claimed Local port- " << local()
                                << L", is not protected: " << Logging::Widen(why));
        return false;
    }
    if (!CheckPeerImage(process, claim.stamp, local, remote, stateText))
        return false;
    processId = static_cast<unsigned long>(process.Pid());
    return true;
}

bool SystemUtils::ValidateTCPServer(std::string serverAddress, unsigned int serverPort,
                                    std::string localAddress, unsigned int localPort,
                                    unsigned long& processId)
{
    QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Client IP - " << Logging::Widen(serverAddress) << L", Port - "
                                                             << serverPort);
    const auto local = [&] { return Logging::Widen(serverAddress + "." + std::to_string(serverPort)); };
    const auto remote = [&] { return Logging::Widen(localAddress + "." + std::to_string(localPort)); };
    const auto stateText = [] { return std::wstring(L"ESTABLISHED"); };
    if (serverAddress != kLoopback || localAddress != kLoopback || localPort < 1 || localPort > 65535) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: Not a loopback connection - "
                                << Logging::Widen(localAddress) << L":" << localPort << L" to "
                                << Logging::Widen(serverAddress) << L":" << serverPort);
        return false;
    }
    qs_platform::ExecStamp stamp;
    const std::shared_ptr<const qs_platform::PeerProcess> server =
        qs_platform::ClaimingServer(static_cast<uint16_t>(localPort), &stamp);
    if (!server) {
        QS_LOG_ERROR(s_log, L"ValidateTCPClientMac: No server confirmed the claim of Local port- "
                                << remote() << L" Remote port - " << local());
        return false;
    }
    if (server->Uid() == 0 && ::geteuid() != 0) {
        QS_LOG_INFO(s_log, L"ValidateTCPClientMac: Local port- "
                               << local() << L" Remote port - " << remote()
                               << L" is held by a process of root's that this user cannot inspect; "
                                  L"taken as the system's.");
        processId = 0;
        return true;
    }
    if (!CheckPeerImage(*server, stamp, local, remote, stateText))
        return false;
    processId = static_cast<unsigned long>(server->Pid());
    return true;
}

// ---- Connection table ----

void SystemUtils::AddConnectionIdInMap(int connectionId, unsigned long processId)
{
    if (connectionId <= 0 || processId == 0)
        return;
    std::lock_guard<std::mutex> lock(ConnectionMutex());
    ConnectionMap()[connectionId] = processId;
}

int SystemUtils::GetConnectionIdFromMap(unsigned long processId)
{
    if (processId == 0)
        return 0;
    std::lock_guard<std::mutex> lock(ConnectionMutex());
    for (const auto& entry : ConnectionMap())
        if (entry.second == processId)
            return entry.first;
    return 0;
}

void SystemUtils::RemoveConnectionIdFromMap(int connectionId)
{
    if (connectionId <= 0)
        return;
    std::lock_guard<std::mutex> lock(ConnectionMutex());
    ConnectionMap().erase(connectionId);
}

// ---- File check ----

bool SystemUtils::ValidateFileAtPath(std::string path, std::string sha256List, std::string signerNames,
                                     std::string& fileName, std::string& logText, std::error_code& errorCode)
{
    std::ostringstream lines;
    bool result = true;
    try {
        fileName = std::filesystem::path(path).filename().string();
        const std::filesystem::file_status status = std::filesystem::status(path, errorCode);
        const bool found = status.type() != std::filesystem::file_type::none &&
                           status.type() != std::filesystem::file_type::not_found;
        if (!found) {
            lines << NotFoundLine(path, errorCode);
            if (errorCode == std::errc::permission_denied)
                lines << "Permission denied\n";
            logText = lines.str();
            return false;
        }
        lines << "File found at path - " << path << " File Name - " << fileName << " Error code - "
              << ErrorCodeText(errorCode) << "\n";

        bool checked = false;
        if (!sha256List.empty()) {
            checked = true;
            std::list<std::string> pieces;
            StringUtils::split(&pieces, StringUtils::toLower(sha256List), ',', true);
            const std::set<std::string> digests(pieces.begin(), pieces.end());
            std::string digest;
            if (!Crypto::CalculateSHA256Sum(path, digest)) {
                lines << "Failed to calculate SHA256 sum.\n";
                result = false;
            } else {
                digest = StringUtils::toLower(digest);
                lines << "Searching calculated SHA256 sum - " << digest << " in configured SHA256 sum list - "
                      << StringUtils::convertSetToString(digests, true) << "\n";
                if (digests.count(digest)) {
                    lines << "Found calculated SHA256 sum in list.\n";
                } else {
                    lines << "Calculated SHA256 sum not found in list.\n";
                    result = false;
                }
            }
        }
        if (!signerNames.empty()) {
            std::list<std::wstring> signers;
            StringUtils::wsplit(&signers, StringUtils::convertStringToWideString(signerNames), '|', true);
            if (signers.empty()) {
                lines << "Signer names list is empty.\n";
            } else {
                checked = true;
                const std::wstring widePath = StringUtils::convertStringToWideString(path);
                if (CSignatureVerifier::VerifyBinarySignatures({widePath}, signers)) {
                    lines << "Signature verification of " << path << " file is successful.\n";
                } else {
                    lines << "Signature verification failed for " << path << " file.\n";
                    result = false;
                }
            }
        }
        // Existence alone proves nothing about a file that is about to be run.
        if (!checked) {
            lines << "Neither SHA256 sums nor signer names are configured.\n";
            result = false;
        }
    } catch (const std::filesystem::filesystem_error& e) {
        lines << NotFoundLine(path, e.code()) << "Exception - " << e.what() << "\n";
        result = false;
    } catch (const std::exception& e) {
        lines << "Exception - " << e.what() << "\n";
        result = false;
    }
    logText = lines.str();
    return result;
}

bool SystemUtils::CopyFileForValidation(const std::string& path, const std::string& privateFolder,
                                        std::string& copyPath, std::string& errorText, bool runnableByOthers)
{
    struct stat folder {};
    if (::lstat(privateFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errorText = privateFolder + " is not a private folder of this process's user";
        return false;
    }
    qs_posix::UniqueFd source;
    struct stat st {};
    if (!OpenRegularFile(path, source, st, errorText))
        return false;
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") {
        errorText = path + " names no file";
        return false;
    }
    std::string templ = privateFolder + "/copy.XXXXXX";
    if (::mkdtemp(&templ[0]) == nullptr) {
        errorText = "Cannot create a folder in " + privateFolder + ": " + std::strerror(errno);
        return false;
    }
    const std::string dest = templ + "/" + name;
    bool ok = CopyOpenFileInChild(source.Get(), dest, runnableByOthers ? 0755 : 0700, errorText);
    // The signature lives beside the file the descriptor names.
    char resolved[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(source.Get());
    const ssize_t len = ::readlink(self.c_str(), resolved, sizeof resolved - 1);
    const std::string signature =
        len > 0 ? std::string(resolved, static_cast<size_t>(len)) + ".sig" : path + ".sig";
    if (ok && ::access(signature.c_str(), F_OK) == 0) {
        qs_posix::UniqueFd sig;
        struct stat sigSt {};
        ok = OpenRegularFile(signature, sig, sigSt, errorText) &&
             CopyOpenFileInChild(sig.Get(), dest + ".sig", 0600, errorText);
    }
    if (ok && runnableByOthers && ::chmod(templ.c_str(), 0711) != 0) {
        errorText = "Cannot set mode 0711 on " + templ + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove_all(templ, ec);
        return false;
    }
    copyPath = dest;
    return true;
}

} // namespace VELMAR_COMMON
