// The local policy server against the landed HTTPS client, the agent's
// web-authentication factory, an independent XML reader (Python's), the
// statement-of-health decoder and a raw TCP client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HealthRecordGen.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"
#include "testsupport/SoHTestUtil.h"
#include "testsupport/policyserver/PolicyServer.h"
#include "testsupport/policyserver/SohVerdict.h"
#include "testsupport/policyserver/WebAuthDocuments.h"

using namespace qs_policy;
using VELMAR_COMMON::CHttpClientWrapper;
using VELMAR_COMMON::CHttpResponseSPtr;

namespace {

// 24 bytes, 0x01 to 0x18, all different, so a shortened or shifted copy in a response cannot
// compare equal.
const std::string kCorrelationId = qs_test::FromHex("0102030405060708090A0B0C0D0E0F101112131415161718");
// The ampersand and angle brackets come through only if the agent's side escapes them and the
// server's side undoes it. The plain start, "s3cret", is what the journal is later searched for.
const std::string kPassword = "s3cret&<pw>";

// Parsing the scenario and starting the server happen in one call, so a throw from either reaches
// the tests that expect a refusal. base is the folder that relative paths in the scenario start
// from, such as downloadFolder.
std::unique_ptr<PolicyServer> Start(const std::string& json, const std::string& base = ".")
{
    return std::make_unique<PolicyServer>(Scenario::FromJson(json, base));
}

// Asks the running server for its port, so the tests depend on no fixed number.
std::string HostPort(PolicyServer& server, const std::string& address = "127.0.0.1")
{
    return address + ":" + std::to_string(server.HttpsPort(address));
}

// Each call uses a new client, so no client state carries over between requests. Certificate
// verification is off by default, because the server's CA is trusted only in tests that add it as
// an anchor first.
CHttpResponseSPtr Get(PolicyServer& server, const std::string& path, const std::string& address = "127.0.0.1",
                      bool verify = false)
{
    CHttpClientWrapper client;
    client.SetConnectionRequestTimeout(60);
    return client.DoSubmit(HostPort(server, address), true, path, "", "", false, false, verify);
}

CHttpResponseSPtr Post(PolicyServer& server, const std::string& path, const std::string& body,
                       const std::string& address = "127.0.0.1")
{
    CHttpClientWrapper client;
    client.SetConnectionRequestTimeout(60);
    return client.DoSubmit(HostPort(server, address), true, path, body, "text/xml", true, false, false);
}

// A network statement of health as the posture service posts it, for a
// generated request with classes 0 to a few.
std::string PostedSoh(uint32_t seed, std::vector<int>* classes = nullptr)
{
    qs_test::HealthRecordGen gen(seed);
    qs_test::HealthGenLimits limits;
    limits.maxClasses = 4;
    VELMAR_COMMON::CHealthReq request = gen.Request(limits);
    // A request without classes would let the verdict tests pass without comparing a single class,
    // so another is drawn until there is at least one.
    while (request.m_healthClassMap.empty())
        request = gen.Request(limits);
    // Set after the loop, because each new draw replaces the whole request.
    request.m_uiSystemHealthId = SYSTEM_HEALTH_AGENT::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
    VELMAR_COMMON::AgentSoHConstructor constructor;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; a failure is
    // still reported, and the packet is built regardless.
    EXPECT_EQ(VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHRequest(request, constructor), 0);
    std::vector<SYSTEM_HEALTH_AGENT::SoHAttribute> attributes;
    for (const VELMAR_COMMON::SoHAttr& attr : constructor.m_attributeList)
        attributes.emplace_back(uint16_t(attr.m_iType), attr.m_strValue);
    SYSTEM_HEALTH_AGENT::VelmarSoH maker;
    maker.SetAttributes(attributes);
    SYSTEM_HEALTH_AGENT::SSoH system("mac-mini");
    // The id goes into the system part as well as into the packet made on the next line.
    system.m_strCorrelationId = kCorrelationId;
    SYSTEM_HEALTH_AGENT::NetworkSoH packet(kCorrelationId, true);
    packet.SetSSoH(system);
    packet.AddSoH(maker);
    // Appended in the map's own order, which is also the order in which the verdict test collects
    // the answered ids, so the two lists can be compared directly.
    if (classes != nullptr)
        for (const auto& c : request.m_healthClassMap)
            classes->push_back(int(c.first));
    return packet.AsBytes();
}

// ok turns true only after the last decoding step has succeeded. The -1 defaults differ from each
// value the tests expect, so a field that was never read cannot pass for a real one.
struct DecodedSohr {
    bool ok = false;
    std::string correlationId;
    int quarantineState = -1;
    int remediationFlag = -1;
    VELMAR_COMMON::CHealthRes response;
};

// The response as the posture service reads it.
DecodedSohr DecodeSohr(const std::string& bytes)
{
    DecodedSohr out;
    SYSTEM_HEALTH_AGENT::NetworkSoH packet;
    int offset = 0;
    // Checks the direction too: a server that merely sent the posted request back would otherwise
    // get past this step.
    if (!packet.BuildFromNetworkBytes(bytes, offset) || packet.IsRequest())
        return out;
    SYSTEM_HEALTH_AGENT::SoH maker;
    if (!packet.FetchSoHForSystemHealthId(0x635302, &maker))
        return out;
    // A named local, because the reader is given a pointer into its bytes and is used until
    // createHealthResponse returns.
    const std::string list = maker.AsBytes();
    VELMAR_COMMON::CAgentSoHProcessor reader;
    // The order matters: the || stops before createHealthResponse when the reader could not be
    // initialized.
    if (reader.initialize(reinterpret_cast<const BYTE*>(list.data()), UINT32(list.size()), FALSE, 0) != 0 ||
        VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthResponse(reader, out.response) != 0)
        return out;
    out.ok = true;
    out.correlationId = packet.GetCorrelationId();
    out.quarantineState = packet.GetSSoH().m_iQuarantineState;
    out.remediationFlag = packet.GetSSoH().m_iRemediationFlag;
    return out;
}

// Holds the awkward values on purpose: an ampersand in the user name, a quote in an attribute
// value, an empty attribute value and an empty status message. The interface constructor takes the
// IP address first, while the journal lists the MAC address first.
CAuthRequestSPtr GoldenAuthRequest(const std::string& soh)
{
    auto request = std::make_shared<CAuthRequest>();
    request->SetUsername("alice&co");
    request->SetPassword(kPassword);
    request->SetSoh(soh);
    request->SetStatusMessage("");
    request->SetNetworkInterfaceInfo({CNetworkInterfaceInfo("10.0.0.2", "001a2b3c4d5e"),
                                      CNetworkInterfaceInfo("10.0.0.3", "001a2b3c4d5f")});
    request->SetAttributes({CAuthAttribute("a", "x\"y"), CAuthAttribute("b", "")});
    return request;
}

// Root tag and children of each document, read by Python's XML parser; one
// text per document.
std::vector<std::string> PythonReading(const std::vector<std::string>& documents)
{
    // The folder must outlive the python3 run below, which reads the documents and the script from
    // it.
    qs_test::ScratchDir dir;
    std::string files;
    for (std::size_t i = 0; i < documents.size(); ++i)
        files += " " + dir.Write("doc" + std::to_string(i) + ".xml", documents[i]);
    // Prints the length of each child's text and not the text itself. Python counts after undoing
    // the escapes, so the expected numbers are those of the plain values. The split drops the
    // namespace that ElementTree puts in braces before a tag.
    const std::string script = dir.Write("read.py", "import sys, xml.etree.ElementTree as E\n"
                                                    "for f in sys.argv[1:]:\n"
                                                    "    root = E.parse(f).getroot()\n"
                                                    "    print(root.tag.split('}')[1])\n"
                                                    "    for c in root:\n"
                                                    "        print(c.tag.split('}')[1], len(c.text or ''))\n"
                                                    "    print('--')\n");
    // Error output is merged in. A document Python cannot parse ends the script before its "--"
    // line, so the list comes back shorter and the comparison fails.
    const std::string out = qs_test::ShellRun("python3 " + script + files + " 2>&1");
    std::vector<std::string> texts;
    std::size_t start = 0, end;
    // From "A", "--", "B", "--" on four lines, the first mark is found at 2, giving "A" with its
    // line end; start becomes 5, where "B" begins. Text after the last mark is dropped.
    while ((end = out.find("--\n", start)) != std::string::npos) {
        texts.push_back(out.substr(start, end - start));
        start = end + 3;
    }
    return texts;
}

std::vector<std::string> Endpoints(const PolicyServer& server)
{
    std::vector<std::string> out;
    for (const JournalEntry& e : server.Entries())
        out.push_back(e.endpoint);
    return out;
}

// A raw TCP client of the control channel.
class RawClient {
public:
    // A failed connect is not thrown but kept for Connected(), so that the test can assert it.
    explicit RawClient(uint16_t port, const std::string& address = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    bool SendRaw(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result; without it,
        // SIGPIPE would end the whole test program.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
    }
    bool SendFrame(const std::string& json)
    {
        // The frame is the payload's byte count, a colon, the payload and a comma: {"id":4} is 8
        // bytes long and goes out as 8:{"id":4},
        return SendRaw(std::to_string(json.size()) + ":" + json + ",");
    }

    // The next frame's JSON; empty when the connection closed or nothing
    // came in time (a safety bound, not pacing).
    std::string ReadFrame(int timeoutMs = 10000)
    {
        for (;;) {
            // The length comes before the payload, so the first colon in the buffer is the
            // separator even though JSON has colons of its own.
            const std::size_t colon = m_buffer.find(':');
            if (colon != std::string::npos) {
                const std::size_t length = std::stoul(m_buffer.substr(0, colon));
                // For 8:{"id":4}, colon is 1 and length 8, so 11 bytes must be there. The payload
                // is the 8 bytes from position 2, and all 11 are erased. Whatever follows stays in
                // the buffer for the next call, which matters when two frames arrive in one read.
                if (m_buffer.size() >= colon + 1 + length + 1) {
                    std::string payload = m_buffer.substr(colon + 1, length);
                    m_buffer.erase(0, colon + 1 + length + 1);
                    return payload;
                }
            }
            // The time limit applies to each wait, not to the frame as a whole. What has already
            // arrived stays in the buffer when it runs out.
            if (!Fill(timeoutMs))
                return std::string();
        }
    }
    // True when the server closed the connection.
    bool ClosedByPeer(int timeoutMs = 10000)
    {
        // Reads on until nothing more comes. Running out of time also ends the loop, but leaves
        // m_eof false, so a server that is only quiet does not count as closed.
        while (Fill(timeoutMs)) {
        }
        return m_eof;
    }

private:
    // Waits once and reads once, up to 4096 bytes. A timeout returns false and leaves m_eof alone;
    // an end of stream or a receive error sets it, so a reset connection counts as closed too.
    bool Fill(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_buffer.append(buf, size_t(n));
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
    std::string m_buffer;
};

// A parse failure is not reported here; it shows in the values the caller compares. The empty text
// of a ReadFrame that got nothing gives a null value, whose name reads as an empty string.
Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

} // namespace

TEST(PolicyServer, ProbeAnswersFromItsListWithTheLastRepeating)
{
    // Four steps for five probes: an empty step answers 200, so the statuses are 200, 404, none,
    // 200, and the fifth probe gets the fourth step again.
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false,
        "probe": [{}, {"http": 404}, {"noAnswer": true}, {}]}}})");
    // Answered probes get a time-out a loaded machine cannot miss; only the
    // unanswered one waits out a short one.
    auto probe = [&](int timeout = 30) {
        CHttpClientWrapper client;
        // Makes the client send HEAD, as the first journal entry confirms below.
        client.SetReadOnlyHeaders(true);
        client.SetConnectionRequestTimeout(timeout);
        return client.DoSubmit(HostPort(*server), true, PolicyServer::kProbePath, "", "", false, false,
                               false);
    };
    auto first = probe();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetStatusCode(), 200);
    auto second = probe();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetStatusCode(), 404);
    auto third = probe(2); // no answer: the client gives up
    // The client may report giving up either with no response object or with one that has no HTTP
    // status; both are accepted.
    EXPECT_TRUE(!third || third->GetStatusCode() <= 0);
    auto fourth = probe();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->GetStatusCode(), 200);
    auto fifth = probe();
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->GetStatusCode(), 200);

    const auto entries = server->Entries();
    // Five entries, so the probe left without an answer is recorded as well; its status is 0.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].method, "HEAD");
    EXPECT_EQ(entries[0].endpoint, "probe");
    EXPECT_THAT(entries[0].tlsVersion, ::testing::AnyOf("TLSv1.2", "TLSv1.3"));
    EXPECT_EQ(entries[1].status, 404);
    EXPECT_EQ(entries[2].status, 0);
}

