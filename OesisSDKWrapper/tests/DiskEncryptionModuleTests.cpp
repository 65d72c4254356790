#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "OesisSDKWrapper/OesisV4/AMOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/DEOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/FWOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"
#include "OesisSDKWrapper/OesisV4/PMOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/VMOesisV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonEncryptionStateResult.h"
#include "ReplyText.h"
#include "SdkWorld.h"
#include "testsupport/LogCapture.h"

namespace {

using JSON_WRAPPER::COesisJsonEncryptionStateResult;
using qs_test::Read;

std::string EncryptionReply(const std::string& members)
{
    return qs_test::ReplyWith(members, 1009);
}

TEST(EncryptionStateReplyTest, Locations)
{
    struct Case {
        const char* name;
        std::string members;
        std::vector<std::string> locations; // each location's text
        std::vector<std::wstring> logged;
    };
    const std::vector<Case> cases = {
        {"one object in place of an array",
         R"("locations":{"path":" /Volumes/Data \n","type":"PHYSICAL","state":"Suspended","algorithm":"AES",)"
         R"("strength":256})",
         {"Path=/Volumes/Data Type=Physical (1) State=Suspended (4) Algorithm=AES Strength=256"},
         {L"Deserialize: Locations type is object."}},
        {"no locations", "", {}, {L"Deserialize: Invalid locations data type = 0"}},
        {"locations a string",
         R"("locations":"disk")",
         {},
         {L"Deserialize: Invalid locations data type = 4"}},
        {"unknown type and state texts, only a path",
         R"("locations":[{"path":"/a","type":"network","state":"decrypting"},{"path":"/b"}])",
         {"Path=/a Type=Unknown (0) State=Unknown (-1)", "Path=/b Type=Unknown (0) State=Unknown (-1)"},
         {}},
        {"null and number elements skipped, the rest in order",
         R"("locations":[null,{"path":"/a","state":"ENCRYPTED"},7,{"path":"/b","type":"file"}])",
         {"Path=/a Type=Unknown (0) State=Encrypted (2)", "Path=/b Type=File (6) State=Unknown (-1)"},
         {L"Deserialize: Failed to parse location info at index - 0",
          L"Deserialize: Failed to parse location info at index - 2"}},
        {"mistyped location members keep their defaults",
         R"("locations":[{"path":1,"type":2,"state":true,"algorithm":[],"strength":"256"}])",
         {"Path= Type=Unknown (0) State=Unknown (-1)"},
         {L"ParseLocationInfo: Invalid path data type = 1", L"ParseLocationInfo: Invalid type data type = 1",
          L"ParseLocationInfo: Invalid state data state = 5",
          L"ParseLocationInfo: Invalid algorithm data algorithm = 6",
          L"ParseLocationInfo: Invalid strength data strength = 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        COesisJsonEncryptionStateResult parser;
        ASSERT_EQ(Read(parser, EncryptionReply(c.members)), 0);
        std::vector<std::string> texts;
        for (const auto& location : parser.GetEncryptionState().m_locations)
            texts.push_back(location.ToString());
        EXPECT_EQ(texts, c.locations);
        for (const std::wstring& line : c.logged)
            EXPECT_TRUE(log.Contains(line)) << std::string(line.begin(), line.end());
    }
}

TEST(EncryptionStateReplyTest, FlagsSignatureAndReplacement)
{
    qs_test::LogCapture log;
    COesisJsonEncryptionStateResult parser;
    ASSERT_EQ(Read(parser, EncryptionReply(R"("signature":-7,"fully_encrypted":1,"encryption_active":true,)"
                                           R"("locations":[{"path":"/a"},{"path":"/b"}])")),
              0);
    OesisDiskEncryptionState state = parser.GetEncryptionState();
    EXPECT_EQ(state.m_signature, -7);
    EXPECT_FALSE(state.m_fullyEncrypted);
    EXPECT_TRUE(state.m_encryptionActive);
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid fully_encrypted data type = 1"));
    EXPECT_EQ(state.ToString(),
              "Signature=-7 FullyEncrypted=false EncryptionActive=true LocationsList=[(Path=/a "
              "Type=Unknown (0) State=Unknown (-1)),(Path=/b Type=Unknown (0) State=Unknown (-1))]");

    // A second reply replaces the whole record.
    ASSERT_EQ(Read(parser, EncryptionReply(R"("fully_encrypted":true,"locations":[{"path":"/c"}])")), 0);
    state = parser.GetEncryptionState();
    EXPECT_EQ(state.m_signature, -1);
    EXPECT_TRUE(state.m_fullyEncrypted);
    EXPECT_FALSE(state.m_encryptionActive);
    ASSERT_EQ(state.m_locations.size(), 1u);
    EXPECT_EQ(state.m_locations[0].m_path, "/c");
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid signature data type = 0"));

    EXPECT_EQ(Read(parser, R"({"result":{"method":1009}})"), 1);
    EXPECT_EQ(Read(parser, R"({"result":5})"), 1);
    EXPECT_EQ(parser.GetEncryptionState().m_locations.size(), 1u);
}

class DiskEncryptionModuleTest : public qs_test::SdkWorld {
protected:
    static OesisProductInfo Vault()
    {
        OesisProductInfo product;
        product.m_signature = 11;
        product.m_productName = "Vault";
        return product;
    }
};

const char* const kVaultFixture = R"({"products": [{"signature": 11, "encryption": {
    "fully_encrypted": true, "encryption_active": true,
    "locations": [{"path": "/", "type": "physical", "state": "encrypted", "algorithm": "XTS-AES", "strength": 128}]}}]})";

