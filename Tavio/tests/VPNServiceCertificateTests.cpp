// The VPN service's certificate operations over the configuration stand-in,
// the scriptable plug-in and a scratch keychain, on a manual clock: the main
// queue is drained as the clock moves.
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/services/VPNServiceCertificate.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/tests/KeychainTestSupport.h"
#include "Tavio/tests/VPNServiceFixture.h"
#include "Tavio/tests/VPNTestProfiles.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Dispatch/Dispatch.h"
#include "testsupport/ManualClock.h"
#include "testsupport/tavio/FakeTunnelPlugin.h"
#include "testsupport/tavio/TavioFakes.h"

using namespace Tavio;
using qs_test::CertSpec;
using qs_test::TestIdentity;
using tavio_test::Doc;

namespace {

const char* const kConnects = tavio_test::kConnectingScript;
const char* const kChecksAccess =
    R"({"certificateAccess": true, "start": [{"status": 1}, {"afterMs": 100, "status": 2}]})";

// IKEv1 without a pre-shared key: certificate authentication.
Doc CertificateDoc(bool savesPasswords = true, std::vector<std::string> controllers = {"gw1"},
                   int maxReconnects = 3)
{
    Doc doc;
    doc.controllers = std::move(controllers);
    doc.login = std::string("<tavio_save_passwords>") + (savesPasswords ? "1" : "0") +
                "</tavio_save_passwords><tavio_max_reconnect_attempts>" + std::to_string(maxReconnects) +
                "</tavio_max_reconnect_attempts>";
    doc.ikes = {"<ike_version>1</ike_version><encryption>AES_CBC</encryption><hash>SHA1</hash>"
                "<group>MODP_2048</group><lifetime>86400</lifetime>"};
    return doc;
}

std::string Failed(int code)
{
    return "vpnFailedToStartConnection 2 " + std::to_string(KNError::errorWithCode(code)->code);
}

class VPNServiceCertificateTest : public tavio_test::VPNServiceFixture<tavio_test::KeychainTest> {
protected:
    TavioProfilePtr Prepare(const Doc& doc = CertificateDoc()) { return VPNServiceFixture::Prepare(doc); }
    void Send(Message message)
    {
        service->sendMsg(message);
        Run();
    }
    void Connect() { Send(Message::messageWithType("VPNConnect")); }
    // A certificate choice on the bus (null: no item).
    static Message Choice(const char* type, CFTypeRef certificate)
    {
        Message message = Message::messageWithType(type);
        if (certificate) {
            CFRef<CFMutableDictionaryRef> chosen = NewDictionary();
            CFDictionarySetValue(chosen.get(), kVPNConfigurationKeyCertificateRef, certificate);
            message.setItem(chosen.get(), StringOf(type).get());
        }
        return message;
    }
    static CFRef<CFDataRef> Record(const TestIdentity& id)
    {
        return VPNServiceCertificate::CertificateRecord(Cert(id).get());
    }
    // The stored record of each configuration, in order ("" for none).
    static std::vector<std::string> StoredSummaries(const std::vector<std::string>& names)
    {
        std::vector<std::string> out;
        for (const std::string& name : names) {
            auto config =
                CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(StringOf(name).get(), false));
            auto data =
                CFRef<CFDataRef>::Adopt(config ? GetVPNConfigurationLocalCertificate(config.get()) : nullptr);
            auto plist = CFRef<CFPropertyListRef>::Adopt(
                data ? CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr) : nullptr);
            out.push_back(
                plist ? tavio_test::Text(static_cast<CFDictionaryRef>(plist.get()), CFSTR("certSummary"))
                      : std::string());
        }
        return out;
    }
    void Mark()
    {
        VPNServiceFixture::Mark();
        m_journalMark = plugin->Journal().size();
    }
    std::vector<std::string> Starts() const
    {
        std::vector<std::string> out;
        const std::vector<std::string> all = plugin->Journal();
        for (size_t i = m_journalMark; i < all.size(); ++i)
            if (all[i].rfind("Start ", 0) == 0)
                out.push_back(all[i].substr(0, 6) +
                              (all[i].find("denied") != std::string::npos ? "denied" : "ok"));
        return out;
    }

    VPNServiceCertificate certificates;
    size_t m_journalMark = 0;
};