TEST(PolicyServer, SettingsAreServedByteForByte)
{
    // "params" is written as compact JSON with its keys sorted, so mode, nodeIp, domain comes back
    // as domain, mode, nodeIp. "body" goes out untouched, even when it is empty or no JSON at all;
    // the spaces around the colon in the second step would vanish if the server parsed and rewrote
    // it.
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false, "settings": [
        {"params": {"mode": "both", "nodeIp": "127.0.0.1", "domain": "corp"}},
        {"body": "{\"mode\" : \"x\"}"}, {"body": ""}, {"body": "{not json"}, {"http": 500}]}}})");
    struct Case {
        int status;
        std::string body;
    };
    // Six cases for five steps: the last pair checks that the final step, the 500, repeats.
    const std::vector<Case> cases = {{200, R"({"domain":"corp","mode":"both","nodeIp":"127.0.0.1"})"},
                                     {200, R"({"mode" : "x"})"},
                                     {200, ""},
                                     {200, "{not json"},
                                     {500, ""},
                                     {500, ""}};
    for (const Case& c : cases) {
        auto r = Get(*server, PolicyServer::kSettingsPath);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetStatusCode(), c.status);
        EXPECT_EQ(r->GetResponseBody(), c.body);
    }
}

TEST(PolicyServer, EachServerAddressAnswersFromItsOwnSection)
{
    auto server = Start(R"({"servers": {
        "127.0.0.2": {"control": false, "settings": {"params": {"name": "two"}}},
        "127.0.0.3": {"control": false, "settings": {"params": {"name": "three"}}, "probe": {"http": 503}}}})");
    auto two = Get(*server, PolicyServer::kSettingsPath, "127.0.0.2");
    auto three = Get(*server, PolicyServer::kSettingsPath, "127.0.0.3");
    ASSERT_TRUE(two && three);
    EXPECT_EQ(two->GetResponseBody(), R"({"name":"two"})");
    EXPECT_EQ(three->GetResponseBody(), R"({"name":"three"})");
    EXPECT_EQ(Get(*server, PolicyServer::kProbePath, "127.0.0.2")->GetStatusCode(), 200);
    EXPECT_EQ(Get(*server, PolicyServer::kProbePath, "127.0.0.3")->GetStatusCode(), 503);
    // The servers share one journal, and the entries come in the order of the requests above.
    const auto entries = server->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].server, "127.0.0.2");
    EXPECT_EQ(entries[1].server, "127.0.0.3");
}

