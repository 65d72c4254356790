// The interface record and the evaluation record.

#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "common/NetworkUtils/InvalidFormatException.h"

using VELMAR_COMMON::InvalidFormatException;

TEST(ClientNetworkInterfaceTest, TypeTexts)
{
    struct {
        const char* text;
        tagInterfaceType type;
    } cases[] = {{"WIRED", INTERFACE_WIRED},       {"wired", INTERFACE_WIRED},
                 {"wireless", INTERFACE_WIRELESS}, {"Wireless", INTERFACE_WIRELESS},
                 {"WIRELESS", INTERFACE_WIRELESS}, {"vpn", INTERFACE_VPN},
                 {"PPP", INTERFACE_OTHER},         {"LOOPBACK", INTERFACE_OTHER},
                 {"OTHER", INTERFACE_OTHER},       {"", INTERFACE_OTHER}};
    for (const auto& c : cases) {
        CClientNetworkInterface r;
        r.SetIfType(c.text);
        EXPECT_EQ(r.m_eIfType, c.type) << c.text;
    }
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(0), "WIRED");
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(1), "WIRELESS");
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(2), "VPN");
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(3), "OTHER");
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(7), "OTHER");
    EXPECT_EQ(CClientNetworkInterface::GetIfTypeAsString(-1), "OTHER");
}

TEST(ClientNetworkInterfaceTest, MacNormalisation)
{
    EXPECT_EQ(CClientNetworkInterface::NormalizeMac("00:1A:2B:3C:4D:5E"), "001a2b3c4d5e");
    EXPECT_EQ(CClientNetworkInterface::NormalizeMac("00-1a-2b-3c-4d-5e"), "001a2b3c4d5e");
    EXPECT_EQ(CClientNetworkInterface::NormalizeMac(""), "");
    for (const char* bad : {"001A.2B3C.4D5E", "00:1a:2b:3c:4d", "00:1a:2b:3c:4d:5g"}) {
        try {
            CClientNetworkInterface::NormalizeMac(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const InvalidFormatException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid Mac address: ") + bad + " Exception: Invalid MAC=" + bad);
        }
    }
    EXPECT_THROW(CClientNetworkInterface(L"en0", INTERFACE_WIRED, L"E", "bad", "", false),
                 InvalidFormatException);
    CClientNetworkInterface r(L"en0", INTERFACE_WIRED, L"Ethernet", "00:1A:2B:3C:4D:5E", "10.1.2.3", false);
    EXPECT_EQ(r.m_sMacAddress, "001a2b3c4d5e");
}

TEST(ClientNetworkInterfaceTest, UpdateAndItsPartialFailure)
{
    CClientNetworkInterface target(L"en0", INTERFACE_WIRED, L"Ethernet", "001a2b3c4d5e", "10.1.2.3", false);
    CClientNetworkInterface source(L"en1", INTERFACE_WIRELESS, L"Wi-Fi", "", "fe80::1", true);
    source.m_sMacAddress = "00:1A:2B:3C:4D:5F"; // written directly, not yet normalised
    target.Update(source);
    EXPECT_EQ(target.m_wsIfName, L"en1");
    EXPECT_EQ(target.m_sMacAddress, "001a2b3c4d5f");
    EXPECT_EQ(target.m_sIpAddress, "fe80::1");
    EXPECT_TRUE(target.m_bIsIPv6);

    CClientNetworkInterface bad(L"en2", INTERFACE_VPN, L"VPN", "", "10.9.9.9", false);
    bad.m_sMacAddress = "001a.2b3c.4d5e";
    EXPECT_THROW(target.Update(bad), InvalidFormatException);
    // Names and type were taken over; MAC, IP and IPv6 flag stay.
    EXPECT_EQ(target.m_wsIfName, L"en2");
    EXPECT_EQ(target.m_eIfType, INTERFACE_VPN);
    EXPECT_EQ(target.m_sMacAddress, "001a2b3c4d5f");
    EXPECT_EQ(target.m_sIpAddress, "fe80::1");
    EXPECT_TRUE(target.m_bIsIPv6);
}

TEST(ClientNetworkInterfaceTest, ToString)
{
    CClientNetworkInterface r(L"en0", INTERFACE_WIRELESS, L"Wi-Fi \u00e9", "001a2b3c4d5e", "10.1.2.3", false);
    EXPECT_EQ(r.ToString(),
              "IfName=en0 IfType=WIRELESS DisplayName=Wi-Fi \xc3\xa9 MAC=001a2b3c4d5e IP=10.1.2.3");
}

TEST(HealthEvaluationResponseTest, TextsDefaultsAndReset)
{
    CHealthEvaluationResponse e;
    EXPECT_EQ(e.ToString(), L"Success=True Healthy=True Remediation URL= Health State=NOTSET No messages.");

    e.SetSuccess(false);
    e.SetHealthy(false);
    e.SetRemediationURL("https://x/y");
    e.AddMessage(L"one");
    e.AddMessages({L"two", L"one"});
    e.SetHealthState(VELMAR_COMMON::QUARANTINE);
    EXPECT_EQ(e.GetMessages(), (std::vector<std::wstring>{L"one", L"two", L"one"}));
    EXPECT_EQ(e.ToString(), L"Success=False Healthy=False Remediation URL=https://x/y Health State=QUARANTINE"
                            L" Msg: one Msg: two Msg: one");

    CHealthEvaluationResponse copy = e;
    e.Reset();
    EXPECT_EQ(e.ToString(), CHealthEvaluationResponse().ToString());
    EXPECT_EQ(copy.GetMessages().size(), 3u);

    const struct {
        int state;
        const wchar_t* text;
    } states[] = {{0, L"NOTSET"},     {1, L"HEALTHY"}, {2, L"PENDING"},
                  {3, L"QUARANTINE"}, {4, L"Unknown"}, {-1, L"Unknown"}};
    for (const auto& s : states)
        EXPECT_EQ(CHealthEvaluationResponse::GetHealthStateAsString(
                      static_cast<VELMAR_COMMON::tagHealthState>(s.state)),
                  s.text);
}
