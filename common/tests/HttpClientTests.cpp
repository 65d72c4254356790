#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "common/HttpClientWrapper/CertUtils.h"
#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

using namespace VELMAR_COMMON;
using qs_test::CertSpec;
using qs_test::HttpReply;
using qs_test::HttpRequest;
using qs_test::ServerOptions;
using qs_test::TestIdentity;
using qs_test::TlsTestServer;
namespace fs = std::filesystem;

namespace {

// One throw-away PKI per test process: a trusted root and the server
// certificates of every kind the tests need.
struct Pki {
    TestIdentity root = TestIdentity::SelfSigned(CertSpec::Ca("Test Root"));
    TestIdentity stranger = TestIdentity::SelfSigned(CertSpec::Ca("Unknown Root"));

    std::shared_ptr<TestIdentity> Issue(const TestIdentity& issuer, CertSpec spec)
    {
        return std::make_shared<TestIdentity>(TestIdentity::IssuedBy(issuer, spec));
    }
    std::shared_ptr<TestIdentity> Trusted() { return Issue(root, CertSpec::Server("127.0.0.1")); }
    std::shared_ptr<TestIdentity> Unknown() { return Issue(stranger, CertSpec::Server("127.0.0.1")); }
    std::shared_ptr<TestIdentity> Expired()
    {
        CertSpec spec = CertSpec::Server("127.0.0.1");
        spec.notBeforeOffset = -10L * 24 * 3600;
        spec.notAfterOffset = -24L * 3600;
        return Issue(root, spec);
    }
    std::shared_ptr<TestIdentity> WrongHost() { return Issue(root, CertSpec::Server("policy.example.test")); }
    // A leaf signed by itself; a chain of one self-signed CA certificate that
    // names the host; a leaf of a trusted intermediate the server leaves out.
    std::shared_ptr<TestIdentity> SelfSignedLeaf()
    {
        return std::make_shared<TestIdentity>(TestIdentity::SelfSigned(CertSpec::Server("127.0.0.1")));
    }
    std::shared_ptr<TestIdentity> SelfSignedCa()
    {
        CertSpec spec = CertSpec::Server("127.0.0.1");
        spec.isCa = true;
        spec.keyUsage = "digitalSignature,keyCertSign";
        return std::make_shared<TestIdentity>(TestIdentity::SelfSigned(spec));
    }
    std::shared_ptr<TestIdentity> OfIntermediate()
    {
        return Issue(TestIdentity::IssuedBy(root, CertSpec::Ca("Test Intermediate")),
                     CertSpec::Server("127.0.0.1"));
    }
};

Pki& ThePki()
{
    static Pki pki;
    return pki;
}

ServerOptions Tls(std::shared_ptr<TestIdentity> id)
{
    ServerOptions o;
    o.identity = std::move(id);
    return o;
}

ServerOptions Plain()
{
    ServerOptions o;
    o.tls = false;
    return o;
}

TlsTestServer::Handler Echo()
{
    return [](const HttpRequest& r) { return HttpReply::Ok("echo " + r.method + " " + r.target); };
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { qs_platform::TrustStoreAddAnchor(ThePki().root.Cert()); }
    void TearDown() override
    {
        qs_platform::TrustStoreClearAddedAnchors();
        SystemUtils::SetAgentServiceMode(false);
        CHttpClientWrapper::SetTraceEnabled(false);
        qs_settings::Set("DownloadCap", "");
    }

    CHttpResponseSPtr Get(TlsTestServer& server, const std::string& url, bool verify = true,
                          const std::string& data = "")
    {
        return client.DoSubmit(server.HostPort(), true, url, data, "", false, false, verify);
    }

    // Names of the files below the folder (recursively).
    static std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             ++it)
            if (it->is_regular_file())
                out.push_back(it->path().lexically_relative(folder).string());
        return out;
    }

    CHttpClientWrapper client;
};

} // namespace

TEST_F(HttpClientTest, GetWithDataOverVerifiedTls)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    auto r = Get(server, "/agent", true, "a=1&b=%20x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);
    EXPECT_TRUE(r->IsSuccess());
    EXPECT_EQ(r->GetResponseBody(), "echo GET /agent?a=1&b=%20x");
    EXPECT_EQ(r->GetStatusText(), ""); // no Reason-Phrase header

    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].version, "HTTP/1.1");
    EXPECT_EQ(reqs[0].Header("User-Agent"), "Sentrel");
    EXPECT_THAT(reqs[0].tlsVersion, ::testing::AnyOf("TLSv1.2", "TLSv1.3"));
    // HTTP/1.1 is the only protocol offered.
    EXPECT_THAT(reqs[0].offeredAlpn, ::testing::Not(::testing::Contains("h2")));
}