TEST(PolicyServer, NonLoopbackAddressesAndBadScenariosAreRefusedAtStart)
{
    for (const std::string address : {"10.0.0.1", "0.0.0.0", "::1", "localhost", "128.0.0.1"})
        EXPECT_THROW(Start(R"({"servers": {")" + address + R"(": {}}})"), std::runtime_error) << address;
    // From here on the scenario itself is at fault: no servers, an unknown certificate kind, an
    // empty answer list, text that is not JSON, and misspelt keys inside a server and at the top.
    // A misspelt key has to throw, or the test that wrote it would silently run with defaults.
    EXPECT_THROW(Start(R"({"servers": {}})"), std::runtime_error);
    EXPECT_THROW(Start(R"({"servers": {"127.0.0.1": {"certificate": "odd"}}})"), std::runtime_error);
    EXPECT_THROW(Start(R"({"servers": {"127.0.0.1": {"probe": []}}})"), std::runtime_error);
    EXPECT_THROW(Start("not json"), std::runtime_error);
    EXPECT_THROW(Start(R"({"servers": {"127.0.0.1": {"setings": {}}}})"), std::runtime_error); // a typo
    EXPECT_THROW(Start(R"({"server": {"127.0.0.1": {}}})"), std::runtime_error);
}

TEST(PolicyServer, VerifyingClientTrustsOnlyTheTrustedCertificate)
{
    // One address per certificate kind, so that a single server covers them all. The first section
    // names no kind and gets the good certificate.
    auto server = Start(R"({"servers": {
        "127.0.0.1": {"control": false}, "127.0.0.2": {"control": false, "certificate": "untrusted"},
        "127.0.0.3": {"control": false, "certificate": "expired"},
        "127.0.0.4": {"control": false, "certificate": "otherHost"},
        "127.0.0.5": {"control": false, "certificate": "selfSigned"},
        "127.0.0.6": {"control": false, "certificate": "issuerMissing"}}})");
    // Must come before the verifying requests: without this anchor the good certificate would be
    // refused like the others.
    qs_platform::TrustStoreAddAnchor(qs_test::FromPem(server->CaPem()).get());
    struct Case {
        std::string address;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                           {"127.0.0.2", false},
                                           {"127.0.0.3", false},
                                           {"127.0.0.4", false},
                                           {"127.0.0.5", false},
                                           {"127.0.0.6", false}}) {
        auto verified = Get(*server, PolicyServer::kSettingsPath, c.address, true);
        // A failed verification still yields a response object, which carries the curl error in
        // place of an HTTP status.
        ASSERT_TRUE(verified) << c.address;
        EXPECT_EQ(verified->IsSuccess(), c.accepted) << c.address;
        if (!c.accepted) {
            EXPECT_TRUE(verified->IsCurlError()) << c.address;
            // 60 is libcurl's code for a peer certificate that failed verification, so a refused
            // connection or a timeout does not pass as a rejection.
            EXPECT_EQ(verified->GetCurlErrorCode(), 60) << c.address;
        }
        // The same address without verification must succeed, which shows that the server was up
        // and that the certificate alone caused the failure.
        auto unverified = Get(*server, PolicyServer::kSettingsPath, c.address, false);
        ASSERT_TRUE(unverified);
        EXPECT_TRUE(unverified->IsSuccess()) << c.address;
    }
    // The anchors are held outside this test, so they are removed before another one runs.
    qs_platform::TrustStoreClearAddedAnchors();
}

