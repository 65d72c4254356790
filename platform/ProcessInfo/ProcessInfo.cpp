#include "platform/ProcessInfo/ProcessInfo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Posix/Posix.h"
#include "platform/ProcessInfo/SockDiag.h"

namespace qs_platform {

namespace {

bool ParseHex(const std::string& text, unsigned long long max, unsigned long long* out)
{
    if (text.empty() || text.size() > 16)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    if (value > max)
        return false;
    *out = value;
    return true;
}

// "0100007F:1F90": the address as the kernel printed its 32-bit value, the port.
bool ParseEndpoint(const std::string& text, uint32_t* address, uint16_t* port)
{
    const size_t colon = text.find(':');
    if (colon != 8 || text.size() != 13)
        return false;
    unsigned long long a = 0, p = 0;
    if (!ParseHex(text.substr(0, 8), 0xffffffffULL, &a) || !ParseHex(text.substr(9), 0xffffULL, &p))
        return false;
    *address = static_cast<uint32_t>(a);
    *port = static_cast<uint16_t>(p);
    return true;
}

bool ReadWhole(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

} // namespace

std::vector<TcpSocketEntry> ParseProcNetTcp(const std::string& text)
{
    std::vector<TcpSocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (slot.empty() || slot.back() != ':')
            continue; // the header
        TcpSocketEntry e;
        unsigned long long st = 0;
        if (!ParseEndpoint(local, &e.localAddress, &e.localPort) ||
            !ParseEndpoint(remote, &e.remoteAddress, &e.remotePort) || !ParseHex(state, 0xff, &st) ||
            !qs_posix::ParseNumber(inode, e.inode))
            continue;
        e.state = static_cast<int>(st);
        unsigned long owner = 0;
        if (qs_posix::ParseNumber(uid, owner) && owner <= static_cast<unsigned long>(LONG_MAX))
            e.uid = static_cast<long>(owner);
        entries.push_back(e);
    }
    return entries;
}

const char* TcpStateName(int state)
{
    static const char* const names[] = {"UNKNOWN",    "ESTABLISHED", "SYN_SENT",  "SYN_RECV",
                                        "FIN_WAIT1",  "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                        "CLOSE_WAIT", "LAST_ACK",    "LISTEN",    "CLOSING"};
    return state > 0 && state < static_cast<int>(sizeof names / sizeof names[0]) ? names[state] : names[0];
}

TcpSocketFound FindTcpSocket(const std::string& localAddress, uint16_t localPort,
                             const std::string& remoteAddress, uint16_t remotePort,
                             const std::string& procRoot, TcpTableSource source)
{
    TcpSocketFound found;
    in_addr local{}, remote{};
    if (::inet_pton(AF_INET, localAddress.c_str(), &local) != 1 ||
        ::inet_pton(AF_INET, remoteAddress.c_str(), &remote) != 1) {
        found.status = TcpSocketLookup::BadAddress;
        return found;
    }
    std::vector<TcpSocketEntry> entries;
    found.source = TcpTableSource::File;
    if (source == TcpTableSource::Kernel || (source == TcpTableSource::Automatic && procRoot == "/proc")) {
        found.source = TcpTableSource::Kernel;
        // A lookup that finds nothing fails as one without diagnostics for
        // TCP does: the sockets of the two ports tell them apart.
        if (!LookupTcpSocket(local.s_addr, localPort, remote.s_addr, remotePort, &entries,
                             &found.kernelError)) {
            entries.clear();
            if (DumpTcpSockets(localPort, remotePort, kAllTcpStates, &entries, &found.kernelError)) {
                found.kernelError = 0;
            } else if (source == TcpTableSource::Kernel) {
                found.status = TcpSocketLookup::Unreadable;
                return found;
            } else {
                found.source = TcpTableSource::File;
            }
        }
    }
    if (found.source == TcpTableSource::File) {
        std::string text;
        if (!ReadWhole(procRoot + "/net/tcp", &text)) {
            found.status = TcpSocketLookup::Unreadable;
            return found;
        }
        entries = ParseProcNetTcp(text);
    }
    // A connection closing on one side may leave a line without a socket
    // beside the live one.
    const TcpSocketEntry* match = nullptr;
    for (const TcpSocketEntry& e : entries)
        if (e.localAddress == local.s_addr && e.localPort == localPort && e.remoteAddress == remote.s_addr &&
            e.remotePort == remotePort && (!match || (match->inode == 0 && e.inode != 0)))
            match = &e;
    if (!match || match->inode == 0) {
        found.status = TcpSocketLookup::NoSocket;
        return found;
    }
    found.status = TcpSocketLookup::Found;
    found.entry = *match;
    return found;
}

std::string ProcessImagePath(long pid)
{
    return "/proc/" + std::to_string(pid) + "/exe";
}

bool ProcessPath(long pid, std::string* path, int* error)
{
    if (pid < 1) {
        *error = ESRCH;
        return false;
    }
    char buf[4096];
    ssize_t len = ::readlink(ProcessImagePath(pid).c_str(), buf, sizeof buf - 1);
    if (len < 0) {
        *error = errno;
        return false;
    }
    const std::string target(buf, static_cast<size_t>(len));
    static const std::string deleted = " (deleted)";
    if (target.size() >= deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        *error = ENOENT;
        return false;
    }
    *path = target;
    return true;
}

} // namespace qs_platform