TEST_F(HttpClientTest, FullUrlIsBuiltFromHostUnlessTheUrlHasAScheme)
{
    TlsTestServer tls(Tls(ThePki().Trusted()), Echo());
    TlsTestServer plain(Plain(), Echo());
    struct Case {
        TlsTestServer* server;
        bool useHttps;
        std::string url;
        std::string body;
    } cases[] = {
        {&tls, true, "/agent", "echo GET /agent"},
        {&plain, false, "/agent", "echo GET /agent"},
        {&tls, false, tls.BaseUrl() + "/given", "echo GET /given"}, // the url's scheme wins
        {&plain, true, plain.BaseUrl() + "/given", "echo GET /given"},
    };
    for (const auto& c : cases) {
        auto r = client.DoSubmit(c.server->HostPort(), c.useHttps, c.url, "", "", false, false, true);
        ASSERT_TRUE(r) << c.url;
        EXPECT_EQ(r->GetResponseBody(), c.body) << c.url;
    }
}

TEST_F(HttpClientTest, GetDataOnAUrlWithQueryIsRefusedAndLeavesTheClientClean)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    try {
        Get(server, "/p?x=1", true, "a=1");
        FAIL() << "no exception";
    } catch (const AgentException& e) {
        EXPECT_STREQ(e.what(), "Wrong method invoked, the get URL already some params set");
    }
    EXPECT_EQ(server.Requests().size(), 0u);
    auto r = Get(server, "/p?x=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "echo GET /p?x=1");
}

TEST_F(HttpClientTest, PostSendsTheDataWithItsContentType)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        return HttpReply::Ok(r.method + " " + std::to_string(r.body.size()));
    });
    std::string xml = "<auth user=\"u\">" + std::string(5000, 'x') + "</auth>";
    auto r = client.DoSubmit(server.HostPort(), true, "/v2/Access/agent", xml, CHttpUtils::CONTENT_TYPE_XML,
                             true, false, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "POST " + std::to_string(xml.size()));
    // An empty POST goes out with an empty body.
    r = client.DoSubmit(server.HostPort(), true, "/probe", "", CHttpUtils::CONTENT_TYPE_ASCII, true, false,
                        true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "POST 0");

    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, xml);
    EXPECT_EQ(reqs[0].HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(reqs[1].Header("Content-Length"), "0");
}

// The certificates carry 20-octet serials, as OpenSSL's tools make them, and
// the check writes its debug lines with each certificate's fields.
TEST_F(HttpClientTest, RejectedCertificatesGiveAnErrorResponseUnlessTheCheckIsOff)
{
    qs_test::LogCapture log;
    struct Case {
        const char* name;
        std::shared_ptr<TestIdentity> id;
        bool sendIssuers;
    } cases[] = {
        {"self-signed leaf", ThePki().SelfSignedLeaf(), true},
        {"self-signed chain of one", ThePki().SelfSignedCa(), true},
        {"issuer missing", ThePki().OfIntermediate(), false},
        {"unknown CA", ThePki().Unknown(), true},
        {"expired", ThePki().Expired(), true},
        {"wrong host name", ThePki().WrongHost(), true},
    };
    for (const auto& c : cases) {
        ServerOptions options = Tls(c.id);
        options.sendIssuers = c.sendIssuers;
        TlsTestServer server(options, Echo());
        auto r = Get(server, "/agent", true);
        if (!r) {
            ADD_FAILURE() << c.name << ": no error response";
            continue;
        }
        EXPECT_TRUE(r->IsError()) << c.name;
        EXPECT_TRUE(r->IsCurlError()) << c.name;
        EXPECT_FALSE(r->IsSuccess()) << c.name;
        EXPECT_EQ(r->GetStatusCode(), -1) << c.name;
        EXPECT_EQ(r->GetCurlErrorCode(), 60) << c.name;
        EXPECT_FALSE(r->GetErrorMsg().empty()) << c.name;
        EXPECT_EQ(server.Requests().size(), 0u) << c.name;

        r = Get(server, "/agent", false);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetStatusCode(), 200) << c.name;
    }
}

