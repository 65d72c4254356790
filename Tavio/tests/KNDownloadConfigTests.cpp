/*
 * Runs the profile, login, configuration and logo downloads against a gateway started by each test
 * that needs one. Results are judged from three sides: the value or error returned, the gateway's
 * journal of the requests it received, and the lines the client logged. Several pieces of state
 * outlive a single downloader: the added trust anchors, the sleeper, the cookie share, the log and
 * a response cap setting. The fixture therefore prepares or resets them around each test, and a
 * test that needs leftover state, such as an earlier login's cookie, creates it itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/KNDownloadConfig.h"
#include "Tavio/common/utils/KNHTTPRequestOperation.h"
#include "common/HttpClientWrapper/HttpCookieShare.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/gateway/FakeGateway.h"
#include "testsupport/tavio/RecordingLogSink.h"

using namespace Tavio;
using qs_test::FakeGateway;
using qs_test::GatewayCertificate;
using qs_test::GatewayRouteScript;
using qs_test::GatewayScenario;

namespace {

// The ampersand, equals sign and space all have a meaning in a form body, so a password sent
// without escaping would break the login form and show up in the comparisons below.
constexpr const char* kPassword = "p&ss=w rd";
// Expected for an expired certificate as well as for a wrong name, as the table of certificate
// cases shows.
constexpr const char* kMismatch =
    "The identity of this server has not been verified. Server's certificate does not match the name.";
constexpr const char* kSslError =
    "An SSL error has occurred and a secure connection to the server cannot be made.";

// The recorder gets nothing but the wait itself, so the list has to be reachable without an
// object. It lives as long as the process, which is why SetUp empties it.
std::vector<std::chrono::milliseconds>& Sleeps()
{
    static std::vector<std::chrono::milliseconds> sleeps;
    return sleeps;
}

// Returns at once, so a wait the downloader asks for is noted without slowing the test.
void RecordSleep(std::chrono::milliseconds wait)
{
    Sleeps().push_back(wait);
}

// Each call builds a new value. A test can change its own copy freely, or call this again to get
// the expected document.
GatewayScenario Scenario()
{
    GatewayScenario s;
    // Two quoted entries, from which the first test expects exactly one profile, named staff.
    s.loginPage = FakeGateway::LoginPage("\"Staff/staff/x\",\"N/A\"");
    s.userName = "alice";
    s.password = kPassword;
    s.authProfile = "staff";
    s.configDocument = "<tavio_profile><name>corp</name></tavio_profile>";
    return s;
}

class KNDownloadConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets the gateway's Trusted certificate validate through its root. The self-signed ones
        // do not chain to this root and stay refused.
        qs_platform::TrustStoreAddAnchor(FakeGateway::Root().Cert());
        KNDownloadConfig::setSleeper(RecordSleep);
        Sleeps().clear();
        qs_tavio::ClearLoggedLines();
    }
    void TearDown() override
    {
        KNDownloadConfig::setSleeper(nullptr);
        qs_platform::TrustStoreClearAddedAnchors();
        // A session cookie left in the share could go out with a later test's request and spoil
        // its cookie checks.
        VELMAR_COMMON::CHttpCookieShare::Clear();
        // Only the oversized reply test changes this. Resetting it here also covers the case where
        // an assertion ends that test early, because TearDown still runs.
        qs_settings::Set("GatewayResponseCap", "");
    }

    // Every call gives a separate downloader with its own controller, so an accepted certificate
    // or a changed profile does not carry over to the next one. Passing an empty external address
    // with an internal one sets up the tunnel path.
    static std::unique_ptr<KNDownloadConfig> Downloader(const std::string& external,
                                                        const std::string& internal = "")
    {
        auto controller = std::make_shared<Controller>(external, internal, "");
        return std::make_unique<KNDownloadConfig>(controller, std::make_shared<AuthProfile>("staff", ""),
                                                  "alice", kPassword);
    }

    // Looks at all lines logged since the last clear, so it belongs at the end of a test, after
    // the traffic.
    static void ExpectNoSecretLogged()
    {
        for (const auto& line : qs_tavio::LoggedLines()) {
            EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
            // The escaped form needs its own search: escaping changes the password's text, so a
            // logged login form would not contain the plain one.
            EXPECT_EQ(line.text.find(StringByEscapingCharacters(kPassword)), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("<tavio_profile>"), std::string::npos) << line.text;
        }
    }
};

} // namespace

// Follows one downloader through the whole external path: page, login, configuration. The order
// matters, since the last request must carry the cookie that the login produced.
TEST_F(KNDownloadConfigTest, ProfilesThenLoginCarriesTheCookieToTheConfiguration)
{
    FakeGateway gateway(Scenario());
    auto downloader = Downloader(gateway.Address());
    TavioErrorPtr error;
    auto profiles = downloader->getAuthProfiles(true, &error);
    ASSERT_TRUE(profiles) << (error ? error->Text(kTavioLocalizedDescriptionKey) : "");
    ASSERT_EQ(profiles->size(), 1u);
    EXPECT_EQ((*profiles)[0]->name(), "staff");

    auto document = downloader->downloadConfigFromExternalIP(1000, &error, true);
    ASSERT_TRUE(document) << (error ? error->Text(kTavioLocalizedDescriptionKey) : "");
    EXPECT_EQ(*document, Scenario().configDocument);
    EXPECT_FALSE(error);

    const auto journal = gateway.Journal();
    // Fatal on a mismatch, because the lines below index all three entries.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].method + " " + journal[0].target, "GET /tavio/login");
    // The form content type is expected on the GET too, although it has no body.
    EXPECT_EQ(journal[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(journal[1].method + " " + journal[1].target, "POST /tavio/login");
    EXPECT_EQ(journal[1].contentType, "application/x-www-form-urlencoded");
    // The journal shows the password as asterisks, so this line proves only the layout of the
    // form. The match flag and the downloader's own loginForm, checked next, cover the password
    // itself.
    EXPECT_EQ(journal[1].body, "opcode=login&url=%2ftavio%2flogin&needxml=1&uid=alice&passwd=***&vap=staff");
    EXPECT_TRUE(journal[1].passwordMatched);
    EXPECT_EQ(downloader->loginForm(), "opcode=login&url=%2ftavio%2flogin&needxml=1&uid=alice&passwd=" +
                                           StringByEscapingCharacters(kPassword) + "&vap=staff");
    // The fragment stays on this side; the login's cookie goes along.
    EXPECT_EQ(journal[2].target, "/tavio/config?ikever=3&os=osx10.5");
    EXPECT_EQ(journal[2].cookie, "TAVIOSESSION=" + gateway.SessionCookie());
    // The logged address still ends in the # that the journal's target lacks, so the fragment is
    // dropped for sending and not when the address is read.
    EXPECT_TRUE(qs_tavio::Logged("Get config url - https://" + gateway.Address() +
                                 "/tavio/config?ikever=3&os=osx10.5#"));
    ExpectNoSecretLogged();
}

// Without escaping, the name x&uid=mallory would end the vap field after x and add a second uid
// field. Escaped, it stays one value, with & as %26 and = as %3d.
TEST_F(KNDownloadConfigTest, GatewayGivenProfileNameCannotAddFormFields)
{
    GatewayScenario s = Scenario();
    s.authProfile = "";
    FakeGateway gateway(s);
    auto downloader = Downloader(gateway.Address());
    downloader->setAuthProfile(std::make_shared<AuthProfile>("x&uid=mallory", ""));
    TavioErrorPtr error;
    ASSERT_TRUE(downloader->downloadConfigFromExternalIP(1000, &error, true));
    // Entry 0 is the login here, since this test never asks for the profile page.
    EXPECT_EQ(gateway.Journal()[0].body,
              "opcode=login&url=%2ftavio%2flogin&needxml=1&uid=alice&passwd=***&vap=x%26uid%3dmallory");
    // Switching to a PIN changes the form built by the same downloader: the escaped password
    // becomes the pin field, and the user name and profile are no longer sent.
    downloader->setIsPinBasedAuth(true);
    EXPECT_EQ(downloader->loginForm(), "cmd=nextpin&pin=" + StringByEscapingCharacters(kPassword));
}

TEST_F(KNDownloadConfigTest, EmptyLoginReplyStopsBeforeTheConfiguration)
{
    GatewayScenario s = Scenario();
    s.routes[qs_test::kGatewayLoginRoute].emptyBody = true;
    FakeGateway gateway(s);
    TavioErrorPtr error;
    EXPECT_FALSE(Downloader(gateway.Address())->downloadConfigFromExternalIP(1000, &error, true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -14);
    // One entry means the login was sent and the configuration was never requested.
    EXPECT_EQ(gateway.Journal().size(), 1u);
    EXPECT_TRUE(qs_tavio::Logged("Error - Empty response received from server"));
}

// All four download calls must reject an empty address with -13. Where the error is missing, the
// check compares 0 and fails instead of dereferencing null.
TEST_F(KNDownloadConfigTest, EmptyAddressFailsBeforeAnyTraffic)
{
    auto downloader = Downloader("", "");
    TavioErrorPtr error;
    EXPECT_FALSE(downloader->getAuthProfiles(true, &error));
    EXPECT_EQ(error ? error->code : 0, -13);
    // Without the reset, the -13 of the previous call could satisfy the next check even if that
    // call set no error.
    error.reset();
    EXPECT_FALSE(downloader->downloadConfigFromExternalIP(1000, &error, true));
    EXPECT_EQ(error ? error->code : 0, -13);
    error.reset();
    EXPECT_FALSE(downloader->downloadConfigFromInternalIP(&error));
    EXPECT_EQ(error ? error->code : 0, -13);
    error.reset();
    EXPECT_FALSE(downloader->downloadLogo(true, &error));
    EXPECT_EQ(error ? error->code : 0, -13);
    // Shows that the internal path tests its address before it waits, as the tunnel test expects a
    // wait on every request it does make.
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_TRUE(qs_tavio::Logged("Failed to download config from internal ip. Error - Empty internal ip."));
}

TEST_F(KNDownloadConfigTest, TunnelPathWaitsAndSendsNoCookie)
{
    GatewayScenario s = Scenario();
    s.configForTunnel = true;
    FakeGateway gateway(s);
    // A login earlier in the process leaves a cookie for this host.
    ASSERT_TRUE(Downloader(gateway.Address())->doPOSTLoginOperation(gateway.Address(), true, nullptr, true));

    auto downloader = Downloader("", gateway.Address());
    TavioErrorPtr error;
    // Calls through the interface, whose form of this method takes the error by reference; the
    // later call on the downloader itself passes a pointer.
    ConfigDownloadFace& face = *downloader;
    auto document = face.downloadConfigFromInternalIP(error);
    ASSERT_TRUE(document) << (error ? error->Text(kTavioLocalizedDescriptionKey) : "");
    EXPECT_EQ(*document, s.configDocument);
    // The earlier login stored a cookie for this same host, so an empty value means the tunnel
    // request left it out on purpose and not for lack of one.
    EXPECT_EQ(gateway.Journal().back().cookie, "");
    // Exactly one wait of two seconds. The login above used the external path and added none.
    EXPECT_EQ(Sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});

    // It waits also when the request then fails.
    GatewayScenario failing = s;
    failing.routes[qs_test::kGatewayConfigRoute].status = 500;
    FakeGateway broken(failing);
    EXPECT_FALSE(Downloader("", broken.Address())->downloadConfigFromInternalIP(&error));
    EXPECT_EQ(error ? error->code : 0, VELMAR_COMMON::kURLErrorBadServerResponse);
    // The list has not been cleared since the first download, so 2 means the failing request added
    // one wait of its own.
    EXPECT_EQ(Sleeps().size(), 2u);
}

// Each row pairs a certificate and a page status with the error the user would see. Code 0 stands
// for success, 10000 for a refused certificate and -1011 for a bad status. The 898 and 899 rows
// sit on either side of a boundary: 898 still gets the advice to check address and credentials,
// while 899 gets the general request failure and a recovery text.
TEST_F(KNDownloadConfigTest, CertificateAndStatusOfTheProfilePage)
{
    const std::string check = "Check server address and user credentials.\nError- ";
    const struct {
        const char* name;
        GatewayCertificate certificate;
        // Zero leaves the scenario's own status in place.
        int status;
        long code;
        std::string description;
        std::string recovery;
    } cases[] = {
        {"trusted", GatewayCertificate::Trusted, 0, 0, "", ""},
        {"self-signed, typed name", GatewayCertificate::SelfSignedTypedName, 0, 10000, kSslError,
         "Would you like to connect to the server anyway?"},
        {"self-signed, other name", GatewayCertificate::SelfSignedOtherName, 0, 10000, kMismatch,
         "Would you like to connect to the server anyway?"},
        {"expired", GatewayCertificate::Expired, 0, 10000, kMismatch,
         "Would you like to connect to the server anyway?"},
        {"401", GatewayCertificate::Trusted, 401, -1011, check + "unauthorized (401)", ""},
        {"404", GatewayCertificate::Trusted, 404, -1011, check + "not found (404)", ""},
        {"500", GatewayCertificate::Trusted, 500, -1011, check + "internal server error (500)", ""},
        {"898", GatewayCertificate::Trusted, 898, -1011, check + "server error (898)", ""},
        {"899", GatewayCertificate::Trusted, 899, -1011,
         "Request failed: Unexpected server response - server error (899)",
         "Contact your network administrator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The certificate log line is checked for absence too, so one logged by an earlier row
        // must not remain.
        qs_tavio::ClearLoggedLines();
        GatewayScenario s = Scenario();
        if (c.status)
            s.routes[qs_test::kGatewayPageRoute].status = c.status;
        FakeGateway gateway(s, c.certificate);
        TavioErrorPtr error;
        auto profiles = Downloader(gateway.Address())->getAuthProfiles(true, &error);
        EXPECT_EQ(profiles.has_value(), c.code == 0);
        EXPECT_EQ(error ? error->code : 0, c.code);
        if (!error)
            continue;
        EXPECT_EQ(error->domain, c.code == 10000 ? "TavioProfileError" : "KNHTTPRequestOperationErrorDomain");
        EXPECT_EQ(error->Text(kTavioLocalizedDescriptionKey), c.description);
        EXPECT_EQ(error->Text(kTavioLocalizedRecoverySuggestionKey), c.recovery);
        // Compares both ways: the line must appear for a refused certificate and must not appear
        // for a bad status.
        EXPECT_EQ(qs_tavio::Logged("Server has invalid certificate"), c.code == 10000);
    }
}

// Tests the layer under the downloader. A refused certificate is -1012 here, while getAuthProfiles
// reports the same situation as 10000.
TEST_F(KNDownloadConfigTest, TheRequestFlagAndItsRecord)
{
    for (auto certificate : {GatewayCertificate::Trusted, GatewayCertificate::SelfSignedOtherName}) {
        FakeGateway gateway(Scenario(), certificate);
        VELMAR_COMMON::CHttpRequestSpec spec;
        spec.url = "https://" + gateway.Address() + "/tavio/login";
        KNHTTPRequestOperation operation(spec);
        VELMAR_COMMON::CHttpOperationQueue queue;
        operation.runOn(queue);
        const bool trusted = certificate == GatewayCertificate::Trusted;
        EXPECT_EQ(operation.hasValidCertificate(), trusted);
        EXPECT_EQ(operation.error() ? operation.error()->code : 0, trusted ? 0 : -1012);
        // The server's trust must be kept in both cases, so the certificate can be examined even
        // after it was refused.
        ASSERT_TRUE(operation.serverTrustProtectionSpace());
        EXPECT_GT(SecTrustGetCertificateCount(operation.serverTrustProtectionSpace()->serverTrust.get()), 0);
    }
    // No handshake: the flag stays YES and there is no protection space.
    VELMAR_COMMON::CHttpRequestSpec spec;
    // Nothing is expected to listen on this loopback port, so the connection fails before any
    // certificate is seen.
    spec.url = "https://127.0.0.1:1/tavio/login";
    KNHTTPRequestOperation unreachable(spec);
    VELMAR_COMMON::CHttpOperationQueue queue;
    unreachable.runOn(queue);
    // True here does not mean that a certificate passed. Read the flag together with the
    // protection space, which is present only after a handshake.
    EXPECT_TRUE(unreachable.hasValidCertificate());
    EXPECT_FALSE(unreachable.serverTrustProtectionSpace());
    EXPECT_EQ(unreachable.error() ? unreachable.error()->domain : "", "NSURLErrorDomain");
    EXPECT_FALSE(KNHTTPRequestOperation::statusError(204, "GET", spec.url));
}

// Walks through a user's decision to continue: a refused attempt yields a fingerprint, and a new
// attempt that names it may proceed with that certificate alone.
TEST_F(KNDownloadConfigTest, ContinueAcceptsOnlyTheCertificateShown)
{
    FakeGateway gateway(Scenario(), GatewayCertificate::SelfSignedOtherName);
    TavioErrorPtr error;
    EXPECT_FALSE(Downloader(gateway.Address())->getAuthProfiles(true, &error));
    ASSERT_TRUE(error);
    // The refusal itself carries the fingerprint, so the caller needs no second connection to
    // learn what was shown.
    const std::string shown = error->Text(kTavioServerCertificateFingerprintKey);
    ASSERT_FALSE(shown.empty());

    // Without the certificate named, NO still validates.
    EXPECT_FALSE(Downloader(gateway.Address())->getAuthProfiles(false, &error));
    EXPECT_EQ(error ? error->code : 0, 10000);

    // One object is kept for the steps below, because the accepted fingerprint is set on it.
    auto attempt = Downloader(gateway.Address());
    attempt->setAcceptedServerCertificate(shown);
    EXPECT_TRUE(attempt->getAuthProfiles(false, &error));
    ASSERT_TRUE(attempt->downloadConfigFromExternalIP(1000, &error, false));
    // The configuration after that login is validated as the login was.
    EXPECT_EQ(gateway.Journal().size(), 3u);

    // Another certificate in the same attempt is refused.
    FakeGateway other(Scenario(), GatewayCertificate::SelfSignedOtherName);
    // Only the address changes; the accepted fingerprint stays set. The second gateway has the
    // same kind of certificate but not the same one.
    attempt->setController(std::make_shared<Controller>(other.Address(), "", ""));
    EXPECT_FALSE(attempt->getAuthProfiles(false, &error));
    EXPECT_EQ(error ? error->code : 0, 10000);
    EXPECT_TRUE(other.Journal().empty());
}

TEST_F(KNDownloadConfigTest, CancelReturnsTheBlockedDownloadAtOnce)
{
    GatewayScenario s = Scenario();
    s.routes[qs_test::kGatewayPageRoute].neverAnswer = true;
    FakeGateway gateway(s);
    auto downloader = Downloader(gateway.Address());
    TavioErrorPtr error;
    // getAuthProfiles blocks until its request ends, so it needs its own thread. That thread
    // writes the error, which is read here only after the join.
    std::thread blocked([&] { downloader->getAuthProfiles(true, &error); });
    // The request must have reached the gateway before the cancel. A cancel that came too early
    // would find nothing to stop, and the unanswered request would keep the join waiting.
    ASSERT_TRUE(gateway.WaitForRequests(1));
    EXPECT_EQ(downloader->operationCount(), 1u);
    downloader->cancelAllHTTPOperations();
    blocked.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -999);
    EXPECT_EQ(error->domain, "NSURLErrorDomain");
}

TEST_F(KNDownloadConfigTest, OversizedRepliesAndTheLogoAndProbe)
{
    GatewayScenario s = Scenario();
    // Larger than the 2048 byte cap set further down, so the same logo first passes and then
    // fails.
    s.logo = std::string(3000, 'L');
    s.internalAddress = "10.1.0.1";
    FakeGateway gateway(s);
    // Both addresses lead to the same gateway, so the logo is reachable whichever one the flag
    // selects.
    auto downloader = Downloader(gateway.Address(), gateway.Address());
    TavioErrorPtr error;
    auto logo = downloader->downloadLogo(false, &error);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), 3000u);
    // The cap applies to a downloader that already exists, so it is not fixed at construction.
    qs_settings::Set("GatewayResponseCap", "2048");
    EXPECT_FALSE(downloader->downloadLogo(true, &error));
    EXPECT_EQ(error ? error->code : 0, -15);

    // The trust probe: HEAD with the cipher's header.
    VELMAR_COMMON::CHttpRequestSpec spec;
    spec.method = "HEAD";
    spec.url = "https://" + gateway.Address() + "/tavio/login?tc";
    spec.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    KNHTTPRequestOperation probe(spec);
    VELMAR_COMMON::CHttpOperationQueue queue;
    probe.runOn(queue);
    EXPECT_EQ(probe.statusCode(), 200);
    // A HEAD reply has no body, so the internal address travels encrypted in this header. A failed
    // decryption becomes an empty string and shows up as a mismatch.
    EXPECT_EQ(decryptUsing3DES(probe.responseHeader("X-TAVIO")).value_or(""), "10.1.0.1");
    EXPECT_EQ(gateway.Journal().back().method, "HEAD");
}
