// Test code and build-tree programs run as another user (nobody) from a root
// test. The checkout may sit in a folder that only its owner can enter, so a
// program that user runs is staged first, as a copy below a scratch folder
// every user can pass through.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qs_test {

class ScratchDir;

constexpr uid_t kNobody = 65534;

// The command run as nobody, through setpriv.
std::vector<std::string> AsNobody(const std::vector<std::string>& command);

// Runs body in a forked child that has become nobody: body's result as the
// child's exit status, or -1 when the fork or the change of user failed.
int RunAsNobody(const std::function<int()>& body);

// count sockets of the address's family that a process of nobody makes and
// connects to the address, handed to this process (they stay nobody's, to
// the kernel, whoever holds them). Empty when they could not be made.
std::vector<int> ConnectionsOfNobody(const sockaddr* address, socklen_t length, int count);

// "" when every user may pass through each folder down to path; else the
// first folder that stops them.
std::string ClosedFolderAbove(const std::string& path);

class StagedForOtherUsers {
public:
    // Opens the scratch folder to every user and stages the build's
    // process-wide library there.
    explicit StagedForOtherUsers(const ScratchDir& dir);

    // Why another user cannot reach the staged copies ("" when they can).
    const std::string& Unreachable() const { return m_unreachable; }
    // Copies a file or a folder tree (a bundle) below the staging folder,
    // readable and passable by every user; the copy's path.
    std::string Copy(const std::string& path);
    // Copies a file into a folder of the given name; the copy's path.
    std::string CopyInto(const std::string& folder, const std::string& path);
    // What a staged program's environment needs (its library path).
    std::vector<std::string> Env() const;

private:
    std::string m_root;
    std::string m_unreachable;
};

} // namespace qs_test