TEST_F(HttpClientTest, EveryRequestJudgesByTheTrustStoreAsItIsNow)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    auto r = Get(server, "/agent", true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);

    qs_platform::TrustStoreClearAddedAnchors();
    r = Get(server, "/agent", true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCurlErrorCode(), 60);

    qs_platform::TrustStoreAddAnchor(ThePki().root.Cert());
    r = Get(server, "/agent", true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClientTest, ServerCertificateFingerprintIsKeptAcceptedOrNot)
{
    auto trusted = ThePki().Trusted();
    auto unknown = ThePki().Unknown();
    TlsTestServer good(Tls(trusted), Echo());
    TlsTestServer bad(Tls(unknown), Echo());
    const std::string goodPrint = CertUtils::GetCertFingerprint(trusted->Cert());
    const std::string badPrint = CertUtils::GetCertFingerprint(unknown->Cert());
    ASSERT_EQ(goodPrint.size(), 64u);
    EXPECT_EQ(goodPrint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(goodPrint, badPrint);

    struct Case {
        const char* name;
        TlsTestServer* server;
        bool verify;
        std::string fingerprint;
        int status;
    } cases[] = {
        {"verified", &good, true, goodPrint, 200},
        {"not checked", &bad, false, badPrint, 200},
        {"rejected", &bad, true, badPrint, -1},
    };
    for (const Case& c : cases) {
        auto r = Get(*c.server, "/agent", c.verify);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetStatusCode(), c.status) << c.name;
        EXPECT_EQ(client.GetServerCertFingerprint(), c.fingerprint) << c.name;
    }

    // Each request starts afresh: plain HTTP and a refused connection show none.
    TlsTestServer plain(Plain(), Echo());
    EXPECT_TRUE(client.DoSubmit(plain.HostPort(), false, "/agent", "", "", false, false, true));
    EXPECT_EQ(client.GetServerCertFingerprint(), "");
    ASSERT_TRUE(Get(bad, "/agent", false));
    const std::string gone = bad.HostPort();
    bad.Stop();
    EXPECT_FALSE(client.DoSubmit(gone, true, "/agent", "", "", false, false, false));
    EXPECT_EQ(client.GetServerCertFingerprint(), "");

    // Downloads note it too.
    qs_test::ScratchDir dir;
    EXPECT_NE(client.DownloadFile("https://" + gone + "/f", true, dir / "f"), 0);
    EXPECT_EQ(client.DownloadFile("https://" + good.HostPort() + "/f", true, dir / "f"), 0);
    EXPECT_EQ(client.GetServerCertFingerprint(), goodPrint);
}

TEST_F(HttpClientTest, PinnedCertificateIsTheOnlyOneAcceptedWithoutVerification)
{
    auto accepted = ThePki().Unknown();
    TlsTestServer pinnedServer(Tls(accepted), Echo());
    TlsTestServer otherUnknown(Tls(ThePki().Unknown()), Echo());
    TlsTestServer trusted(Tls(ThePki().Trusted()), Echo());
    const std::string pin = CertUtils::GetCertFingerprint(accepted->Cert());

    std::string upper = pin;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    client.SetPinnedServerCertificate(upper);
    EXPECT_EQ(client.GetPinnedServerCertificate(), pin);

    struct Case {
        const char* name;
        TlsTestServer* server;
        bool verify;
        int status;
    } cases[] = {
        {"the accepted certificate, chain unchecked", &pinnedServer, false, 200},
        {"another untrusted certificate", &otherUnknown, false, -1},
        {"a trusted certificate that is not the accepted one", &trusted, false, -1},
        // With verification on the trust store decides; the pin is not used.
        {"verified, trusted", &trusted, true, 200},
        {"verified, the accepted but untrusted certificate", &pinnedServer, true, -1},
    };
    for (const Case& c : cases) {
        const size_t before = c.server->Requests().size();
        auto r = Get(*c.server, "/agent", c.verify);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetStatusCode(), c.status) << c.name;
        if (c.status == -1) {
            EXPECT_TRUE(r->IsCurlError()) << c.name;
            EXPECT_EQ(r->GetCurlErrorCode(), 60) << c.name;
            EXPECT_EQ(c.server->Requests().size(), before) << c.name << ": nothing reached the server";
        }
    }

    // The host name of the accepted certificate is checked only for a request
    // that carries credentials.
    auto wrongHostId = ThePki().WrongHost();
    TlsTestServer namedWrong(Tls(wrongHostId), Echo());
    client.SetPinnedServerCertificate(CertUtils::GetCertFingerprint(wrongHostId->Cert()));
    ASSERT_EQ(Get(namedWrong, "/v2/Access/agent", false)->GetStatusCode(), 200);
    client.SetRequestCarriesCredentials(true);
    auto r = Get(namedWrong, "/v2/Access/agent", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCurlErrorCode(), 60);

    // Without a pin an unchecked request takes any certificate again.
    client.SetRequestCarriesCredentials(false);
    client.SetPinnedServerCertificate("");
    EXPECT_EQ(Get(otherUnknown, "/agent", false)->GetStatusCode(), 200);
}

