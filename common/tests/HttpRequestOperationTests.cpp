#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <thread>

#include "common/HttpClientWrapper/CertUtils.h"
#include "common/HttpClientWrapper/HttpCookieShare.h"
#include "common/HttpClientWrapper/HttpOperationQueue.h"
#include "common/HttpClientWrapper/HttpRequestOperation.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

using namespace VELMAR_COMMON;
using qs_test::CertSpec;
using qs_test::HttpReply;
using qs_test::HttpRequest;
using qs_test::ServerOptions;
using qs_test::TestIdentity;
using qs_test::TlsTestServer;

namespace {

struct OperationPki {
    TestIdentity root = TestIdentity::SelfSigned(CertSpec::Ca("Operation Root"));
    std::shared_ptr<TestIdentity> trusted =
        std::make_shared<TestIdentity>(TestIdentity::IssuedBy(root, CertSpec::Server("127.0.0.1")));
    std::shared_ptr<TestIdentity> selfSigned =
        std::make_shared<TestIdentity>(TestIdentity::SelfSigned(CertSpec::Server("127.0.0.1")));
    std::shared_ptr<TestIdentity> other =
        std::make_shared<TestIdentity>(TestIdentity::SelfSigned(CertSpec::Server("127.0.0.1")));
};

OperationPki& Pki()
{
    static OperationPki pki;
    return pki;
}

ServerOptions Tls(std::shared_ptr<TestIdentity> id)
{
    ServerOptions o;
    o.identity = std::move(id);
    return o;
}

std::string Fingerprint(const TestIdentity& id)
{
    return CertUtils::GetCertFingerprint(id.Cert());
}

class HttpRequestOperationTest : public ::testing::Test {
protected:
    void SetUp() override { qs_platform::TrustStoreAddAnchor(Pki().root.Cert()); }
    void TearDown() override
    {
        qs_platform::TrustStoreClearAddedAnchors();
        CHttpCookieShare::Clear();
    }

    static std::shared_ptr<CHttpRequestOperation> Run(CHttpRequestSpec spec)
    {
        auto op = std::make_shared<CHttpRequestOperation>(std::move(spec));
        op->Run();
        return op;
    }
};

} // namespace

TEST_F(HttpRequestOperationTest, MethodsHeadersAndBodies)
{
    TlsTestServer server(Tls(Pki().trusted), [](const HttpRequest& r) {
        HttpReply reply = HttpReply::Ok(r.method == "HEAD" ? "" : r.method + ":" + r.body);
        reply.headers.emplace_back("X-Echo", r.Header("x-mine"));
        return reply;
    });
    for (const char* method : {"GET", "POST", "HEAD"}) {
        SCOPED_TRACE(method);
        CHttpRequestSpec spec;
        spec.method = method;
        spec.url = server.BaseUrl() + "/path?q=1#fragment";
        spec.headers.emplace_back("x-mine", "value");
        spec.body = std::string(method) == "POST" ? "a=1&b=2" : "";
        auto op = Run(spec);
        EXPECT_EQ(op->ErrorCode(), 0) << op->ErrorDescription();
        EXPECT_EQ(op->Status(), 200);
        EXPECT_EQ(op->ResponseHeader("x-echo"), "value");
        EXPECT_EQ(op->Body(), std::string(method) == "HEAD" ? "" : std::string(method) + ":" + spec.body);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "HEAD");
    for (const auto& r : requests)
        EXPECT_EQ(r.target, "/path?q=1"); // the fragment stays here
}

TEST_F(HttpRequestOperationTest, CookiesAreSharedOnlyByRequestsThatHandleThem)
{
    TlsTestServer server(Tls(Pki().trusted), [](const HttpRequest& r) {
        HttpReply reply = HttpReply::Ok(r.Header("cookie"));
        if (r.target == "/set")
            reply.headers.emplace_back("Set-Cookie", "S=abc; Path=/");
        return reply;
    });
    auto request = [&](const std::string& path, bool cookies) {
        CHttpRequestSpec spec;
        spec.url = server.BaseUrl() + path;
        spec.handleCookies = cookies;
        return Run(spec)->Body();
    };
    request("/set", true);
    EXPECT_EQ(request("/get", true), "S=abc");
    EXPECT_EQ(request("/get", false), "");
    CHttpCookieShare::Clear();
    EXPECT_EQ(request("/get", true), "");
}

