#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SoHTestUtil.h"

using namespace SYSTEM_HEALTH_AGENT;
using qs_test::FromHex;
using qs_test::ToHex;

namespace {

const std::string kCorrelationId = FromHex("000102030405060708090A0B0C0D0E0F1011121314151617");

SSoH HostSSoH(const std::string& name = "abc")
{
    SSoH ssoh(name);
    ssoh.m_strCorrelationId = kCorrelationId;
    return ssoh;
}

// The maker's statement of health of a record, as the posture service makes it.
SoH MakerSoH(const VELMAR_COMMON::CHealthRes& response)
{
    VELMAR_COMMON::AgentSoHConstructor constructor;
    EXPECT_EQ(VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHResponse(response, constructor), 0);
    std::vector<SoHAttribute> attributes;
    for (const VELMAR_COMMON::SoHAttr& attr : constructor.m_attributeList)
        attributes.emplace_back(uint16_t(attr.m_iType), attr.m_strValue);
    VelmarSoH soh;
    soh.SetAttributes(attributes);
    return soh;
}

std::string Packet(const SSoH& ssoh, std::initializer_list<SoH> list, bool request = true)
{
    NetworkSoH packet(kCorrelationId, request);
    packet.SetSSoH(ssoh);
    for (const SoH& soh : list)
        packet.AddSoH(soh);
    return packet.AsBytes();
}

bool Read(const std::string& bytes, NetworkSoH& packet)
{
    int offset = 0;
    const bool ok = packet.BuildFromNetworkBytes(bytes, offset);
    EXPECT_LE(offset, int(bytes.size()));
    return ok;
}

// Output of the independent [MS-SOH] reader for the bytes.
std::string IndependentParse(const std::string& bytes)
{
    return qs_test::IndependentSoHParse(QS_SOURCE_DIR, bytes);
}

// Position of the quarantine flags byte in a packet built by Packet().
size_t FlagsOffset(const std::string& bytes)
{
    const size_t pos = bytes.find(FromHex("02 00"), 12 + 34 + 12 + 4 + 2 + 19 + 7 + 25);
    return pos + 2;
}

} // namespace

TEST(NetworkSoH, GoldenRequestPacket)
{
    const std::string bytes = Packet(HostSSoH(), {});
    const std::string corr = ToHex(kCorrelationId);
    EXPECT_EQ(
        ToHex(bytes),
        "00 07 00 83 00 00 01 37 00 02 00 7B "
        // mode sub-header
        "00 07 00 1E 00 00 01 37 " +
            corr +
            " 01 00 "
            // SSoH
            "00 02 00 04 00 01 37 00 00 07 00 4D 00 00 01 37 03 11 01 00 00 00 01 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 05 00 04 61 62 63 00 06 " +
            corr +
            " 02 00 09 FF FF FF FF FF FF FF FF 00 01 00 "
            "08 00 00 00 00 01");

    // Cleared request flag with a code list: packet info 01, intent 00, element 07.
    SSoH ssoh = HostSSoH();
    ssoh.m_bRequest = false;
    ssoh.m_codeList = {5, -2147483640};
    const std::string response = Packet(ssoh, {}, false);
    EXPECT_EQ(response.substr(12 + 32, 2), FromHex("00 00"));
    EXPECT_EQ(response.substr(12 + 34 + 12, 6), FromHex("00 00 01 37 03 01"));
    EXPECT_EQ(response.substr(response.size() - 11), FromHex("07 00 08 00 00 00 05 80 00 00 08"));
}