TEST_F(HttpClientTest, ServerSendingItsIntermediateIsTrusted)
{
    auto intermediate = std::make_shared<TestIdentity>(
        TestIdentity::IssuedBy(ThePki().root, CertSpec::Ca("Test Intermediate")));
    auto leaf = ThePki().Issue(*intermediate, CertSpec::Server("127.0.0.1"));
    TlsTestServer server(Tls(leaf), Echo());
    auto r = Get(server, "/agent", true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);
}

TEST_F(HttpClientTest, RequestsWithCredentialsKeepTheHostCheckWhenVerificationIsOff)
{
    qs_test::LogCapture log;
    client.SetRequestCarriesCredentials(true);
    TlsTestServer wrongHost(Tls(ThePki().WrongHost()), Echo());
    auto r = Get(wrongHost, "/v2/Access/agent", false);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->IsError());
    EXPECT_EQ(r->GetCurlErrorCode(), 60);
    EXPECT_EQ(wrongHost.Requests().size(), 0u);
    EXPECT_TRUE(log.Contains(L"Request carries credentials"));

    // The chain is not checked, only the name.
    TlsTestServer unknownCa(Tls(ThePki().Unknown()), Echo());
    r = Get(unknownCa, "/v2/Access/agent", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);

    client.SetRequestCarriesCredentials(false);
    r = Get(wrongHost, "/agent/index.html", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);
}

// Whether this machine's TLS library has the suite: a system policy may take
// some out (the finite-field DHE ones, say), and a client offers only what
// its library has.
static bool LibraryHasSuite(const std::string& suite)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    const bool has = ctx && SSL_CTX_set_cipher_list(ctx, suite.c_str()) == 1;
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return has;
}

TEST_F(HttpClientTest, OffersExactlyTheSixCipherSuitesForTls12)
{
    const std::set<std::string> six{"DHE-RSA-AES128-GCM-SHA256",     "DHE-RSA-AES256-GCM-SHA384",
                                    "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
                                    "ECDHE-RSA-AES128-GCM-SHA256",   "ECDHE-RSA-AES256-GCM-SHA384"};
    std::set<std::string> listed;
    std::istringstream words(CHttpClientWrapper::CIPHER_LIST);
    for (std::string suite; words >> suite;)
        listed.insert(suite);
    EXPECT_EQ(listed, six);

    std::set<std::string> expected;
    for (const std::string& suite : six)
        if (LibraryHasSuite(suite))
            expected.insert(suite);
    ASSERT_FALSE(expected.empty());
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    ASSERT_TRUE(Get(server, "/agent"));
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    std::set<std::string> tls12;
    for (const auto& c : reqs[0].offeredCiphers)
        if (c.rfind("TLS_", 0) != 0) // TLS 1.3 suites are named TLS_...
            tls12.insert(c);
    EXPECT_EQ(tls12, expected);
}