// What a certificate start does with the stored record, the keychain and the
// plug-in's access check.
struct StartCase {
    const char* name;
    enum Stored { None, Valid, Expired, Absent } stored;
    bool agentAllowed;
    bool savesPasswords;
    bool checksAccess;
    std::vector<std::string> reports;
    std::vector<std::string> starts;
};

class VPNServiceCertificateStartTest : public VPNServiceCertificateTest,
                                       public ::testing::WithParamInterface<StartCase> {};

TEST_P(VPNServiceCertificateStartTest, StartWithStoredCertificate)
{
    const StartCase& c = GetParam();
    CertSpec spec = CertSpec::Ca("alice cert");
    if (c.stored == StartCase::Expired) {
        spec.notBeforeOffset = -7200;
        spec.notAfterOffset = -3600;
    }
    const TestIdentity id = TestIdentity::SelfSigned(spec);
    Load(c.checksAccess ? kChecksAccess : kConnects);
    Prepare(CertificateDoc(c.savesPasswords));
    if (c.stored == StartCase::Valid || c.stored == StartCase::Expired)
        AddIdentity(id, c.agentAllowed ? std::vector<std::string>{Agent()} : std::vector<std::string>{});
    if (c.stored != StartCase::None) {
        ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(id).get()));
    }
    Mark();
    Connect();
    EXPECT_EQ(c.reports, Reports());
    EXPECT_EQ(c.starts, Starts());
    // Every start asks again while the record stays.
    Mark();
    Connect();
    if (c.starts.empty()) {
        EXPECT_EQ(c.reports, Reports());
    }
    EXPECT_EQ(std::vector<std::string>{c.stored == StartCase::None ? "" : "alice cert"},
              StoredSummaries({"gw1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VPNServiceCertificateStartTest,
    ::testing::Values(
        StartCase{"NoRecord", StartCase::None, true, true, false, {"vpnNeedXauthInput 2"}, {}},
        StartCase{
            "NotInKeychain", StartCase::Absent, true, true, false, {Failed(-25), "vpnNeedXauthInput 2"}, {}},
        StartCase{"Expired", StartCase::Expired, true, true, false, {Failed(-9), "vpnNeedXauthInput 2"}, {}},
        StartCase{
            "IKEv1WithoutSavedPassword", StartCase::Absent, true, false, false, {"vpnNeedXauthInput 1"}, {}},
        StartCase{"Valid",
                  StartCase::Valid,
                  false,
                  true,
                  false,
                  {"vpnStateDidChange 1", "vpnStateDidChange 2"},
                  {"Start ok"}},
        StartCase{"AgentInAccessList",
                  StartCase::Valid,
                  true,
                  true,
                  true,
                  {"vpnStateDidChange 1", "vpnStateDidChange 2"},
                  {"Start ok"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The plug-in refuses an identity whose key the agent may not use: the tunnel
// drops with -14994, the record goes, a counted reconnect asks for a new
// choice; with no attempt left the user hears that the attempts are spent.
TEST_F(VPNServiceCertificateTest, CertificateErrorFromTunnel)
{
    const TestIdentity locked = TestIdentity::SelfSigned(CertSpec::Ca("locked cert"));
    Load(kChecksAccess);
    Prepare(CertificateDoc(true, {"gw1", "gw2"}));
    AddIdentity(locked, {});
    ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(locked).get()));
    Mark();
    Connect();
    EXPECT_EQ(std::vector<std::string>{"Start denied"}, Starts());
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 1", "vpnStateDidChange 0",
                                        "vpnDisconnectedWithError " +
                                            std::to_string(KNError::errorWithIKECode(-14994)->code),
                                        "reconnectAttempt 1/3", "vpnNeedXauthInput 2"}),
              Reports());
    EXPECT_EQ((std::vector<std::string>{"", ""}), StoredSummaries({"gw1", "gw2"}));
    EXPECT_EQ(1u, service->retryAttempt());

    // The agent is let in: the next choice connects.
    ASSERT_TRUE(CertificateUtils::setIdentityACL(IdentityOf(EntryAt(Entries(), 0)), Agent(), nullptr));
    Mark();
    Send(Choice("CertificateSelected", Cert(locked).get()));
    EXPECT_EQ(std::vector<std::string>{"Start ok"}, Starts());
    EXPECT_TRUE(service->isConnected());
}

// With no attempt left the record stays and the user hears it.
TEST_F(VPNServiceCertificateTest, CertificateErrorWithoutAttemptsLeft)
{
    const TestIdentity locked = TestIdentity::SelfSigned(CertSpec::Ca("locked cert"));
    Prepare(CertificateDoc(true, {"gw1"}, 0));
    ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(locked).get()));
    Mark();
    certificates.handleCertificateError(*service, service->runningVPNConfig());
    EXPECT_EQ(std::vector<std::string>{"vpnDisconnectedMaxReconnectAttempted 0"}, Reports());
    EXPECT_EQ(0, service->lastVPNConnectionStatus());
    EXPECT_EQ(std::vector<std::string>{"locked cert"}, StoredSummaries({"gw1"}));
}