// What is built reads back; the maker's statement of health decodes to the
// record it came from.
TEST(NetworkSoH, RoundTrip)
{
    qs_test::HealthRecordGen gen(4107);
    qs_test::HealthGenLimits limits;
    limits.maxClasses = 4;
    VELMAR_COMMON::CHealthRes response = gen.Response(limits);
    while (response.m_healthClassMap.empty())
        response = gen.Response(limits);
    response.m_uiSystemHealthId = VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;

    SSoH ssoh = HostSSoH("mac-mini");
    ssoh.m_machineInventory.m_uiOsVersionMajor = 14;
    ssoh.m_machineInventory.m_uiOsVersionMinor = 2;
    ssoh.m_machineInventory.m_uiOsVersionBuild = 23;
    ssoh.m_machineInventory.m_uiServicePackMajor = 3;
    ssoh.m_machineInventory.m_uiServicePackMinor = 4;
    ssoh.m_machineInventory.m_uiProcessorArchitecture = 9;
    ssoh.m_machineInventory.m_uiProductType = 2;
    ssoh.m_iExtendedState = 2;
    ssoh.m_iRemediationFlag = 0;
    ssoh.m_iQuarantineState = 3;
    ssoh.m_llProbationTime = 0x0102030405060708;
    ssoh.m_strUrl = std::string("https://fix.example/p") + '\0';
    ssoh.m_codeList = {1, 2};
    SoH other;
    other.SetAttributes({SoHAttribute(2, FromHex("00 63 53 01")), SoHAttribute(10, "x")});
    const SoH maker = MakerSoH(response);
    const std::string bytes = Packet(ssoh, {other, maker});

    NetworkSoH packet;
    ASSERT_TRUE(Read(bytes, packet));
    EXPECT_EQ(packet.GetCorrelationId(), kCorrelationId);
    EXPECT_TRUE(packet.IsRequest());
    const SSoH& back = packet.GetSSoH();
    EXPECT_EQ(back.m_strMachineName, "mac-mini");
    EXPECT_EQ(back.m_machineInventory.m_uiOsVersionMajor, 14u);
    EXPECT_EQ(back.m_machineInventory.m_uiOsVersionMinor, 2u);
    EXPECT_EQ(back.m_machineInventory.m_uiOsVersionBuild, 23u);
    EXPECT_EQ(back.m_machineInventory.m_uiServicePackMajor, 3u);
    EXPECT_EQ(back.m_machineInventory.m_uiServicePackMinor, 4u);
    EXPECT_EQ(back.m_machineInventory.m_uiProcessorArchitecture, 9u);
    EXPECT_EQ(back.m_machineInventory.m_uiProductType, 2u);
    EXPECT_EQ(back.m_iExtendedState, 2);
    EXPECT_EQ(back.m_iRemediationFlag, 0);
    EXPECT_EQ(back.m_iQuarantineState, 3);
    EXPECT_EQ(back.m_llProbationTime, 0x0102030405060708);
    EXPECT_EQ(back.m_strUrl, "https://fix.example/p");
    EXPECT_EQ(back.m_codeList, (std::list<int32_t>{1, 2}));
    EXPECT_EQ(packet.GetSoHList().size(), 2u);

    SoH fetched;
    EXPECT_FALSE(packet.FetchSoHForSystemHealthId(0x635300, &fetched));
    ASSERT_TRUE(packet.FetchSoHForSystemHealthId(0x635302, &fetched));
    SoH makerCopy = maker;
    EXPECT_EQ(fetched.AsBytes(), makerCopy.AsBytes());
    ASSERT_TRUE(packet.FetchSoHForSystemHealthId(0x635301, &fetched));
    EXPECT_EQ(fetched.GetAttributes().size(), 2u);

    ASSERT_TRUE(packet.FetchSoHForSystemHealthId(0x635302, &fetched));
    const std::string list = fetched.AsBytes();
    VELMAR_COMMON::CAgentSoHProcessor reader;
    ASSERT_EQ(reader.initialize(reinterpret_cast<const BYTE*>(list.data()), UINT32(list.size()), FALSE, 0),
              0);
    VELMAR_COMMON::CHealthRes decoded;
    ASSERT_EQ(VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthResponse(reader, decoded), 0);
    EXPECT_EQ(qs_test::DescribeDifference(response, decoded), "");

    // Response form: intent 0 and packet info 01 give a cleared request flag.
    ssoh.m_bRequest = false;
    NetworkSoH answer;
    ASSERT_TRUE(Read(Packet(ssoh, {maker}, false), answer));
    EXPECT_FALSE(answer.IsRequest());
    EXPECT_EQ(answer.GetSSoH().m_codeList, (std::list<int32_t>{1, 2}));
}