TEST_F(HttpClientTest, NegotiatesTls12OrLaterWithListedSuitesOnly)
{
    CertSpec rsaSpec = CertSpec::Server("127.0.0.1");
    rsaSpec.key = qs_test::KeyKind::Rsa2048;
    auto rsa = ThePki().Issue(ThePki().root, rsaSpec);
    auto ec = ThePki().Trusted();
    struct Case {
        const char* name;
        std::shared_ptr<TestIdentity> id;
        int maxVersion;
        const char* ciphers;
        bool works;
        const char* cipher;
    } cases[] = {
        {"TLS 1.3", ec, 0, "", true, nullptr},
        {"TLS 1.2 ECDSA", ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true,
         "ECDHE-ECDSA-AES256-GCM-SHA384"},
        {"TLS 1.2 DHE-RSA", rsa, TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", true,
         "DHE-RSA-AES128-GCM-SHA256"},
        {"TLS 1.2 unlisted CBC suite", ec, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false, nullptr},
        {"TLS 1.2 unlisted ChaCha suite", rsa, TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", false, nullptr},
        {"TLS 1.1", ec, TLS1_1_VERSION, "", false, nullptr},
    };
    for (const auto& c : cases) {
        if (c.cipher && !LibraryHasSuite(c.cipher)) {
            std::cout << "skipped \"" << c.name << "\": this machine's TLS library has no " << c.cipher
                      << "\n";
            continue;
        }
        ServerOptions o = Tls(c.id);
        o.maxVersion = c.maxVersion;
        o.cipherList = c.ciphers;
        TlsTestServer server(o, Echo());
        auto r = Get(server, "/agent", true);
        if (!c.works) {
            EXPECT_FALSE(r) << c.name; // handshake failure: no answer
            EXPECT_EQ(server.Requests().size(), 0u) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetStatusCode(), 200) << c.name;
        auto reqs = server.Requests();
        ASSERT_EQ(reqs.size(), 1u);
        if (c.cipher) {
            EXPECT_EQ(reqs[0].tlsVersion, "TLSv1.2") << c.name;
            EXPECT_EQ(reqs[0].cipher, c.cipher) << c.name;
        } else {
            EXPECT_EQ(reqs[0].tlsVersion, "TLSv1.3") << c.name;
        }
    }
}

TEST_F(HttpClientTest, RequestsLeaveFromTheLocalAddress)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    ASSERT_TRUE(Get(server, "/a"));
    client.SetLocalAddress(IpAddress("127.0.0.2"));
    ASSERT_TRUE(Get(server, "/b"));
    ASSERT_EQ(client.DownloadFile(server.BaseUrl() + "/c", true, qs_test::ScratchDir() / "f"), 0);
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].peerAddress, "127.0.0.1");
    EXPECT_EQ(reqs[1].peerAddress, "127.0.0.2");
    EXPECT_EQ(reqs[2].peerAddress, "127.0.0.2");

    // An address this machine does not have: the request cannot leave.
    client.SetLocalAddress(IpAddress("192.0.2.1"));
    EXPECT_FALSE(Get(server, "/d"));
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(HttpClientTest, RedirectsAreReportedAndNeverFollowed)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply r = HttpReply::Status(302, "Found", "moved");
        r.headers = {{"location", "/next"}}; // any case
        return r;
    });
    auto r = client.DoSubmit(server.HostPort(), true, "/start", "", "", false, false, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->IsRedirectResponse());
    EXPECT_EQ(r->GetStatusCode(), 302);
    EXPECT_EQ(r->GetRedirectLocation(), server.BaseUrl() + "/next");
    EXPECT_EQ(r->GetResponseBody(), "");

    qs_test::LogCapture log;
    EXPECT_FALSE(client.DoSubmit(server.HostPort(), true, "/start", "", "", false, true, true));
    EXPECT_TRUE(log.Contains(L"FollowRedirect: Not implemented."));
    EXPECT_EQ(server.Requests().size(), 2u); // nothing was followed

    qs_test::ScratchDir dir;
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/file", true, dir / "f"), -1);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST_F(HttpClientTest, RedirectWithoutLocationFailsCleanly)
{
    bool first = true;
    TlsTestServer server(Tls(ThePki().Trusted()), [&first](const HttpRequest&) {
        if (std::exchange(first, false)) {
            HttpReply r = HttpReply::Status(302, "Found", "stale body");
            r.headers = {{"Reason-Phrase", "Stale"}, {"Set-Cookie", "stale=1"}};
            return r;
        }
        return HttpReply::Ok("fresh");
    });
    CHttpResponseSPtr r;
    EXPECT_NO_THROW(r = Get(server, "/start"));
    EXPECT_FALSE(r);
    std::string leftover;
    client.GetResponseBody(leftover);
    EXPECT_EQ(leftover, "");
    EXPECT_FALSE(client.GetHeaderFromResponse("Set-Cookie", leftover));

    r = Get(server, "/again");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "fresh");
    EXPECT_EQ(r->GetStatusText(), "");
}

TEST_F(HttpClientTest, HeaderLinesAreSplitAtTheFirstBlankOrColonAndTrimmed)
{
    auto feed = [this](const std::string& line) {
        std::string copy = line;
        EXPECT_EQ(CHttpClientWrapper::ReadHeaderDataCB(copy.data(), 1, copy.size(), &client), copy.size());
    };
    for (const char* line : {"HTTP/1.1 200 OK\r\n", "Content-Type:  \t text/html  \r\n",
                             "Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n", "X-Empty:\r\n", "\r\n"})
        feed(line);
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"HTTP/1.1", "200 OK"}, {"Content-Type", "text/html"}, {"content-type", "text/html"},
        {"Set-Cookie", "a=1"},  {"SET-COOKIE", "a=1"},         {"X-Empty", ""},
        {" ", "\r\n"},
    };
    for (const auto& c : cases) {
        std::string value = "unset";
        EXPECT_TRUE(client.GetHeaderFromResponse(c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    std::string value;
    EXPECT_FALSE(client.GetHeaderFromResponse("Location", value));
    EXPECT_EQ(CHttpClientWrapper::ReadHeaderDataCB(nullptr, 1, 0, nullptr), 0u);
}

TEST_F(HttpClientTest, StatusTextComesFromTheReasonPhraseHeader)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply r = HttpReply::Status(202, "Accepted", "queued");
        r.headers = {{"reason-phrase", "  Queued for review  "}};
        return r;
    });
    auto r = Get(server, "/agent");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 202);
    EXPECT_EQ(r->GetStatusText(), "Queued for review");
    EXPECT_TRUE(r->IsSuccess());
}