// A first choice starts a fresh connect; a choice after a failed stored
// certificate is a counted reconnect. The record reaches every configuration.
TEST_F(VPNServiceCertificateTest, UserChoiceConnectsOrReconnects)
{
    const TestIdentity chosen = TestIdentity::SelfSigned(CertSpec::Ca("chosen cert"));
    const TestIdentity absent = TestIdentity::SelfSigned(CertSpec::Ca("gone cert"));
    Prepare(CertificateDoc(true, {"gw1", "gw2"}));
    AddIdentity(chosen, {Agent()});

    Mark();
    Send(Choice("CertificateSelected", Cert(chosen).get()));
    EXPECT_EQ((std::vector<std::string>{"vpnStateDidChange 1", "vpnStateDidChange 2"}), Reports());
    EXPECT_EQ(0u, service->retryAttempt());
    EXPECT_EQ((std::vector<std::string>{"chosen cert", "chosen cert"}), StoredSummaries({"gw1", "gw2"}));
    Send(Message::messageWithType("VPNDisconnect"));

    ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(absent).get()));
    Connect();
    Mark();
    Send(Choice("CertificateSelected", Cert(chosen).get()));
    EXPECT_EQ(
        (std::vector<std::string>{"reconnectAttempt 1/3", "vpnStateDidChange 1", "vpnStateDidChange 2"}),
        Reports());

    // A choice whose reference is not a certificate cannot be stored.
    Send(Message::messageWithType("VPNDisconnect"));
    Mark();
    Send(Choice("CertificateSelected", CFSTR("not a certificate")));
    EXPECT_EQ(std::vector<std::string>{Failed(-9)}, Reports());
}

// An update is refused unless the tunnel is down, and an update message
// without a certificate removes the record.
TEST_F(VPNServiceCertificateTest, UpdateOnlyWhileDisconnected)
{
    const TestIdentity first = TestIdentity::SelfSigned(CertSpec::Ca("first cert"));
    Load(R"({"start": [{"status": 1}]})");
    Prepare();
    AddIdentity(first, {Agent()});
    ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(first).get()));
    const std::string id = qs_platform::vpn::ConfigurationId(service->runningVPNConfig());
    const TestIdentity second = TestIdentity::SelfSigned(CertSpec::Ca("second cert"));
    CFRef<CFMutableDictionaryRef> chosen = NewDictionary();
    CFDictionarySetValue(chosen.get(), kVPNConfigurationKeyCertificateRef, Cert(second).get());

    for (int status : {1, 2, 3, -1}) {
        SCOPED_TRACE(status);
        qs_platform::vpn::PostStatus(id, status);
        Run(std::chrono::milliseconds(10));
        EXPECT_FALSE(certificates.updateVPNConfigurationCertificate(*service, chosen.get()));
        EXPECT_FALSE(certificates.updateVPNConfigurationCertificate(*service, nullptr));
        EXPECT_EQ(std::vector<std::string>{"first cert"}, StoredSummaries({"gw1"}));
    }
    qs_platform::vpn::PostStatus(id, 2);
    Run(std::chrono::milliseconds(10));
    Mark();
    Send(Choice("CertificateUpdate", Cert(second).get()));
    EXPECT_EQ(std::vector<std::string>{"vpnOperationFailedWitError 10003"}, Reports());

    qs_platform::vpn::PostStatus(id, 0);
    Run(std::chrono::milliseconds(10));
    Send(Choice("CertificateUpdate", Cert(second).get()));
    EXPECT_EQ(std::vector<std::string>{"second cert"}, StoredSummaries({"gw1"}));
    Send(Choice("CertificateUpdate", nullptr));
    EXPECT_EQ(std::vector<std::string>{""}, StoredSummaries({"gw1"}));

    // A dictionary whose reference is not a certificate.
    CFRef<CFMutableDictionaryRef> wrong = NewDictionary();
    CFDictionarySetValue(wrong.get(), kVPNConfigurationKeyCertificateRef, CFSTR("not a certificate"));
    EXPECT_FALSE(certificates.updateVPNConfigurationCertificate(*service, wrong.get()));
}

