#include "testsupport/OtherUser.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "testsupport/ScratchDir.h"

namespace fs = std::filesystem;

namespace qs_test {

std::vector<std::string> AsNobody(const std::vector<std::string>& command)
{
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

int RunAsNobody(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(255);
        int result = 255;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

std::vector<int> ConnectionsOfNobody(const sockaddr* address, socklen_t length, int count)
{
    // One message carries them all (the kernel takes up to 253).
    constexpr int kMax = 128;
    int pair[2];
    if (count < 1 || count > kMax || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMax)] = {};
    char byte = 0;
    iovec iov{&byte, 1};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<size_t>(count));
    const int made = RunAsNobody([&] {
        int fds[kMax];
        for (int i = 0; i < count; ++i) {
            fds[i] = ::socket(address->sa_family, SOCK_STREAM, 0);
            if (fds[i] < 0 || ::connect(fds[i], address, length) != 0)
                return 1;
        }
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * static_cast<size_t>(count));
        return ::sendmsg(pair[1], &message, 0) == 1 ? 0 : 1;
    });
    ::close(pair[1]);
    std::vector<int> fds;
    if (made == 0 && ::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) == 1) {
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int) * static_cast<size_t>(count))) {
            fds.resize(static_cast<size_t>(count));
            std::memcpy(fds.data(), CMSG_DATA(header), sizeof(int) * static_cast<size_t>(count));
        }
    }
    ::close(pair[0]);
    return fds;
}

std::string ClosedFolderAbove(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(path, ec);
    fs::path part = "/";
    for (const fs::path& name : full.relative_path()) {
        part /= name;
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            break;
        if ((st.st_mode & S_IXOTH) == 0)
            return part.string();
    }
    return "";
}

StagedForOtherUsers::StagedForOtherUsers(const ScratchDir& dir) : m_root(dir / "staged")
{
    std::error_code ec;
    if (::chmod(dir.Path().c_str(), 0755) != 0 || !fs::create_directory(m_root, ec) ||
        ::chmod(m_root.c_str(), 0755) != 0) {
        m_unreachable = "cannot make the staging folder " + m_root;
        return;
    }
    const std::string closed = ClosedFolderAbove(m_root);
    if (!closed.empty()) {
        m_unreachable = "other users cannot pass through " + closed + ", above the scratch folder";
        return;
    }
    CopyInto("lib", QS_PROCESSWIDE_LIBRARY);
}

std::string StagedForOtherUsers::CopyInto(const std::string& folder, const std::string& path)
{
    const fs::path into = fs::path(m_root) / folder;
    std::error_code ec;
    fs::create_directories(into, ec);
    ::chmod(into.c_str(), 0755);
    const fs::path copy = into / fs::path(path).filename();
    fs::copy(path, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec)
        m_unreachable = "cannot copy " + path + ": " + ec.message();
    // Every user reads the copies and passes through their folders; the
    // modes of programs are kept.
    const auto open = [](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IRGRP | S_IROTH |
                                   (S_ISDIR(st.st_mode) ? S_IXUSR | S_IXGRP | S_IXOTH : 0));
    };
    open(copy);
    if (fs::is_directory(copy, ec))
        for (const auto& entry : fs::recursive_directory_iterator(copy, ec))
            open(entry.path());
    return copy.string();
}

std::string StagedForOtherUsers::Copy(const std::string& path)
{
    return CopyInto("", path);
}

std::vector<std::string> StagedForOtherUsers::Env() const
{
    return {"LD_LIBRARY_PATH=" + m_root + "/lib"};
}

} // namespace qs_test
