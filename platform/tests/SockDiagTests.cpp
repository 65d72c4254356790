/*
 * Builds netlink datagrams byte by byte and feeds them to the parser of socket diagnostics
 * replies, so no kernel support is needed. Small builders make single messages, which the cases
 * join, cut or damage to form a whole dump, a part of one or a broken one. The parser's status
 * tells whether the dump has ended, goes on, has failed or cannot be read, while the entries found
 * are added to a vector.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ProcessInfo/SockDiag.h"

using qs_platform::SockDiagStatus;
using qs_platform::TcpSocketEntry;

namespace {

// The sequence number of the dump being read. Messages with another number belong to some other
// request and are skipped.
constexpr uint32_t kSeq = 77;

// The length field counts the header and payload but not the padding, while the text is filled up
// to a multiple of 4 so that the next message can be appended directly. A 1-byte payload has
// length 17 and takes 20 bytes.
std::string Message(uint16_t type, uint32_t seq, const void* payload, size_t size)
{
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size));
    header.nlmsg_type = type;
    header.nlmsg_seq = seq;
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out.append(static_cast<const char*>(payload), size);
    out.resize(NLMSG_ALIGN(out.size()), '\0');
    return out;
}

// Both the end of a dump and an error carry an int first: 0, or an errno value made negative.
std::string Code(uint16_t type, int code, uint32_t seq = kSeq)
{
    return Message(type, seq, &code, sizeof code);
}

// Addresses and ports go in as the kernel sends them, in network byte order. The family argument
// changes only the family field; the addresses stay IPv4.
std::string Socket(const char* src, uint16_t sport, const char* dst, uint16_t dport, int state,
                   uint32_t inode, uint32_t uid, uint8_t family = AF_INET, uint32_t seq = kSeq)
{
    inet_diag_msg m{};
    m.idiag_family = family;
    m.idiag_state = static_cast<uint8_t>(state);
    inet_pton(AF_INET, src, &m.id.idiag_src[0]);
    inet_pton(AF_INET, dst, &m.id.idiag_dst[0]);
    m.id.idiag_sport = htons(sport);
    m.id.idiag_dport = htons(dport);
    m.idiag_inode = inode;
    m.idiag_uid = uid;
    return Message(SOCK_DIAG_BY_FAMILY, seq, &m, sizeof m);
}

uint32_t Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

TEST(SockDiagReplyTest, DatagramsOfADump)
{
    const std::string first = Socket("127.0.0.1", 50000, "127.0.0.1", 5000, 1, 4242, 1000);
    const std::string second = Socket("127.0.0.2", 50000, "127.0.0.1", 5000, 6, 0, 0);
    std::string longer = first;
    const uint32_t tooLong = static_cast<uint32_t>(first.size() + 8);
    // The length is the first field of the header, so overwriting the first four bytes makes the
    // message claim 8 bytes more than the datagram holds.
    std::memcpy(&longer[0], &tooLong, sizeof tooLong);
    // Well-formed as a netlink message, but 20 bytes are too few for an inet_diag_msg.
    const char cut[20] = {};
    struct Case {
        const char* name;
        std::string datagram;
        SockDiagStatus status;
        size_t entries;
        int error;
    };
    // A refusal of -EPERM comes back as the positive EPERM. An error message with code 0 is an
    // acknowledgement, which is no answer to a dump and is reported as EPROTO. Without a closing
    // message the status is More, even though both sockets were read. In the last row the foreign
    // error is passed over and the socket behind it still counts.
    const Case cases[] = {
        {"empty", "", SockDiagStatus::Malformed, 0, 0},
        {"short header", Code(NLMSG_DONE, 0).substr(0, 10), SockDiagStatus::Malformed, 0, 0},
        {"length past the datagram", longer, SockDiagStatus::Malformed, 0, 0},
        {"socket message cut short", Message(SOCK_DIAG_BY_FAMILY, kSeq, cut, sizeof cut),
         SockDiagStatus::Malformed, 0, 0},
        {"request refused", Code(NLMSG_ERROR, -EPERM), SockDiagStatus::Failed, 0, EPERM},
        {"acknowledgement", Code(NLMSG_ERROR, 0), SockDiagStatus::Failed, 0, EPROTO},
        {"dump ended by an error", Code(NLMSG_DONE, -ENOENT), SockDiagStatus::Failed, 0, ENOENT},
        {"done without a code", Message(NLMSG_DONE, kSeq, "", 0), SockDiagStatus::Malformed, 0, 0},
        {"no match", Code(NLMSG_DONE, 0), SockDiagStatus::Done, 0, 0},
        {"two matches", first + second + Code(NLMSG_DONE, 0), SockDiagStatus::Done, 2, 0},
        {"more to come", first + second, SockDiagStatus::More, 2, 0},
        {"other dump and other family skipped",
         Socket("127.0.0.1", 1, "127.0.0.1", 2, 1, 9, 0, AF_INET, kSeq + 1) +
             Socket("127.0.0.1", 1, "127.0.0.1", 2, 1, 9, 0, AF_INET6) + Code(NLMSG_DONE, 0),
         SockDiagStatus::Done, 0, 0},
        {"error of another dump skipped", Code(NLMSG_ERROR, -EPERM, kSeq + 1) + first, SockDiagStatus::More,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TcpSocketEntry> entries;
        int error = 0;
        EXPECT_EQ(
            qs_platform::ParseSockDiagReply(c.datagram.data(), c.datagram.size(), kSeq, &entries, &error),
            c.status);
        EXPECT_EQ(entries.size(), c.entries);
        // The error is compared only for Failed, the one status for which the rows set it.
        if (c.status == SockDiagStatus::Failed) {
            EXPECT_EQ(error, c.error);
        }
    }

    // Reads the same two messages again to check the fields: ports come out in host order, entries
    // keep the order of the datagram, and the TIME_WAIT socket is kept with inode 0.
    std::vector<TcpSocketEntry> entries;
    int error = 0;
    const std::string both = first + second;
    ASSERT_EQ(qs_platform::ParseSockDiagReply(both.data(), both.size(), kSeq, &entries, &error),
              SockDiagStatus::More);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].localAddress, Addr("127.0.0.1"));
    EXPECT_EQ(entries[0].localPort, 50000);
    EXPECT_EQ(entries[0].remoteAddress, Addr("127.0.0.1"));
    EXPECT_EQ(entries[0].remotePort, 5000);
    EXPECT_EQ(entries[0].state, 1);
    EXPECT_EQ(entries[0].inode, 4242u);
    EXPECT_EQ(entries[0].uid, 1000);
    EXPECT_EQ(entries[1].localAddress, Addr("127.0.0.2"));
    EXPECT_EQ(entries[1].state, 6);
    EXPECT_EQ(entries[1].inode, 0u);
}

} // namespace
