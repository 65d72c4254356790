// A fake VPN gateway on the loopback TLS test server: the login page with its
// list of authentication profiles, the login form post (decoded strictly, a
// session cookie set), the configuration document (with the session cookie,
// or for the tunnel path only without any cookie), the logo and the trust
// probe (HEAD "/tavio/login?tc" with an "X-TAVIO" header made with the
// client's cipher). Each route can be given a status, an empty body, a delay
// or no answer at all, and the server a trusted, self-signed or expired
// certificate. Every request goes into a journal; the password never does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

namespace qs_test {

// Keys of the routes.
extern const char* const kGatewayPageRoute;   // "GET /tavio/login"
extern const char* const kGatewayLoginRoute;  // "POST /tavio/login"
extern const char* const kGatewayConfigRoute; // "GET /tavio/config"
extern const char* const kGatewayLogoRoute;   // "GET /tavio/na/tavio_logo"
extern const char* const kGatewayProbeRoute;  // "HEAD /tavio/login?tc"

struct GatewayRouteScript {
    int status = 0; // 0: the route's own answer
    bool emptyBody = false;
    std::chrono::milliseconds delay{0}; // before answering; cut short when the gateway stops
    bool neverAnswer = false;
};

struct GatewayScenario {
    std::string loginPage; // the page's body; see LoginPage
    std::string userName;  // expected; a wrong pair gets 401
    std::string password;
    std::string authProfile; // expected "vap"; empty: any
    std::string loginReply = "<login>ok</login>";
    std::string configDocument = "<tavio_profile/>";
    bool configForTunnel = false; // the document only without a cookie
    std::string logo = "PNG-LOGO";
    std::string internalAddress;    // what X-TAVIO carries
    bool probeNamesGateway = false; // X-TAVIO carries the gateway's own Address()
    std::map<std::string, GatewayRouteScript> routes;
};

enum class GatewayCertificate { Trusted, SelfSignedTypedName, SelfSignedOtherName, Expired };

// Where the gateway listens: a loopback IPv4 address and a port (0: a free one).
struct GatewayListen {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

struct GatewayJournalEntry {
    std::string method;
    std::string target;
    std::string contentType;
    std::string cookie;
    // The login body with the password's value as "***"; other bodies as sent.
    std::string body;
    bool passwordMatched = false; // login only
};

class FakeGateway {
public:
    FakeGateway(GatewayScenario scenario, GatewayCertificate certificate = GatewayCertificate::Trusted,
                GatewayListen listen = GatewayListen());
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    // What the user types: "<address>:<port>".
    const std::string& Address() const { return m_address; }
    // The root CA of the trusted and expired certificates (one per process).
    static const TestIdentity& Root();
    // A login page whose list line holds list as given.
    static std::string LoginPage(const std::string& list);

    std::vector<GatewayJournalEntry> Journal() const;
    // The session cookie of the last login; empty before one.
    std::string SessionCookie() const;
    bool WaitForRequests(size_t n) const;
    TlsTestServer& Server() { return *m_server; }

private:
    HttpReply Handle(const HttpRequest& request);
    HttpReply Login(const HttpRequest& request, GatewayJournalEntry& entry);

    GatewayScenario m_scenario;
    std::string m_address;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<GatewayJournalEntry> m_journal;
    std::string m_session;
    std::unique_ptr<TlsTestServer> m_server;
};

} // namespace qs_test