TEST_F(HttpRequestOperationTest, TrustDecisionAndTheChainRecord)
{
    struct Case {
        const char* name;
        std::shared_ptr<TestIdentity> served;
        std::string accepted;
        int code;
    } cases[] = {
        {"trusted", Pki().trusted, "", 0},
        {"untrusted", Pki().selfSigned, "", kURLErrorUserCancelledAuthentication},
        {"accepted one", Pki().selfSigned, Fingerprint(*Pki().selfSigned), 0},
        {"another than accepted", Pki().other, Fingerprint(*Pki().selfSigned),
         kURLErrorUserCancelledAuthentication},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(Tls(c.served), [](const HttpRequest&) { return HttpReply::Ok("x"); });
        CHttpRequestSpec spec;
        spec.url = server.BaseUrl() + "/";
        spec.acceptedFingerprint = c.accepted;
        auto op = Run(spec);
        EXPECT_EQ(op->ErrorCode(), c.code);
        EXPECT_EQ(op->CertificateRefused(), c.code != 0);
        EXPECT_TRUE(op->HandshakeSeen());
        ASSERT_FALSE(op->PresentedChain().empty());
        EXPECT_EQ(op->PresentedChain().front(), c.served->CertDer());
        EXPECT_EQ(server.Requests().size(), c.code == 0 ? 1u : 0u);
    }
}

TEST_F(HttpRequestOperationTest, UnreachableHostLeavesNoTlsRecord)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    CHttpRequestSpec spec;
    spec.url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/"; // bound, not listening
    auto op = Run(spec);
    ::close(fd);
    EXPECT_EQ(op->ErrorCode(), kURLErrorCannotConnectToHost);
    EXPECT_FALSE(op->HandshakeSeen());
    EXPECT_FALSE(op->CertificateRefused());
    EXPECT_TRUE(op->PresentedChain().empty());
}

TEST_F(HttpRequestOperationTest, CancelFromAnotherThreadAbortsTheBlockedRequest)
{
    TlsTestServer server(Tls(Pki().trusted), [](const HttpRequest&) {
        HttpReply reply;
        reply.neverAnswer = true;
        return reply;
    });
    CHttpOperationQueue queue;
    CHttpRequestSpec spec;
    spec.url = server.BaseUrl() + "/wait";
    auto op = std::make_shared<CHttpRequestOperation>(spec);
    std::thread blocked([&] { queue.AddAndWait(op); });
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_EQ(queue.OperationCount(), 1u);
    EXPECT_EQ(queue.Descriptions(), std::vector<std::string>{"GET " + spec.url});
    queue.CancelAll();
    blocked.join();
    EXPECT_EQ(op->ErrorCode(), kURLErrorCancelled);
    EXPECT_EQ(queue.OperationCount(), 0u);

    // A cancelled operation makes no request at all; a later one runs.
    auto early = std::make_shared<CHttpRequestOperation>(spec);
    early->Cancel();
    queue.AddAndWait(early);
    EXPECT_EQ(early->ErrorCode(), kURLErrorCancelled);
    EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(HttpRequestOperationTest, BodyOverTheCapFails)
{
    TlsTestServer server(Tls(Pki().trusted),
                         [](const HttpRequest&) { return HttpReply::Ok(std::string(5000, 'x')); });
    CHttpRequestSpec spec;
    spec.url = server.BaseUrl() + "/";
    spec.maxBodyBytes = 4096;
    EXPECT_EQ(Run(spec)->ErrorCode(), kURLErrorDataLengthExceedsMaximum);
    spec.maxBodyBytes = 5000;
    EXPECT_EQ(Run(spec)->ErrorCode(), 0);
}

TEST(URLErrors, TheMapFromLibcurlResults)
{
    EXPECT_EQ(URLErrorForCurlCode(CURLE_ABORTED_BY_CALLBACK).code, kURLErrorCancelled);
    EXPECT_EQ(URLErrorForCurlCode(CURLE_OPERATION_TIMEDOUT).code, kURLErrorTimedOut);
    EXPECT_EQ(URLErrorForCurlCode(CURLE_COULDNT_RESOLVE_HOST).code, kURLErrorCannotFindHost);
    EXPECT_EQ(URLErrorForCurlCode(CURLE_SSL_CONNECT_ERROR).code, kURLErrorSecureConnectionFailed);
    EXPECT_EQ(URLErrorForCurlCode(CURLE_SSL_CACERT_BADFILE).code, kURLErrorCannotLoadFromNetwork);
    EXPECT_EQ(URLErrorForCurlCode(12345).code, kURLErrorUnknown);
    // Every TLS result lands on a secure-connection code.
    for (int tls : {35, 53, 54, 58, 59, 60, 66, 77, 80, 82, 83, 90, 91, 98}) {
        const int code = URLErrorForCurlCode(tls).code;
        EXPECT_TRUE(code == kURLErrorCannotLoadFromNetwork || (code >= -1206 && code <= -1200)) << tls;
    }
    EXPECT_STREQ(URLErrorDescription(kURLErrorTimedOut), "The request timed out.");
}