TEST(PolicyServer, GoldenRequestsGetRepliesBothReadersAccept)
{
    // The password, message and enforcement values hold characters that XML must escape. There is
    // no "postureReeval" section, so that request is answered by default.
    auto server = Start(R"({"expectedPassword": "s3cret&<pw>", "servers": {"127.0.0.1": {"control": false,
        "access": {"status": "SUCCESS", "message": "welcome <in>", "opaqueState": "state-1",
                   "enforcement": [{"name": "BounceClient", "value": "true"}, {"name": "Message", "value": "a&b"}]},
        "postureCheck": {"status": 3, "message": "denied"},
        "postureNotify": {"statusQueryUrlPath": "/status/7"}}}})");
    const std::string soh = PostedSoh(7);
    CWebAuthMessageFactory factory;
    const std::string base = PolicyServer::kWebAuthBase;
    // Every reply, and what the independent reader must make of it.
    std::vector<std::string> replies, expected;

    // Both versions of the service are given the same document and must give equivalent replies.
    for (const std::string version : {"/v2", "/v3"}) {
        auto r = Post(*server, base + version + "/Access/Sentrel", factory.Marshal(GoldenAuthRequest(soh)));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->GetStatusCode(), 200);
        CAuthStatusSPtr status;
        ASSERT_NO_THROW(factory.Unmarshal(r->GetResponseBody(), status));
        EXPECT_EQ(status->GetStatus(), 0);
        EXPECT_EQ(status->GetStatusMessage(), "welcome <in>");
        EXPECT_EQ(status->GetOpaqueAuthState(), "state-1");
        EXPECT_FALSE(status->GetSohr().empty());
        ASSERT_EQ(status->GetEnfAttributes().size(), 2u);
        EXPECT_EQ(status->GetEnfAttributes().back().GetValue(), "a&b");
        replies.push_back(r->GetResponseBody());
        // The lengths are those of the plain values: "SUCCESS" 7, "welcome <in>" 12. The byte
        // fields are hexadecimal text, two digits a byte, so "state-1" counts 14. EnfAttributes
        // keeps its data in attributes and has no text.
        expected.push_back("AuthStatus\nStatus 7\nStatusMessage 12\nSohr " +
                           std::to_string(status->GetSohr().size() * 2) +
                           "\nOpaqueAuthState 14\nEnfAttributes 0\nEnfAttributes 0\n");
    }

    // Posts an empty statement of health. The numeric status 3 of the scenario is written as
    // given, and the agent reads it back as 3.
    auto check = Post(*server, base + "/v2/PostureCheck/Sentrel", factory.Marshal(GoldenAuthRequest("")));
    ASSERT_TRUE(check);
    CAuthStatusSPtr denied;
    ASSERT_NO_THROW(factory.Unmarshal(check->GetResponseBody(), denied));
    EXPECT_EQ(denied->GetStatus(), 3);
    EXPECT_TRUE(denied->GetSohr().empty()); // nothing posted, nothing answered

    auto notifyRequest = std::make_shared<CPostureNotifyRequest>();
    notifyRequest->SetUsername("alice");
    notifyRequest->SetSoh(soh);
    auto notify = Post(*server, base + "/v2/PostureNotify/Sentrel", factory.Marshal(notifyRequest));
    ASSERT_TRUE(notify);
    CPostureNotifyResponseSPtr notified;
    ASSERT_NO_THROW(factory.Unmarshal(notify->GetResponseBody(), notified));
    EXPECT_EQ(notified->GetStatusQueryUrlPath(), "/status/7");
    replies.push_back(notify->GetResponseBody());
    expected.push_back("PostureNotifyResponse\nstatusQueryUrlPath 9\n");

    auto reevalRequest = std::make_shared<CPostureReevalRequest>();
    reevalRequest->SetSoh(soh);
    reevalRequest->SetOpaqueAuthState("state-1");
    auto reeval = Post(*server, base + "/v3/PostureReeval/Sentrel", factory.Marshal(reevalRequest));
    ASSERT_TRUE(reeval);
    CPostureReevalResponseSPtr reevaluated;
    ASSERT_NO_THROW(factory.Unmarshal(reeval->GetResponseBody(), reevaluated));
    // A non-empty Sohr is not enough here; it has to decode all the way through to a health
    // response.
    EXPECT_TRUE(DecodeSohr(reevaluated->GetSohr()).ok);
    replies.push_back(reeval->GetResponseBody());
    expected.push_back("PostureReevalResponse\nSohr " + std::to_string(reevaluated->GetSohr().size() * 2) +
                       "\n");
    // Four documents, the two access replies, the notify reply and the reeval reply, must look the
    // same to a parser that shares no code with the agent or the server.
    EXPECT_EQ(PythonReading(replies), expected);

    // The journal holds every post with its decoded fields, never the password.
    const auto entries = server->Entries();
    // Five posts were made; the posture check is journalled too, although its reply was not given
    // to Python.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(Endpoints(*server), (std::vector<std::string>{"access", "access", "postureCheck",
                                                            "postureNotify", "postureReeval"}));
    EXPECT_EQ(entries[0].authVersion, "v2");
    EXPECT_EQ(entries[1].authVersion, "v3");
    EXPECT_EQ(entries[0].userName, "alice&co");
    EXPECT_EQ(entries[0].passwordMatches, 1);
    // MAC address first, the reverse of the order in which GoldenAuthRequest passes them.
    EXPECT_EQ(entries[0].interfaces, (std::vector<std::pair<std::string, std::string>>{
                                         {"001a2b3c4d5e", "10.0.0.2"}, {"001a2b3c4d5f", "10.0.0.3"}}));
    EXPECT_EQ(entries[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"a", "x\"y"}, {"b", ""}}));
    EXPECT_EQ(entries[0].sohLength, soh.size());
    // The notify request has no password element, which is recorded as -1, apart from 0 for a
    // mismatch and 1 for a match.
    EXPECT_EQ(entries[3].passwordMatches, -1);
    // The journal keeps the opaque state as hexadecimal digits, not as plain text.
    EXPECT_EQ(entries[4].opaqueState, qs_policy::HexOf("state-1"));
    for (const JournalEntry& e : entries) {
        EXPECT_EQ(e.status, 200);
        // Looks for the plain start of the password, because the rest might be written in an
        // escaped form and slip past a search for the whole.
        EXPECT_EQ(e.ToJsonLine().find("s3cret"), std::string::npos);
    }
}