// Storing a record: no configuration answers NO; a configuration the
// platform refuses to store reports -1; the record survives the re-creation
// of the configurations.
TEST_F(VPNServiceCertificateTest, StoringTheRecord)
{
    const TestIdentity id = TestIdentity::SelfSigned(CertSpec::Ca("kept cert"));
    EXPECT_FALSE(certificates.certSetCertificateReferece(*service, Record(id).get()));
    EXPECT_FALSE(certificates.setSelectedCertToConfigRef(*service, nullptr, Record(id).get()));

    Prepare(CertificateDoc(true, {"gw1", "gw2"}));
    ASSERT_TRUE(certificates.certSetCertificateReferece(*service, Record(id).get()));
    CFRef<CFDataRef> kept;
    CFRef<CFStringRef> password;
    EXPECT_TRUE(service->getVPNConfigurationCertificate(kept, password));
    EXPECT_TRUE(kept);
    EXPECT_FALSE(password);

    // A new plug-in version re-creates the configurations.
    ASSERT_TRUE(service->configureOSVPNSubsystem(*service->tavioConnectionProfile()));
    EXPECT_EQ((std::vector<std::string>{"kept cert", "kept cert"}), StoredSummaries({"gw1", "gw2"}));

    Load(R"({"failCalls": ["VPNConfigurationSet"]})");
    Mark();
    EXPECT_FALSE(certificates.certSetCertificateReferece(*service, nullptr));
    EXPECT_EQ((std::vector<std::string>{Failed(-1), Failed(-1)}), Reports());
    EXPECT_EQ((std::vector<std::string>{"kept cert", "kept cert"}), StoredSummaries({"gw1", "gw2"}));
}

TEST_F(VPNServiceCertificateTest, ValidityIsExpiryOnly)
{
    CertSpec future = CertSpec::Ca("future");
    future.notBeforeOffset = 3600;
    TavioErrorPtr error = KNError::errorWithCode(-1);
    EXPECT_FALSE(VPNServiceCertificate::isValidCertificate(nullptr, &error));
    EXPECT_EQ(-1, error->code);
    EXPECT_FALSE(
        VPNServiceCertificate::isValidCertificate(Cert(TestIdentity::SelfSigned(future)).get(), &error));
    EXPECT_EQ(KNError::errorWithCode(-9)->code, error->code);
    // Self-signed and untrusted, but in its validity period.
    EXPECT_TRUE(VPNServiceCertificate::isValidCertificate(
        Cert(TestIdentity::SelfSigned(CertSpec::Ca("untrusted"))).get(), &error));
    EXPECT_FALSE(error);
}

// The EC certificate: its password kept only in cipher form, imported from a
// private temporary file that is gone afterwards, whatever the outcome.
class VPNServiceECCertificateTest : public VPNServiceCertificateTest {
protected:
    void SetUp() override
    {
        VPNServiceCertificateTest::SetUp();
        const char* before = std::getenv("TMPDIR");
        m_tmpdir = before ? std::optional<std::string>(before) : std::nullopt;
        setenv("TMPDIR", (root.Path() + "/tmp").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_tmpdir)
            setenv("TMPDIR", m_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        VPNServiceCertificateTest::TearDown();
    }
    static CFRef<CFDataRef> Pkcs12(const TestIdentity& id, const char* password)
    {
        PKCS12* p12 = PKCS12_create(password, "ec", id.Key(), id.Cert(), nullptr, 0, 0, 0, 0, 0);
        unsigned char* der = nullptr;
        const int n = p12 ? i2d_PKCS12(p12, &der) : 0;
        PKCS12_free(p12);
        CFRef<CFDataRef> data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, der, n));
        OPENSSL_free(der);
        return data;
    }
    // Everything left below the temporary folder.
    std::vector<std::string> TempLeftovers() const
    {
        std::vector<std::string> out;
        const std::filesystem::path tmp = root.Path() + "/tmp";
        if (std::filesystem::exists(tmp))
            for (const auto& e : std::filesystem::recursive_directory_iterator(tmp))
                if (e.path().parent_path() != tmp || !e.is_directory() ||
                    e.path().filename() !=
                        std::filesystem::path(AppConfigurationInfo::GetTempDir()).filename())
                    out.push_back(e.path().string());
        return out;
    }
    std::optional<std::string> m_tmpdir;
};

