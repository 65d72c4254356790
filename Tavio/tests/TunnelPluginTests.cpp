// The tunnel plug-in's messages and its disconnect reason text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/tests/TavioTestSupport.h"

namespace {

using namespace Tavio;

std::optional<KNVPNPluginMessage> Decode(const std::string& bytes)
{
    // A buffer of exactly the message's size, so a read past it is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    // An empty message still has a one-byte buffer behind it, but the length passed is 0, so the
    // decoder has to go by the length.
    return DecodeKNVPNMessage(copy.get(), bytes.size());
}

TEST(TunnelPluginTest, MessagesRoundTrip)
{
    KNVPNSessionInfo info{};
    info.m_internal_ip = 0x0A000102;
    info.m_internal_ip_mask = 0xFFFFFF00;
    info.m_dns_server_ip = 0x0A000001;
    info.m_mode = 3;
    std::strcpy(info.m_username, "alice");
    const std::string sessionMessage = EncodeKNVPNSessionInfo(kKorvelVPNSessionInfo, info);
    // Pins the message length, which the truncation cases of the next test rely on.
    EXPECT_EQ(296u, sessionMessage.size());
    const auto session = Decode(sessionMessage);
    ASSERT_TRUE(session);
    EXPECT_EQ(kKorvelVPNSessionInfo, session->type);
    EXPECT_EQ(0x0A000102u, session->sessionInfo.m_internal_ip);
    EXPECT_EQ(3, session->sessionInfo.m_mode);
    EXPECT_STREQ("alice", session->sessionInfo.m_username);
    // Message 8 carries the tunnel type at offset 32 of the message.
    int64_t mode = 0;
    // The same structure is encoded under another type. The field is read straight from the bytes,
    // which checks its place in the message and not just that encoder and decoder agree.
    const std::string tunnel = EncodeKNVPNSessionInfo(kKorvelVPNTunnelType, info);
    std::memcpy(&mode, tunnel.data() + 32, sizeof mode);
    EXPECT_EQ(3, mode);

    KNVPNSessionStats stats{};
    // Filled in as packet_count_ but read back below as bytes_count_: 7 comes out as sent and 9 as
    // rcvd.
    stats.stats_.packet_count_ = {7, 9};
    const auto decodedStats = Decode(EncodeKNVPNStats(stats));
    ASSERT_TRUE(decodedStats);
    EXPECT_EQ(24u, EncodeKNVPNStats(stats).size());
    EXPECT_EQ(7u, decodedStats->stats.stats_.bytes_count_.sent);
    EXPECT_EQ(9u, decodedStats->stats.stats_.bytes_count_.rcvd);

    // A negative code checks that the sign survives the trip.
    const auto error = Decode(EncodeKNVPNError(-14983));
    ASSERT_TRUE(error);
    EXPECT_EQ(-14983, error->errorCode);
}

TEST(TunnelPluginTest, ShortUnknownAndUnterminatedMessages)
{
    KNVPNSessionInfo info{};
    const std::string session = EncodeKNVPNSessionInfo(kKorvelVPNSessionInfo, info);
    const std::string tunnel = EncodeKNVPNSessionInfo(kKorvelVPNTunnelType, info);
    const std::string stats = EncodeKNVPNStats(KNVPNSessionStats{});
    const std::string error = EncodeKNVPNError(1);
    // Session and statistics messages are cut one byte short, 295 of 296 and 23 of 24, to test the
    // exact limit. A false in logged means only that no line is demanded, not that one is
    // forbidden.
    const struct {
        std::string bytes;
        bool logged;
    } dropped[] = {
        {"", true},
        {std::string(7, '\1'), true},
        {session.substr(0, 295), true},
        {tunnel.substr(0, 295), true},
        {stats.substr(0, 23), true},
        {error.substr(0, 15), true},
        {EncodeKNVPNError(1).replace(0, 1, 1, '\3'), false}, // type 3: ignored
        {std::string(300, '\xFF'), false},
    };
    for (const auto& d : dropped) {
        SCOPED_TRACE(d.bytes.size());
        qs_tavio::ClearLoggedLines();
        EXPECT_FALSE(Decode(d.bytes));
        if (d.logged) {
            EXPECT_FALSE(qs_tavio::LoggedLines().empty());
        }
    }
    // Longer than needed is fine; a user name without terminator is cut at 254.
    KNVPNSessionInfo full{};
    // The field is filled to its last byte and the padding gets a different letter, so a read that
    // ran on past the name would show.
    std::memset(full.m_username, 'u', sizeof full.m_username);
    full.m_padding = 'p';
    const auto decoded = Decode(EncodeKNVPNSessionInfo(kKorvelVPNSessionInfo, full) + "tail");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(254, 'u'), decoded->sessionInfo.m_username);
}

// The whole text must be a decimal number with at most a leading minus: blanks, a plus sign or
// trailing characters give 0. A value one above the largest also gives 0 and isn't clamped.
TEST(TunnelPluginTest, ReasonCodeText)
{
    const struct {
        const char* text;
        int64_t code;
    } cases[] = {
        {"-14983", -14983},
        {"1", 1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"12abc", 0},
        {" 12", 0},
        {"12\n", 0},
        {"+12", 0},
        {"0x10", 0},
        {"", 0},
        {"-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qs_tavio::ClearLoggedLines();
        EXPECT_EQ(c.code, ParseKNVPNReasonCode(c.text));
        // Since 0 doubles as the failure result, the log line marks a rejected text. No row holds
        // a valid "0", so the two conditions can be compared directly.
        EXPECT_EQ(c.code == 0, !qs_tavio::LoggedLines().empty());
    }
}

} // namespace