TEST(PolicyServer, WrongPasswordIsRecordedAsNotMatching)
{
    auto server = Start(R"({"expectedPassword": "other", "servers": {"127.0.0.1": {"control": false}}})");
    CWebAuthMessageFactory factory;
    auto r = Post(*server, std::string(PolicyServer::kWebAuthBase) + "/v2/Access/Sentrel",
                  factory.Marshal(GoldenAuthRequest("")));
    ASSERT_TRUE(r);
    // A wrong password does not change the answer; it is only noted in the journal, as 0 in the
    // entry and as false in its JSON line.
    EXPECT_EQ(r->GetStatusCode(), 200);
    ASSERT_EQ(server->Entries().size(), 1u);
    EXPECT_EQ(server->Entries()[0].passwordMatches, 0);
    EXPECT_NE(server->Entries()[0].ToJsonLine().find("\"passwordMatches\":false"), std::string::npos);
}

TEST(PolicyServer, VerdictsAnswerEveryPostedHealthClass)
{
    std::vector<int> classes;
    const std::string soh = PostedSoh(11, &classes);
    ASSERT_FALSE(classes.empty());
    // The id depends on the generated request, so it is spliced into the scenario below. It may be
    // 0 or 3, in which case that class gets both its own code and the attributes.
    const int marked = classes.back(); // the class whose applications get the verdict's attributes
    // Two steps, one for each post below. A code may be a signed number or a hexadecimal string:
    // "0x80000008" becomes -2147483640 as an int32_t. Attribute values are hexadecimal bytes, so
    // "00ff" is two bytes.
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false, "access": [
        {"verdict": {"healthy": true}},
        {"verdict": {"codes": {"0": -2147024894, "3": "0x80000008"}, "defaultCode": -5, "remediation": true,
                     "message": "fix it", "attributes": {")" +
                        std::to_string(marked) + R"(": {"15": "01", "65530": "00ff"}}}}]}}})");
    CWebAuthMessageFactory factory;
    const std::string path = std::string(PolicyServer::kWebAuthBase) + "/v2/Access/Sentrel";

    auto healthy = Post(*server, path, factory.Marshal(GoldenAuthRequest(soh)));
    ASSERT_TRUE(healthy);
    CAuthStatusSPtr status;
    ASSERT_NO_THROW(factory.Unmarshal(healthy->GetResponseBody(), status));
    DecodedSohr decoded = DecodeSohr(status->GetSohr());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.correlationId, kCorrelationId);
    // The step sets no quarantine state, so it follows from the verdict: 1 when healthy here, 3
    // for the second post.
    EXPECT_EQ(decoded.quarantineState, 1);
    EXPECT_EQ(decoded.remediationFlag, 0);
    std::vector<int> answered;
    for (const auto& c : decoded.response.m_healthClassMap) {
        answered.push_back(int(c.first));
        EXPECT_EQ(c.second.m_hrStatus, 0) << c.first;
    }
    // Equal lists mean that no posted class is left out, none is added and the order is kept.
    EXPECT_EQ(answered, classes);
    EXPECT_EQ(server->Entries()[0].healthClasses, classes);

    // The same document again; the different answer comes from the second step alone.
    auto quarantined = Post(*server, path, factory.Marshal(GoldenAuthRequest(soh)));
    ASSERT_TRUE(quarantined);
    ASSERT_NO_THROW(factory.Unmarshal(quarantined->GetResponseBody(), status));
    decoded = DecodeSohr(status->GetSohr());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.quarantineState, 3);
    EXPECT_EQ(decoded.remediationFlag, 1);
    EXPECT_EQ(decoded.response.m_strQuarantineMessage, "fix it");
    ASSERT_EQ(decoded.response.m_healthClassMap.size(), classes.size());
    for (const auto& c : decoded.response.m_healthClassMap) {
        // A class listed in "codes" gets that code and the others get the default: with classes 0,
        // 1 and 3 the answers are -2147024894, -5 and -2147483640.
        const int32_t expected = c.first == 0 ? -2147024894 : c.first == 3 ? int32_t(0x80000008u) : -5;
        EXPECT_EQ(c.second.m_hrStatus, expected) << c.first;
        // The verdict's attributes reach every application of their class.
        if (static_cast<int>(c.first) != marked)
            continue;
        // Without an application the loop below would check nothing and still pass.
        EXPECT_FALSE(c.second.m_applicationMap.empty());
        for (const auto& app : c.second.m_applicationMap) {
            const auto rtp = app.second.m_attributeMap.find(15);
            const auto flag = app.second.m_attributeMap.find(65530);
            ASSERT_NE(rtp, app.second.m_attributeMap.end());
            EXPECT_EQ(rtp->second.m_strValue, std::string("\x01", 1));
            ASSERT_NE(flag, app.second.m_attributeMap.end());
            // The length is given because the value starts with a zero byte, at which a plain C
            // string would end.
            EXPECT_EQ(flag->second.m_strValue, std::string("\x00\xff", 2));
        }
    }
}