TEST_F(VPNServiceECCertificateTest, ImportFromVendorData)
{
    CertSpec spec = CertSpec::Ca("ec cert");
    spec.key = qs_test::KeyKind::EcP384;
    const TestIdentity ec = TestIdentity::SelfSigned(spec);
    Doc doc = CertificateDoc(true, {"gw1", "gw2"});
    doc.general = "<tavio_enable_suiteb>1</tavio_enable_suiteb>";
    Prepare(doc);

    EXPECT_TRUE(certificates.setECCertData(*service, Pkcs12(ec, "secret").get(), std::string("wrong")));
    for (const char* name : {"gw1", "gw2"}) {
        auto vendor = service->getVendorDataForAdaptor(StringOf(name).get());
        const std::string stored = tavio_test::Text(vendor.get(), CFSTR("ecpass"));
        EXPECT_NE("wrong", stored);
        EXPECT_EQ("wrong", plainString(stored).value_or(""));
        EXPECT_TRUE(CFDictionaryGetValue(vendor.get(), CFSTR("eccert")));
    }
    // Each configuration keeps its own controller's internal address.
    EXPECT_EQ("10.0.0.2",
              tavio_test::Text(service->getVendorDataForAdaptor(CFSTR("gw2")).get(), CFSTR("internaladdr")));

    // A password the bytes do not open: no identity, no file left.
    qs_tavio::ClearLoggedLines();
    certificates.checkVendorDataAndInitializeECCertificate(*service);
    EXPECT_FALSE(Entries());
    EXPECT_EQ(std::vector<std::string>{}, TempLeftovers());
    EXPECT_TRUE(qs_tavio::Logged("Unable to install certificate from path"));

    EXPECT_TRUE(certificates.setECCertData(*service, Pkcs12(ec, "secret").get(), std::string("secret")));
    certificates.checkVendorDataAndInitializeECCertificate(*service);
    ASSERT_TRUE(Entries());
    EXPECT_EQ(1, CFArrayGetCount(Entries().get()));
    EXPECT_TRUE(HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(Entries(), 0)), Agent().c_str()));
    EXPECT_EQ(std::vector<std::string>{}, TempLeftovers());
    EXPECT_FALSE(qs_tavio::Logged("secret"));

    // An empty password clears both values.
    SetText(const_cast<CFMutableDictionaryRef>(static_cast<const QSCFDictionary*>(service->vpnData())),
            "ecpass", "");
    certificates.checkVendorDataAndInitializeECCertificate(*service);
    EXPECT_FALSE(CFDictionaryGetValue(service->getVendorDataForAdaptor(CFSTR("gw1")).get(), CFSTR("eccert")));
    EXPECT_FALSE(CFDictionaryGetValue(service->getVendorDataForAdaptor(CFSTR("gw1")).get(), CFSTR("ecpass")));
}

TEST_F(VPNServiceECCertificateTest, TemporaryFolderCannotBeMade)
{
    Doc doc = CertificateDoc();
    doc.general = "<tavio_enable_suiteb>1</tavio_enable_suiteb>";
    Prepare(doc);
    const TestIdentity ec = TestIdentity::SelfSigned(CertSpec::Ca("ec cert"));
    ASSERT_TRUE(certificates.setECCertData(*service, Pkcs12(ec, "pw").get(), std::string("pw")));
    // A file where the temporary folder should be.
    root.Write("tmp", "not a folder");
    qs_tavio::ClearLoggedLines();
    certificates.checkVendorDataAndInitializeECCertificate(*service);
    EXPECT_TRUE(qs_tavio::Logged("Failed to write data to temporary cert file path"));
    EXPECT_FALSE(Entries());

    unlink((root.Path() + "/tmp").c_str());
    certificates.checkVendorDataAndInitializeECCertificate(*service);
    struct stat folder {};
    ASSERT_EQ(0, stat(AppConfigurationInfo::GetTempDir().c_str(), &folder));
    EXPECT_EQ(0700u, folder.st_mode & 0777);
    EXPECT_TRUE(Entries());
    EXPECT_EQ(std::vector<std::string>{}, TempLeftovers());
}

} // namespace