TEST_F(DiskEncryptionModuleTest, StateRoundTripShowsThePasswordOnlyAsItsLength)
{
    Start(kVaultFixture);
    CDEOesisV4Impl module;
    OesisDiskEncryptionState state;
    qs_test::LogCapture log;
    ASSERT_EQ(module.GetDiskEncryptionState(Vault(), state), 0);
    EXPECT_EQ(LastRequest(), R"({"input":{"method":1009,"password":"","signature":11}})");
    EXPECT_TRUE(log.Contains(L"\"password\":\"<0 characters>\""));
    EXPECT_EQ(state.ToString(),
              "Signature=11 FullyEncrypted=true EncryptionActive=true LocationsList=[(Path=/ "
              "Type=Physical (1) State=Encrypted (2) Algorithm=XTS-AES Strength=128)]");
    EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(DiskEncryptionModuleTest, FailuresLeaveTheStateUntouched)
{
    for (const char* answer : {R"({"code": -6})", R"({"status": -9})", R"({"raw": "{\"result\":[]}"})",
                               R"({"raw": ""})", R"({"reply": null})"}) {
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        Start(std::string(R"({"products": [{"signature": 11}], "answers": {"1009": )") + answer + "}}");
        CDEOesisV4Impl module;
        OesisDiskEncryptionState state;
        state.m_signature = 99;
        EXPECT_LT(module.GetDiskEncryptionState(Vault(), state), 0);
        EXPECT_EQ(state.m_signature, 99);
        EXPECT_EQ(Outstanding(), 0u);
    }
}

// The modules keep no state: calls from several threads each get their own
// answer (and run clean under ThreadSanitizer).
TEST_F(DiskEncryptionModuleTest, ConcurrentModuleCalls)
{
    Start(R"({"products": [{"signature": 11, "product": {"id": 1, "name": "Vault"}, "categories": [3],
                            "version": "2.1", "enabled": true, "encryption": {"fully_encrypted": true},
                            "rtp": true, "patches": [{"kb_id": "KB1"}], "vms": [{"vm_id": "g"}]}]})");
    CDEOesisV4Impl encryption;
    CFWOesisV4Impl firewall;
    COesisCoreV4Impl core;
    CAMOesisV4Impl antiMalware;
    CPMOesisV4Impl patchAgent;
    CVMOesisV4Impl virtualMachines;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                OesisDiskEncryptionState state;
                OesisAppStatus status;
                std::vector<OesisProductInfo> products;
                if (encryption.GetDiskEncryptionState(Vault(), state) != 0 || !state.m_fullyEncrypted)
                    ++failures;
                if (firewall.GetFirewallStatus(Vault(), status) != 0 || !status.m_enabled)
                    ++failures;
                if (core.DetectProducts(3, products) != 0 || products.size() != 1 ||
                    products[0].m_version != "2.1")
                    ++failures;
                OesisAVRTPStatus rtp;
                OesisPatchAgentPatchesList patches;
                OesisVirtualMachineList guests;
                if (antiMalware.GetAntiVirusRTPStatus(Vault(), rtp) != 0 || !rtp.m_rtpStatus)
                    ++failures;
                if (patchAgent.GetPatchAgentMissingPatches(Vault(), patches) != 0 ||
                    patches.m_patches.size() != 1)
                    ++failures;
                if (virtualMachines.GetVirtualMachineVMList(Vault(), guests) != 0 ||
                    guests.m_virtualMachines.size() != 1)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Outstanding(), 0u);
}

} // namespace