TEST(PolicyServer, ScriptedFailuresOfTheWebAuthenticationService)
{
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false,
        "access": [{"http": 404}, {"http": 503}, {"http": 500}, {"body": "<AuthStatus>broken"}, {"noAnswer": true}]}}})");
    CWebAuthMessageFactory factory;
    const std::string path = std::string(PolicyServer::kWebAuthBase) + "/v2/Access/Sentrel";
    // The statuses stand in the order of the scenario's steps, since each post uses up one.
    for (int expected : {404, 503, 500}) {
        auto r = Post(*server, path, factory.Marshal(GoldenAuthRequest("")));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetStatusCode(), expected);
    }
    auto broken = Post(*server, path, factory.Marshal(GoldenAuthRequest("")));
    ASSERT_TRUE(broken);
    CAuthStatusSPtr status;
    // The scripted body is not well-formed XML, so the failure has to come from the agent's own
    // reader.
    EXPECT_THROW(factory.Unmarshal(broken->GetResponseBody(), status), VELMAR_COMMON::AgentException);
}

TEST(PolicyServer, BadRequestsGet400Or404AndAJournalEntry)
{
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false}}})");
    CWebAuthMessageFactory factory;
    const std::string base = PolicyServer::kWebAuthBase;
    // Valid as it stands; the cases below each break one thing, so the status and the error can be
    // put down to that.
    const std::string good = factory.Marshal(GoldenAuthRequest(""));
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string error; // start of the journal's error
    };
    // Moves the empty Soh element in front of Username. The server then meets Soh while Username,
    // with a minimum of one, has not been seen, and names Username as the missing element.
    std::string reordered = good;
    reordered.replace(reordered.find("<Soh>"), std::string("<Soh></Soh>").size(), "");
    reordered.insert(reordered.find("<Username>"), "<Soh></Soh>");
    std::string doctype = good;
    // Inserted after the first line end, behind the XML declaration, since a document type
    // declaration may not come before it.
    doctype.insert(doctype.find('\n') + 1, "<!DOCTYPE AuthRequest [<!ENTITY x \"y\">]>");
    // The first six cases fail in the document or the statement of health and get 400; the two
    // bytes 01 02 are valid hexBinary and fail only later, when decoded. The last three fail on
    // the path and get 404, two of them with a good body.
    const std::vector<Case> cases = {
        {base + "/v2/Access/Sentrel", "<AuthRequest", 400, "bad request document"},
        {base + "/v2/Access/Sentrel", "", 400, "bad request document: empty"},
        {base + "/v2/Access/Sentrel", reordered, 400, "bad request document: element 'Username' missing"},
        {base + "/v2/Access/Sentrel", doctype, 400, "bad request document: document type"},
        {base + "/v2/PostureNotify/Sentrel", good, 400, "bad request document: root element"},
        {base + "/v2/Access/Sentrel", factory.Marshal(GoldenAuthRequest("\x01\x02")), 400,
         "bad statement of health"},
        {base + "/v4/Access/Sentrel", good, 404, "no such web-authentication service"},
        {base + "/v2/Access/Other", good, 404, "no such web-authentication service"},
        {"/no/such/path", "", 404, "no such endpoint"},
    };
    for (const Case& c : cases) {
        auto r = Post(*server, c.path, c.body);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->GetStatusCode(), c.status) << c.path;
        const auto entries = server->Entries();
        ASSERT_FALSE(entries.empty());
        // Only the start is compared, because details such as line and column may follow.
        EXPECT_THAT(entries.back().error, ::testing::StartsWith(c.error)) << c.body;
        EXPECT_EQ(entries.back().status, c.status);
    }
}

TEST(PolicyServer, UnreadableRequestHeadGets400AndAJournalEntry)
{
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": false}}})");
    // The first head is no request line at all; the second has a length that is not a number. The
    // client library would not send either, so the test speaks TLS itself.
    for (const std::string head : {"GARBAGE\r\n\r\n", "POST /x HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"}) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server->HttpsPort("127.0.0.1"));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        SSL_set_fd(ssl, fd);
        // An OpenSSL client context does not verify by default, so the handshake succeeds without
        // trusting the server's CA.
        ASSERT_EQ(SSL_connect(ssl), 1);
        SSL_write(ssl, head.data(), int(head.size()));
        std::string answer;
        char buf[512];
        int n;
        // Reads until the server ends the connection, so the answer is complete when it is
        // compared.
        while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
            answer.append(buf, size_t(n));
        EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400"));
        // Freeing the SSL object leaves the descriptor open, because SSL_set_fd does not take
        // ownership of it; it is closed separately below.
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
        // OpenSSL's error queue belongs to the thread. Errors left from the end of this connection
        // could be mistaken for those of a later call.
        ERR_clear_error();
    }
    // One entry per connection, even though no request could be read from either.
    EXPECT_EQ(Endpoints(*server), (std::vector<std::string>{"malformed", "malformed"}));
}

TEST(PolicyServer, FormSubmitLogoutAndScriptedStatusPoll)
{
    auto server = Start(R"({"expectedPassword": "p&w", "servers": {"127.0.0.1": {"control": false,
        "logout": {"http": 302, "location": "https://127.0.0.1/bye"}, "statusPoll": [{"status": "ERROR"}, {"status": "DENY", "message": "no"}]}}})");
    CHttpClientWrapper client;
    // The form body is percent-encoded: p%26w decodes to "p&w", the expected password, and bob%20b
    // to "bob b". An undecoded ampersand would split the field in two.
    auto form =
        client.DoSubmit(HostPort(*server), true, "/controller/login", "username=bob%20b&password=p%26w&mac=x",
                        "application/x-www-form-urlencoded", true, false, false);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetStatusCode(), 200);
    auto logout = Get(*server, "/controller/logout?user=bob");
    ASSERT_TRUE(logout);
    // The client hands back the redirect itself and does not follow its location.
    EXPECT_EQ(logout->GetStatusCode(), 302);

    CWebAuthMessageFactory factory;
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        auto r = Post(*server, std::string(PolicyServer::kWebAuthBase) + "/status", "");
        ASSERT_TRUE(r);
        CAuthStatusSPtr status;
        ASSERT_NO_THROW(factory.Unmarshal(r->GetResponseBody(), status));
        statuses.push_back(status->GetStatus());
    }
    // ERROR is read as 2 and DENY as 3. The third poll goes past the two scripted steps and gets
    // DENY again.
    EXPECT_EQ(statuses, (std::vector<int>{2, 3, 3}));
    const auto entries = server->Entries();
    // The form, the logout and three polls.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].endpoint, "formSubmit");
    EXPECT_EQ(entries[0].userName, "bob b");
    EXPECT_EQ(entries[0].passwordMatches, 1);
    EXPECT_EQ(entries[1].endpoint, "logout");
    EXPECT_EQ(entries[2].endpoint, "statusPoll");
}