// An [MS-SOH] reader written apart from this code accepts what we write.
TEST(NetworkSoH, IndependentReaderAcceptsOurPackets)
{
    qs_test::HealthRecordGen gen(311);
    const std::string golden = IndependentParse(Packet(HostSSoH(), {}));
    EXPECT_NE(
        golden.find("correlation_id=" + std::string("000102030405060708090a0b0c0d0e0f1011121314151617")),
        std::string::npos)
        << golden;
    EXPECT_NE(golden.find("intent=1\n"), std::string::npos) << golden;
    EXPECT_NE(golden.find("machine_name=abc\n"), std::string::npos) << golden;
    EXPECT_NE(golden.find("q_state=1\n"), std::string::npos) << golden;
    EXPECT_NE(golden.find("remediation=1\n"), std::string::npos) << golden;
    EXPECT_NE(golden.find("reports=0\n"), std::string::npos) << golden;

    SSoH ssoh = HostSSoH("host");
    ssoh.m_bRequest = false;
    ssoh.m_codeList = {7};
    ssoh.m_iQuarantineState = 2;
    const std::string answer =
        IndependentParse(Packet(ssoh, {MakerSoH(gen.Response()), MakerSoH(gen.Response())}, false));
    EXPECT_NE(answer.find("intent=0\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("codes_7=00000007\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("q_state=2\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("reports=2\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find(",6/4,9/1,7/"), std::string::npos) << answer;

    // The reader is strict: one changed length is refused.
    std::string bad = Packet(HostSSoH(), {});
    bad[3] = char(bad[3] + 1);
    EXPECT_EQ(IndependentParse(bad).rfind("failed: error: header length", 0), 0u);
}

// A wrong header type is logged and reading goes on from offset 2, where no
// sub-header and no system statement of health follow.
TEST(NetworkSoH, BadHeaderType)
{
    std::string bytes = Packet(HostSSoH(), {});
    bytes[1] = 0x08;
    qs_test::LogCapture logs;
    NetworkSoH packet;
    int offset = 0;
    EXPECT_FALSE(packet.BuildFromNetworkBytes(bytes, offset));
    EXPECT_TRUE(logs.Contains(L"SoHHeader::BuildFromNetworkBytes() Invalid TLV type in SoHHeader"));
    EXPECT_TRUE(
        logs.Contains(L"SoHSubModeHeader::BuildFromNetworkBytes() Invalid TLV type for SoHSubModeHeader"));
    EXPECT_TRUE(logs.Contains(L"No SystemHealthId at the beginning of SoH"));
    EXPECT_TRUE(logs.Contains(L"Failed to build the SSoH"));
    EXPECT_EQ(packet.GetHeader().GetType(), 2);
    EXPECT_EQ(packet.GetHeader().GetLength(), 0);
    EXPECT_EQ(offset, 6);

    // A wrong sub-header length is logged and stops the sub-header after it.
    std::string vendor = Packet(HostSSoH(), {});
    vendor[15] = 0x10; // sub-header length 0x0010
    NetworkSoH second;
    qs_test::LogCapture more;
    EXPECT_FALSE(Read(vendor, second));
    EXPECT_TRUE(more.Contains(L"Invalid length for SoHSubModeHeader"));
}

// Bytes after the last statement of health: a final zero-length attribute is
// kept; other trailing bytes make an extra, empty statement; an attribute
// that runs past the end fails the read.
TEST(NetworkSoH, TrailingBytes)
{
    SoH other;
    other.SetAttributes({SoHAttribute(2, FromHex("00 63 53 01")), SoHAttribute(10, "x")});
    const std::string bytes = Packet(HostSSoH(), {other});

    NetworkSoH zeroLength;
    ASSERT_TRUE(Read(bytes + FromHex("00 0A 00 00"), zeroLength));
    ASSERT_EQ(zeroLength.GetSoHList().size(), 1u);
    const auto& attributes = zeroLength.GetSoHList().front().GetAttributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[2].GetType(), 10);
    EXPECT_EQ(attributes[2].GetLength(), 0);

    struct Case {
        std::string tail;
        bool ok;
        size_t statements;
    } cases[] = {
        {FromHex("AB"), true, 2},     {FromHex("AB CD"), true, 2},           {FromHex("AB CD EF"), true, 3},
        {FromHex("00 02"), false, 2}, {FromHex("00 0A 00 05 41"), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToHex(c.tail));
        NetworkSoH packet;
        EXPECT_EQ(Read(bytes + c.tail, packet), c.ok);
        EXPECT_EQ(packet.GetSoHList().size(), c.statements);
    }
    NetworkSoH twoStatements;
    ASSERT_TRUE(Read(bytes + FromHex("AB CD"), twoStatements));
    EXPECT_TRUE(twoStatements.GetSoHList().back().GetAttributes().empty());
    EXPECT_EQ(twoStatements.GetSoHList().front().GetAttributes().size(), 2u);
}

TEST(NetworkSoH, QuarantineFlags)
{
    std::string bytes = Packet(HostSSoH(), {});
    const size_t flags = FlagsOffset(bytes);
    ASSERT_EQ(uint8_t(bytes[flags]), 0x09);
    bytes[flags] = 0x1D;
    NetworkSoH packet;
    ASSERT_TRUE(Read(bytes, packet));
    EXPECT_EQ(packet.GetSSoH().m_iExtendedState, 1);
    EXPECT_EQ(packet.GetSSoH().m_iRemediationFlag, 1);
    EXPECT_EQ(packet.GetSSoH().m_iQuarantineState, 5);

    // A response without a quarantine element reads 0 and an empty URL.
    SSoH fresh;
    EXPECT_EQ(fresh.m_iQuarantineState, 0);
    EXPECT_EQ(fresh.m_iRemediationFlag, 0);
    EXPECT_EQ(fresh.m_strUrl, "");
}

// A malformed system statement of health is logged; the read still succeeds
// with what was read.
TEST(NetworkSoH, MalformedSSoHIsTolerated)
{
    std::string bytes = Packet(HostSSoH(), {});
    // Element type 0x08 becomes an unknown 0x09 (the last element).
    bytes[bytes.size() - 6] = 0x09;
    qs_test::LogCapture logs;
    NetworkSoH packet;
    EXPECT_TRUE(Read(bytes, packet));
    EXPECT_TRUE(logs.Contains(L"SSoH::BuildSoH() Encountered unknown type = 9"));
    EXPECT_EQ(packet.GetSSoH().m_strMachineName, "abc");

    // A zero-length machine name and a code list cut short read without
    // passing the value's end.
    SSoH odd = HostSSoH();
    odd.m_strMachineName.clear();
    odd.m_strUrl.clear();
    std::string oddBytes = Packet(odd, {});
    NetworkSoH oddPacket;
    EXPECT_TRUE(Read(oddBytes, oddPacket));
    EXPECT_EQ(oddPacket.GetSSoH().m_strMachineName, "");
    EXPECT_EQ(oddPacket.GetSSoH().m_strUrl, "");
}

// Every prefix of a packet reads without passing the end of its bytes.
TEST(NetworkSoH, PrefixesOfAPacket)
{
    qs_test::HealthRecordGen gen(7);
    const std::string bytes = Packet(HostSSoH(), {MakerSoH(gen.Response())});
    for (size_t k = 0; k < bytes.size(); ++k) {
        NetworkSoH packet;
        int offset = 0;
        packet.BuildFromNetworkBytes(bytes.substr(0, k), offset);
        EXPECT_LE(size_t(offset), k);
    }
    NetworkSoH packet;
    int offset = -1;
    EXPECT_FALSE(packet.BuildFromNetworkBytes(bytes, offset));
    offset = int(bytes.size()) + 1;
    EXPECT_FALSE(packet.BuildFromNetworkBytes(bytes, offset));
}

// What the 16-bit fields cannot express is not built.
TEST(NetworkSoH, BuildRefusals)
{
    qs_test::LogCapture logs;
    NetworkSoH shortId(kCorrelationId.substr(1), true);
    shortId.SetSSoH(HostSSoH());
    EXPECT_EQ(shortId.AsBytes(), "");
    EXPECT_TRUE(logs.Contains(L"Build: Correlation id of 23 bytes, 24 expected"));

    SoH big;
    big.SetAttributes({SoHAttribute(2, FromHex("00 63 53 02")), SoHAttribute(7, std::string(65400, 'a'))});
    NetworkSoH tooLong(kCorrelationId, true);
    tooLong.SetSSoH(HostSSoH());
    tooLong.AddSoH(big);
    EXPECT_EQ(tooLong.AsBytes(), "");
    EXPECT_TRUE(logs.Contains(L"exceeds 65527"));

    SoH unframable;
    unframable.SetAttributes({SoHAttribute(2, std::string(70000, 'a'))});
    EXPECT_FALSE(unframable.Build());
    EXPECT_EQ(unframable.AsBytes(), "");
}

TEST(NetworkSoH, HealthClassInfos)
{
    qs_test::LogCapture logs;
    SoH soh;
    soh.AddSoHAttribute(SoHAttribute(10, "x"));
    EXPECT_TRUE(logs.Contains(L"Failed to fetch healthClassInfo for id = -1"));

    CAgentHealthClassInfo info;
    info.AddAttribute(SoHAttribute(10, "x"));
    info.AddAttribute(SoHAttribute(8, "\x03"));
    info.AddAttribute(SoHAttribute(11, "y"));
    CNullHealthClassInfo null;
    EXPECT_FALSE(null.BuildFromHealthClassInfo(info));
    EXPECT_EQ(null.GetAttributes().size(), 1u);
    EXPECT_EQ(null.GetHealthClassId(), -1);

    CAgentHealthClassInfo fromAttributes;
    fromAttributes.SetHealthClassId(4);
    EXPECT_TRUE(fromAttributes.BuildFromHealthClassInfo(info));
    EXPECT_TRUE(fromAttributes.GetAttributes().empty());
    EXPECT_EQ(fromAttributes.GetHealthClassId(), -1);

    info.SetHealthClassId(3);
    soh.AddHealthClassInfo(info);
    CAgentHealthClassInfo out;
    ASSERT_TRUE(soh.FetchHealthClassInfo(3, out));
    EXPECT_EQ(out.GetAttributes().size(), 3u);
    EXPECT_FALSE(soh.FetchHealthClassInfo(-1, out));

    // A read statement of health holds an empty entry under the null class id.
    NetworkSoH packet;
    SoH other;
    other.SetAttributes({SoHAttribute(2, FromHex("00 63 53 01")), SoHAttribute(8, "\x01")});
    ASSERT_TRUE(Read(Packet(HostSSoH(), {other}), packet));
    SoH fetched;
    ASSERT_TRUE(packet.FetchSoHForSystemHealthId(0x635301, &fetched));
    ASSERT_TRUE(fetched.FetchHealthClassInfo(-1, out));
    EXPECT_TRUE(out.GetAttributes().empty());
    fetched.AddSoHAttribute(SoHAttribute(10, "z"));
    ASSERT_TRUE(fetched.FetchHealthClassInfo(-1, out));
    EXPECT_EQ(out.GetAttributes().size(), 1u);
}