TEST_F(HttpClientTest, DownloadCreatesMissingFoldersAndReplacesTheFile)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        HttpReply reply = HttpReply::Ok("");
        reply.streamedLength = r.target == "/big" ? 3u * 1024 * 1024 + 7 : 0;
        if (r.target == "/empty")
            reply.body = "";
        else if (r.target != "/big")
            reply.body = "script body";
        return reply;
    });
    qs_test::ScratchDir dir;
    std::string path = dir / "one/two/three/script.sh";
    ASSERT_EQ(client.DownloadFile(server.BaseUrl() + "/script", true, path), 0);
    EXPECT_EQ(qs_test::ReadFile(path), "script body");

    ASSERT_EQ(client.DownloadFile(server.BaseUrl() + "/big", true, path), 0);
    std::string big = qs_test::ReadFile(path);
    ASSERT_EQ(big.size(), 3u * 1024 * 1024 + 7);
    bool pattern = true;
    for (size_t i = 0; i < big.size() && pattern; ++i)
        pattern = big[i] == qs_test::StreamedByte(i);
    EXPECT_TRUE(pattern);

    ASSERT_EQ(client.DownloadFile(server.BaseUrl() + "/empty", true, path), 0);
    EXPECT_EQ(qs_test::ReadFile(path), "");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"one/two/three/script.sh"});
}

TEST_F(HttpClientTest, FailedDownloadsLeaveNothingBehind)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        if (r.target == "/missing")
            return HttpReply::Status(404, "Not Found", "no such file");
        if (r.target == "/nocontent")
            return HttpReply::Status(204, "No Content");
        HttpReply cut = HttpReply::Ok("only part of it");
        cut.declaredLength = 1000; // the connection closes early
        return cut;
    });
    TlsTestServer untrusted(Tls(ThePki().Unknown()), Echo());
    qs_test::ScratchDir dir;
    std::string fresh = dir / "a/b/c/new.bin";
    std::string existing = dir.Write("old.bin", "previous");
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {server.BaseUrl() + "/missing", 22},   {server.BaseUrl() + "/nocontent", 22},
        {server.BaseUrl() + "/truncated", 18},                              // CURLE_PARTIAL_FILE
        {untrusted.BaseUrl() + "/x", 60},      {"file:///etc/hostname", 1}, // CURLE_UNSUPPORTED_PROTOCOL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.DownloadFile(c.url, true, fresh), c.code) << c.url;
        EXPECT_EQ(client.DownloadFile(c.url, true, existing), c.code) << c.url;
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"old.bin"}) << c.url;
        EXPECT_EQ(qs_test::ReadFile(existing), "previous") << c.url;
    }
}

TEST_F(HttpClientTest, DownloadToAnUnwritablePlaceGivesTheSystemError)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    qs_test::ScratchDir dir;
    std::string file = dir.Write("plain", "x");
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/x", true, file + "/sub/f"), ENOTDIR);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"plain"});
}

TEST_F(HttpClientTest, DownloadsPastTheCapFailAndLeaveNothingBehind)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        HttpReply reply;
        reply.streamedLength = r.target == "/small" ? 1024 * 1024 : 48u * 1024 * 1024;
        reply.noLength = r.target == "/unsized";
        return reply;
    });
    qs_settings::Set("DownloadCap", std::to_string(1024 * 1024));
    qs_test::ScratchDir dir;
    qs_test::LogCapture log;
    const std::string fresh = dir / "new/script.sh";
    const std::string existing = dir.Write("old.sh", "previous");
    for (const char* target : {"/sized", "/unsized"}) {
        EXPECT_EQ(client.DownloadFile(server.BaseUrl() + target, true, fresh), 63) << target;
        EXPECT_EQ(client.DownloadFile(server.BaseUrl() + target, true, existing), 63) << target;
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"old.sh"}) << target;
        EXPECT_EQ(qs_test::ReadFile(existing), "previous");
    }
    EXPECT_EQ(log.Count(L"bytes larger than 1048576 bytes; not saved"), 2u);    // declared length
    EXPECT_EQ(log.Count(L"Download larger than 1048576 bytes; not saved"), 2u); // counted
    // A body of exactly the cap is saved.
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/small", true, fresh), 0);
    EXPECT_EQ(fs::file_size(fresh), 1024u * 1024);
}