TEST(PolicyServer, DownloadsCarryTheirDigestInTheJournal)
{
    qs_test::ScratchDir dir;
    dir.Write("downloads/SentrelAgentLibraryUpdate.pkg", "package bytes");
    dir.Write("downloads/SentrelAgentLibraryUpdate.pkg.sig", "signature bytes");
    dir.Write("downloads/check.sh", "#!/bin/sh\necho ok\n");
    // Lies beside the downloads folder, not in it, as the target of the parent-folder path tried
    // below.
    dir.Write("secret.txt", "outside");
    auto server =
        Start(R"({"downloadFolder": "downloads", "servers": {"127.0.0.1": {"control": false}}})", dir.Path());
    auto package = Get(*server, PolicyServer::kLibraryUpdatePath);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->GetResponseBody(), "package bytes");
    auto signature = Get(*server, std::string(PolicyServer::kLibraryUpdatePath) + ".sig");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->GetResponseBody(), "signature bytes");
    auto script = Get(*server, "/agent/scripts/check.sh");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->GetResponseBody(), "#!/bin/sh\necho ok\n");
    // A path that climbs out of the folder, a hidden name and a missing file all get the same 404.
    for (const std::string escape :
         {"/agent/scripts/../secret.txt", "/agent/scripts/.hidden", "/agent/scripts/none"})
        EXPECT_EQ(Get(*server, escape)->GetStatusCode(), 404) << escape;

    const auto entries = server->Entries();
    // Three files served and three refusals, each with its entry. The refused ones carry no
    // digest, since no file was sent.
    ASSERT_EQ(entries.size(), 6u);
    // sha256("package bytes")
    EXPECT_EQ(entries[0].sha256,
              qs_test::ShellRun("printf 'package bytes' | sha256sum | cut -c1-64 | tr -d '\\n'"));
    EXPECT_EQ(entries[1].endpoint, "librarySignature");
    EXPECT_EQ(entries[2].endpoint, "script");
    EXPECT_EQ(entries[2].sha256.size(), 64u);
    EXPECT_TRUE(entries[3].sha256.empty());
}

TEST(PolicyServer, AgentInstallerIsServedWithItsSignatureFromTheNamedFile)
{
    qs_test::ScratchDir dir;
    dir.Write("downloads/QuillgateSentrelInstaller.dmg", "default image");
    dir.Write("downloads/other.dmg", "other image");
    dir.Write("downloads/other.dmg.sig", "other signature");
    // The installer and its signature take their steps from one shared list. Of the four requests
    // the first two use the empty steps and the default file name, the third uses other.dmg, and
    // the fourth repeats that last step, so the signature belongs to the same file.
    auto server = Start(R"({"downloadFolder": "downloads", "servers": {"127.0.0.1": {"control": false,
        "agentInstaller": [{}, {}, {"file": "other.dmg"}]}}})",
                        dir.Path());
    const std::string path = PolicyServer::kAgentInstallerPath;
    EXPECT_EQ(Get(*server, path)->GetResponseBody(), "default image");
    EXPECT_EQ(Get(*server, path + ".sig")->GetStatusCode(), 404); // no signature beside it
    EXPECT_EQ(Get(*server, path)->GetResponseBody(), "other image");
    EXPECT_EQ(Get(*server, path + ".sig")->GetResponseBody(), "other signature");

    const auto entries = server->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].endpoint, "agentInstaller");
    EXPECT_EQ(entries[1].endpoint, "agentInstallerSignature");
    // The message names the signature file, which shows that the default name was used and that
    // the image itself was not at fault.
    EXPECT_EQ(entries[1].error, "no such file: QuillgateSentrelInstaller.dmg.sig");
    EXPECT_EQ(entries[2].sha256.size(), 64u);
}

