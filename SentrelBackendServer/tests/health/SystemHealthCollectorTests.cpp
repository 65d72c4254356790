#include <algorithm>

#include <gtest/gtest.h>

#include "SentrelBackendServer/collector/SystemHealthCollector.h"
#include "SentrelBackendServer/tests/server/NetworkFixture.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "testsupport/LogCapture.h"

namespace {

using SystemHealthCollectorTest = qs_network_test::NetworkFixture;

TEST_F(SystemHealthCollectorTest, DualStackInterfacesAreListedTwiceTheSecondAsIPv6)
{
    ifs.Inet6("en0", "2001:db8::20");
    std::vector<std::wstring> names;
    for (const CClientNetworkInterface& i : CSystemHealthCollector::GetNetworkInterfaces())
        names.push_back(i.m_wsIfName + (i.m_bIsIPv6 ? L"/6" : L"/4"));
    const auto v4 = std::find(names.begin(), names.end(), L"en0/4");
    const auto v6 = std::find(names.begin(), names.end(), L"en0 (IPv6)/6");
    ASSERT_NE(v4, names.end());
    ASSERT_NE(v6, names.end());
    // IPv4 records first, then the IPv6 ones.
    EXPECT_EQ(std::count_if(v6, names.end(), [](const std::wstring& n) { return n.back() == L'4'; }), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), L"en0/4"), 1);
}

TEST_F(SystemHealthCollectorTest, HostInventoryIsFixedWhateverTheSystem)
{
    const CHostInfo info = CSystemHealthCollector::GetHostInfo();
    EXPECT_EQ(info.m_MachineInventory.m_uiOsVersionMajor, 1u);
    EXPECT_EQ(info.m_MachineInventory.m_uiOsVersionMinor, 0u);
    EXPECT_EQ(info.m_MachineInventory.m_uiOsVersionBuild, 0u);
    EXPECT_EQ(info.m_MachineInventory.m_uiServicePackMajor, 0u);
    EXPECT_EQ(info.m_MachineInventory.m_uiServicePackMinor, 0u);
    EXPECT_EQ(info.m_MachineInventory.m_uiProcessorArchitecture, 0u);
    EXPECT_EQ(info.m_MachineInventory.m_uiProductType, 1u);
    EXPECT_EQ(info.m_sHostName, VELMAR_COMMON::HostInfoUtil::GetHostname());
    EXPECT_EQ(info.m_sHostId, VELMAR_COMMON::HostInfoUtil::GetHostID());
    EXPECT_EQ(info.m_sOSType, "macOS");
}

} // namespace