TEST_F(HttpClientTest, DownloadFoldersAndFilesArePrivateWhateverTheUmask)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    qs_test::ScratchDir dir;
    const mode_t old = ::umask(0);
    const int code = client.DownloadFile(server.BaseUrl() + "/script", true, dir / "a/b/script.sh");
    ::umask(old);
    ASSERT_EQ(code, 0);
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    EXPECT_EQ(mode(dir / "a"), 0700u);
    EXPECT_EQ(mode(dir / "a/b"), 0700u);
    EXPECT_EQ(mode(dir / "a/b/script.sh"), 0600u);
    EXPECT_EQ(qs_test::ReadFile(dir / "a/b/script.sh"), "echo GET /script");
}

TEST_F(HttpClientTest, CancelStaysSetUntilReset)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    qs_test::ScratchDir dir;
    qs_test::LogCapture log;
    client.CancelRequest();
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/f", true, dir / "f"), 42);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    EXPECT_FALSE(Get(server, "/a"));
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/f", true, dir / "f"), 42);
    EXPECT_FALSE(Get(server, "/b"));
    EXPECT_EQ(log.Count(L"ProgressCB: Cancelling current request"), 4u) << "once per aborted transfer";

    client.ResetCancel();
    auto r = Get(server, "/c");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "echo GET /c");
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/f", true, dir / "f"), 0);
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsAWaitingRequest)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        if (r.target == "/hang") {
            HttpReply h;
            h.neverAnswer = true;
            return h;
        }
        return HttpReply::Ok("ok");
    });
    std::thread canceller([&] {
        if (server.WaitForRequests(1))
            client.CancelRequest();
    });
    qs_test::ScratchDir dir;
    int code = client.DownloadFile(server.BaseUrl() + "/hang", true, dir / "f");
    canceller.join();
    EXPECT_EQ(code, 42);
    EXPECT_FALSE(Get(server, "/after"));
    client.ResetCancel();
    auto r = Get(server, "/after");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody(), "ok");
}

TEST_F(HttpClientTest, ServersThatNeverAnswerAreCutOffByTheTimeOuts)
{
    TlsTestServer silent(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply h;
        h.neverAnswer = true;
        return h;
    });
    ServerOptions noHandshake = Tls(ThePki().Trusted());
    noHandshake.acceptOnly = true;
    TlsTestServer mute(noHandshake, Echo());
    qs_test::ScratchDir dir;
    qs_test::LogCapture log;

    // The whole-request limit.
    client.SetConnectionRequestTimeout(1);
    EXPECT_FALSE(Get(silent, "/agent"));
    EXPECT_TRUE(log.Contains(L"Error - 28("));
    EXPECT_EQ(client.DownloadFile(silent.BaseUrl() + "/f", true, dir / "f"), 28);

    // The stall limit alone, with no whole-request limit.
    client.SetConnectionRequestTimeout(0);
    client.SetStallTimeout(1);
    EXPECT_EQ(client.DownloadFile(silent.BaseUrl() + "/f", true, dir / "f"), 28);

    // The connect limit covers the TLS handshake.
    client.SetStallTimeout(0);
    client.SetConnectionTimeout(1);
    EXPECT_EQ(client.DownloadFile(mute.BaseUrl() + "/f", true, dir / "f"), 28);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST_F(HttpClientTest, ProgressIsReportedInFivePercentSteps)
{
    std::vector<int> seen;
    client.SetDownloadProgressCB([&seen](int p) {
        seen.push_back(p);
        return 0;
    });
    auto run = [&](curl_off_t total, curl_off_t step) {
        seen.clear();
        for (curl_off_t done = 0; done <= total; done += step)
            EXPECT_EQ(CHttpClientWrapper::ProgressCB(&client, total, done, 0, 0), 0);
        return seen;
    };
    std::vector<int> fives;
    for (int p = 5; p <= 100; p += 5)
        fives.push_back(p);
    EXPECT_EQ(run(1000, 1), fives);
    EXPECT_TRUE(run(0, 1).empty()) << "a total of 0 reports nothing";
    // Already at 100: nothing is reported twice.
    EXPECT_TRUE(run(1000, 1).empty());

    // A fresh transfer (the client starts each request at 0) of 3 GB.
    CHttpClientWrapper big;
    big.SetDownloadProgressCB([&seen](int p) {
        seen.push_back(p);
        return 0;
    });
    seen.clear();
    const curl_off_t total = 3LL * 1024 * 1024 * 1024;
    for (curl_off_t done = 0; done <= total; done += 1024 * 1024)
        CHttpClientWrapper::ProgressCB(&big, total, done, 0, 0);
    EXPECT_EQ(seen, fives);
    EXPECT_EQ(CHttpClientWrapper::ProgressCB(nullptr, 10, 5, 0, 0), 0);
}