TEST(PolicyServer, ControlChannelAcknowledgesThenSendsTheScriptedBounce)
{
    // Port 0 lets the system pick a free port. The script sends one Bounce after the first
    // Register.
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": {"port": 0,
        "send": [{"after": "Register", "count": 1, "name": "Bounce", "message": "bye", "infoUrl": "https://x/"}]}}}})");
    RawClient client(server->ControlPort("127.0.0.1"));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(
        client.SendFrame(R"({"id":2,"name":"Register","content":{"ip":"127.0.0.1","os":"macOS",)"
                         R"("type":"Sentrel","host_id":"h1","opaqueAuthState":"op","requestAck":true}})"));
    const Json::Value ack = ParseJson(client.ReadFrame());
    EXPECT_EQ(ack["name"].asString(), "RegisterAck");
    // The server numbers its own messages with odd ids; this client uses even ones, 2 and 4, so
    // the two never clash.
    EXPECT_EQ(ack["id"].asInt64() % 2, 1);
    // The frame may have come in together with the acknowledgement; ReadFrame then takes it from
    // the buffer without waiting.
    const Json::Value bounce = ParseJson(client.ReadFrame());
    EXPECT_EQ(bounce["name"].asString(), "Bounce");
    EXPECT_EQ(bounce["id"].asInt64() % 2, 1);
    EXPECT_NE(bounce["id"], ack["id"]);
    EXPECT_EQ(bounce["content"]["message"].asString(), "bye");
    EXPECT_EQ(bounce["content"]["infoUrl"].asString(), "https://x/");

    // Without "requestAck" a keep-alive gets no answer; a pushed notification arrives.
    ASSERT_TRUE(client.SendFrame(R"({"id":4,"name":"KeepAlive","content":""})"));
    // Waits until the server has handled the keep-alive. The next frame read is then the pushed
    // notification, which shows that no answer was sent in between.
    ASSERT_TRUE(server->GetJournal().WaitFor([](const JournalEntry& e) { return e.method == "KeepAlive"; }));
    Json::Value content(Json::objectValue);
    content["message"] = "hello";
    // Returns the number of connections reached, here the one client.
    EXPECT_EQ(server->PushControl("127.0.0.1", "Notification", content), 1u);
    const Json::Value notification = ParseJson(client.ReadFrame());
    EXPECT_EQ(notification["name"].asString(), "Notification");
    EXPECT_EQ(notification["id"].asInt64() % 2, 1);

    std::vector<std::string> exchange;
    for (const JournalEntry& e : server->Entries())
        exchange.push_back(e.endpoint + " " + e.method);
    // The connect entry has no method, hence the space at its end. The list also fixes the order:
    // the acknowledgement goes out before the scripted message.
    EXPECT_EQ(exchange, (std::vector<std::string>{"connect ", "received Register", "sent RegisterAck",
                                                  "sent Bounce", "received KeepAlive", "sent Notification"}));
    EXPECT_EQ(server->Entries()[1].opaqueState, "op");
    EXPECT_TRUE(server->Entries()[1].requestAck);

    // A broken frame closes the connection and is recorded.
    ASSERT_TRUE(client.SendRaw("12x:{}"));
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_EQ(server->Entries().back().endpoint, "malformed");
}

TEST(PolicyServer, ControlChannelCanStaySilentOrClose)
{
    // Three ways to give no acknowledgement: read and say nothing, close at once, or only leave
    // out the acknowledgement. The Register frame asks for one each time.
    auto server = Start(R"({"servers": {"127.0.0.1": {"control": {"port": 0, "mode": "silent"}},
                                        "127.0.0.2": {"control": {"port": 0, "mode": "close"}},
                                        "127.0.0.3": {"control": {"port": 0, "ack": false}}}})");
    const std::string registerAck = R"({"id":2,"name":"Register","content":{"requestAck":true}})";
    RawClient silent(server->ControlPort("127.0.0.1"), "127.0.0.1");
    ASSERT_TRUE(silent.SendFrame(registerAck));
    RawClient noAck(server->ControlPort("127.0.0.3"), "127.0.0.3");
    ASSERT_TRUE(noAck.SendFrame(registerAck));
    for (int i = 0; i < 2; ++i) { // the second is accepted after the first one's thread ended
        RawClient closing(server->ControlPort("127.0.0.2"), "127.0.0.2");
        EXPECT_TRUE(closing.ClosedByPeer());
    }
    // Both Register messages must be in the journal before the stop. Otherwise a missing answer
    // could just mean that the message had not been read yet.
    ASSERT_TRUE(server->GetJournal().WaitFor(
        [](const JournalEntry& e) { return e.server == "127.0.0.3" && e.method == "Register"; }));
    ASSERT_TRUE(server->GetJournal().WaitFor(
        [](const JournalEntry& e) { return e.server == "127.0.0.1" && e.method == "Register"; }));
    // With the connections closed, the reads below return at once instead of waiting out their ten
    // seconds.
    server->Stop(); // closes both, so each read ends without a frame
    EXPECT_EQ(silent.ReadFrame(), "");
    EXPECT_EQ(noAck.ReadFrame(), "");
    // The journal confirms it from the server's side: nothing was sent on any of the three
    // channels.
    for (const JournalEntry& e : server->Entries())
        EXPECT_NE(e.endpoint, "sent");
}

TEST(PolicyServerProgram, ServesTheDefaultScenarioAndStopsOnSigterm)
{
    qs_test::ScratchDir dir;
    qs_test::ChildProcess child;
    const std::string journal = dir.Path() + "/journal.jsonl";
    const std::string ca = dir.Path() + "/ca.pem";
    // Free ports let the program run beside other listeners on the default scenario's ports, so
    // the real port must be read from its output.
    ASSERT_TRUE(
        child.Start({QS_POLICYSERVER_BIN, QS_SOURCE_DIR "/testsupport/policyserver/default-scenario.json",
                     journal, "--ca", ca, "--free-ports"},
                    {}));
    // The line after its date, time and level.
    const std::string first = child.ReadLine();
    const size_t at = first.find("ready 127.0.0.1 https ");
    ASSERT_NE(at, std::string::npos) << first;
    const std::string ready = first.substr(at);
    // stoi stops at the space after the number, so the rest of the line, with the control port,
    // does no harm.
    const int port = std::stoi(ready.substr(std::string("ready 127.0.0.1 https ").size()));

    // The program writes its CA file before it prints the ready line, so the file is complete once
    // that line has been read.
    qs_platform::TrustStoreAddAnchor(qs_test::FromPem(qs_test::ShellRun("cat " + ca)).get());
    CHttpClientWrapper client;
    auto settings = client.DoSubmit("127.0.0.1:" + std::to_string(port), true, PolicyServer::kSettingsPath,
                                    "", "", false, false, true);
    // Removed before the assertions, so that a failing one cannot leave the anchor behind.
    qs_platform::TrustStoreClearAddedAnchors();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetStatusCode(), 200);
    EXPECT_TRUE(ParseJson(settings->GetResponseBody()).isObject());

    // The program must end by its own return of 0 after stopping the servers, not be killed by the
    // signal.
    EXPECT_EQ(child.Signal(SIGTERM), 0);
    std::ifstream in(journal);
    std::string line;
    // The journal file was emptied at the start, so its first line belongs to the one request made
    // here.
    ASSERT_TRUE(std::getline(in, line));
    const Json::Value entry = ParseJson(line);
    EXPECT_EQ(entry["endpoint"].asString(), "settings");
    EXPECT_EQ(entry["status"].asInt(), 200);
}
