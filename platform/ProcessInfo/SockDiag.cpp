#include "platform/ProcessInfo/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Posix/Posix.h"

namespace qs_platform {

namespace {

// The kernel answers within the request; this only bounds a wedged socket.
constexpr int kDiagReplyTimeoutMs = 2000;
// Large enough for any datagram of a dump, which the kernel sizes to at most
// 32 KiB; a longer one is reported as cut.
constexpr size_t kDiagBufferSize = 64 * 1024;

TcpSocketEntry EntryOf(const inet_diag_msg& m)
{
    TcpSocketEntry e;
    e.localAddress = m.id.idiag_src[0];
    e.localPort = ntohs(m.id.idiag_sport);
    e.remoteAddress = m.id.idiag_dst[0];
    e.remotePort = ntohs(m.id.idiag_dport);
    e.state = m.idiag_state;
    e.inode = m.idiag_inode;
    e.uid = static_cast<long>(m.idiag_uid);
    return e;
}

uint32_t NextDiagSeq()
{
    static std::atomic<uint32_t> seq{1};
    return seq.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

SockDiagStatus ParseSockDiagReply(const void* data, size_t size, uint32_t seq,
                                  std::vector<TcpSocketEntry>* entries, int* error)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size == 0)
        return SockDiagStatus::Malformed;
    size_t offset = 0;
    while (offset < size) {
        const size_t left = size - offset;
        nlmsghdr header;
        if (left < sizeof header)
            return SockDiagStatus::Malformed;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > left)
            return SockDiagStatus::Malformed;
        const unsigned char* payload = bytes + offset + NLMSG_HDRLEN;
        const size_t payloadSize = header.nlmsg_len - NLMSG_HDRLEN;
        if (header.nlmsg_seq == seq) {
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                // DONE carries the dump's own result, ERROR the request's; both
                // as a negative errno value, 0 for success.
                int code = 0;
                if (payloadSize < sizeof code)
                    return SockDiagStatus::Malformed;
                std::memcpy(&code, payload, sizeof code);
                if (code < 0) {
                    *error = -code;
                    return SockDiagStatus::Failed;
                }
                if (header.nlmsg_type == NLMSG_ERROR) {
                    *error = EPROTO; // an acknowledgement, which a dump never asks for
                    return SockDiagStatus::Failed;
                }
                return SockDiagStatus::Done;
            }
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                inet_diag_msg message;
                if (payloadSize < sizeof message)
                    return SockDiagStatus::Malformed;
                std::memcpy(&message, payload, sizeof message);
                if (message.idiag_family == AF_INET)
                    entries->push_back(EntryOf(message));
            }
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return SockDiagStatus::More;
}

namespace {

// Sends one request and gathers the sockets of its reply: a dump ends with
// DONE, an exact lookup is answered by one datagram.
bool AskKernel(const inet_diag_req_v2& request, bool dump, std::vector<TcpSocketEntry>* entries, int* error)
{
    qs_posix::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) {
        *error = errno;
        return false;
    }
    timeval timeout{};
    timeout.tv_sec = kDiagReplyTimeoutMs / 1000;
    timeout.tv_usec = (kDiagReplyTimeoutMs % 1000) * 1000;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    const uint32_t seq = NextDiagSeq();
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    message.header.nlmsg_seq = seq;
    message.request = request;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(fd.Get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) {
        *error = sent < 0 ? errno : EIO;
        return false;
    }

    std::vector<unsigned char> buffer(kDiagBufferSize);
    std::vector<TcpSocketEntry> found;
    for (;;) {
        sockaddr_nl from{};
        iovec iov{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &iov;
        header.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd.Get(), &header, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno == EAGAIN ? ETIMEDOUT : errno;
            return false;
        }
        if (from.nl_pid != 0)
            continue; // only the kernel answers
        if (header.msg_flags & MSG_TRUNC) {
            *error = EMSGSIZE;
            return false;
        }
        switch (ParseSockDiagReply(buffer.data(), static_cast<size_t>(got), seq, &found, error)) {
        case SockDiagStatus::More:
            if (dump)
                break;
            [[fallthrough]];
        case SockDiagStatus::Done:
            entries->insert(entries->end(), found.begin(), found.end());
            return true;
        case SockDiagStatus::Failed:
            return false;
        case SockDiagStatus::Malformed:
            *error = EBADMSG;
            return false;
        }
    }
}

} // namespace

bool DumpTcpSockets(uint16_t localPort, uint16_t remotePort, uint32_t states,
                    std::vector<TcpSocketEntry>* entries, int* error)
{
    inet_diag_req_v2 request{};
    request.idiag_states = states;
    // The kernel skips every socket whose ports differ (0: any).
    request.id.idiag_sport = htons(localPort);
    request.id.idiag_dport = htons(remotePort);
    return AskKernel(request, true, entries, error);
}

bool LookupTcpSocket(uint32_t localAddress, uint16_t localPort, uint32_t remoteAddress, uint16_t remotePort,
                     std::vector<TcpSocketEntry>* entries, int* error)
{
    inet_diag_req_v2 request{};
    request.idiag_states = kAllTcpStates;
    request.id.idiag_src[0] = localAddress;
    request.id.idiag_sport = htons(localPort);
    request.id.idiag_dst[0] = remoteAddress;
    request.id.idiag_dport = htons(remotePort);
    return AskKernel(request, false, entries, error);
}

} // namespace qs_platform