TEST_F(HttpClientTest, ProgressCallbackCanAbortADownload)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply r;
        r.streamedLength = 8 * 1024 * 1024;
        return r;
    });
    int last = 0;
    client.SetDownloadProgressCB([&last](int p) {
        last = p;
        return p >= 50 ? 1 : 0;
    });
    qs_test::ScratchDir dir;
    EXPECT_EQ(client.DownloadFile(server.BaseUrl() + "/big", true, dir / "big"), 42);
    EXPECT_GE(last, 50);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST_F(HttpClientTest, UserAgentAndHeadersOnly)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    client.SetUserAgentVersion("6.10.1.181134");
    EXPECT_EQ(client.GetUserAgent(), "Sentrel 6.10.1.181134");
    client.SetReadOnlyHeaders(true);
    auto r = Get(server, "/agent/index.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 200);
    EXPECT_EQ(r->GetResponseBody(), "");
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "HEAD");
    EXPECT_EQ(reqs[0].Header("User-Agent"), "Sentrel 6.10.1.181134");
}

TEST_F(HttpClientTest, AgentServiceFlavour)
{
    // The headless service's controller sets the mode before it makes clients.
    SystemUtils::SetAgentServiceMode(true);
    CHttpClientWrapper service;
    EXPECT_EQ(service.GetUserAgent(), "SentrelAgentService");
    service.SetUserAgentVersion("1.2");
    EXPECT_EQ(service.GetUserAgent(), "SentrelAgentService 1.2");
    TlsTestServer server(Tls(ThePki().Unknown()), Echo());
    // A certificate failure is an error response there too: the service
    // reports such a server as failing validation.
    auto r = service.DoSubmit(server.HostPort(), true, "/agent", "", "", false, false, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), -1);
    EXPECT_EQ(r->GetCurlErrorCode(), 60);
    r = service.DoSubmit(server.HostPort(), true, "/agent", "", "", false, false, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "SentrelAgentService 1.2");
}

TEST_F(HttpClientTest, OversizedAnswersFailWithoutBeingKept)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest& r) {
        return HttpReply::Ok(std::string(r.target == "/big" ? 4096 : 1024, 'b'));
    });
    client.SetMaxResponseBodySize(2048);
    EXPECT_FALSE(Get(server, "/big"));
    auto r = Get(server, "/small");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResponseBody().size(), 1024u);

    TlsTestServer headers(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply reply = HttpReply::Ok("x");
        for (int i = 0; i < 400; ++i)
            reply.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'h'));
        return reply;
    });
    EXPECT_FALSE(Get(headers, "/"));
}

TEST_F(HttpClientTest, TraceIsOffUnlessEnabledAndMasksCredentials)
{
    TlsTestServer server(Tls(ThePki().Trusted()), [](const HttpRequest&) {
        HttpReply r = HttpReply::Ok("secret-body");
        r.headers = {{"Set-Cookie", "session=secret-cookie"}};
        return r;
    });
    qs_test::ScratchDir logs;
    ASSERT_TRUE(Get(server, "/agent"));
    EXPECT_TRUE(FilesIn(logs.Path()).empty());

    CHttpClientWrapper::SetTraceEnabled(true, logs.Path());
    ASSERT_TRUE(Get(server, "/agent"));
    std::string trace = qs_test::ReadFile(logs / "curl_log.txt");
    EXPECT_NE(trace.find("> GET /agent HTTP/1.1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("< Set-Cookie: ***"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    struct stat st;
    ASSERT_EQ(::stat((logs / "curl_log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link in place of the trace file is not followed.
    qs_test::ScratchDir other;
    std::string target = other.Write("target", "untouched");
    ASSERT_EQ(::symlink(target.c_str(), (other / "curl_log.txt").c_str()), 0);
    CHttpClientWrapper::SetTraceEnabled(true, other.Path());
    ASSERT_TRUE(Get(server, "/agent"));
    EXPECT_EQ(qs_test::ReadFile(target), "untouched");
}

TEST_F(HttpClientTest, TraceGoesToTheAgentLogFolderByDefault)
{
    TlsTestServer server(Tls(ThePki().Trusted()), Echo());
    qs_test::ScratchDir root;
    SystemUtils::SetRootFolder(root.Path());
    // Root writes to the system log folder, anyone else to the user's own.
    ::setenv("HOME", "/home/u", 1);
    std::string folder = ::geteuid() == 0 ? root / "Library/Logs/QuillgateSentrel"
                                          : root / "home/u/Library/Logs/QuillgateSentrel";
    fs::create_directories(folder);
    CHttpClientWrapper::SetTraceEnabled(true);
    auto r = Get(server, "/agent");
    SystemUtils::SetRootFolder("");
    ASSERT_TRUE(r);
    EXPECT_NE(qs_test::ReadFile(folder + "/curl_log.txt").find("> GET /agent"), std::string::npos);
}
