#include "testsupport/gateway/FakeGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cctype>
#include <optional>
#include <stdexcept>

#include "Tavio/common/utils/KNCrypto.h"

namespace qs_test {

const char* const kGatewayPageRoute = "GET /tavio/login";
const char* const kGatewayLoginRoute = "POST /tavio/login";
const char* const kGatewayConfigRoute = "GET /tavio/config";
const char* const kGatewayLogoRoute = "GET /tavio/na/tavio_logo";
const char* const kGatewayProbeRoute = "HEAD /tavio/login?tc";

namespace {

constexpr const char* kConfigTarget = "/tavio/config?ikever=3&os=osx10.5";
constexpr const char* kSessionName = "TAVIOSESSION";

// A free loopback port, so the certificate can name the address before the
// server starts.
uint16_t FreePort(const std::string& address)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        ::close(fd);
        throw std::runtime_error("address");
    }
    socklen_t n = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

std::shared_ptr<TestIdentity> Identity(GatewayCertificate kind, const std::string& host,
                                       const std::string& address)
{
    CertSpec spec = CertSpec::Server(host);
    switch (kind) {
    case GatewayCertificate::Trusted:
        return std::make_shared<TestIdentity>(TestIdentity::IssuedBy(FakeGateway::Root(), spec));
    case GatewayCertificate::Expired:
        spec.notBeforeOffset = -10L * 24 * 3600;
        spec.notAfterOffset = -24L * 3600;
        return std::make_shared<TestIdentity>(TestIdentity::IssuedBy(FakeGateway::Root(), spec));
    case GatewayCertificate::SelfSignedTypedName:
        spec.commonName = address;
        return std::make_shared<TestIdentity>(TestIdentity::SelfSigned(spec));
    case GatewayCertificate::SelfSignedOtherName:
        return std::make_shared<TestIdentity>(
            TestIdentity::SelfSigned(CertSpec::Server("gateway.example.test")));
    }
    return nullptr;
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict form decoding: letters and digits stand for themselves, anything
// else must come as "%" and two hex digits.
std::optional<std::string> Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out.push_back(c);
            continue;
        }
        if (c != '%' || i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
        i += 2;
    }
    return out;
}

struct Field {
    std::string name;
    std::string raw;
    std::string value;
};

std::optional<std::vector<Field>> DecodeForm(const std::string& body)
{
    std::vector<Field> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        auto value = Unescape(pair.substr(eq + 1));
        if (!value)
            return std::nullopt;
        fields.push_back({pair.substr(0, eq), pair.substr(eq + 1), *value});
        start = end + 1;
    }
    return fields;
}

std::string RandomHex(size_t bytes)
{
    std::vector<unsigned char> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        throw std::runtime_error("RAND_bytes");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

} // namespace

const TestIdentity& FakeGateway::Root()
{
    static const TestIdentity root = TestIdentity::SelfSigned(CertSpec::Ca("Gateway Test Root"));
    return root;
}

std::string FakeGateway::LoginPage(const std::string& list)
{
    return "<html><head><script>\n"
           "var tavio_auth_profiles = new Array(" +
           list +
           ");//list\n"
           "</script></head><body>login</body></html>\n";
}

FakeGateway::FakeGateway(GatewayScenario scenario, GatewayCertificate certificate, GatewayListen listen)
    : m_scenario(std::move(scenario))
{
    const uint16_t port = listen.port != 0 ? listen.port : FreePort(listen.address);
    m_address = listen.address + ":" + std::to_string(port);
    ServerOptions options;
    options.identity = Identity(certificate, listen.address, m_address);
    options.bindAddress = listen.address;
    options.port = port;
    m_server = std::make_unique<TlsTestServer>(options, [this](const HttpRequest& r) { return Handle(r); });
}

FakeGateway::~FakeGateway()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->Stop();
}

std::vector<GatewayJournalEntry> FakeGateway::Journal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

std::string FakeGateway::SessionCookie() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

bool FakeGateway::WaitForRequests(size_t n) const
{
    return m_server->WaitForRequests(n);
}

HttpReply FakeGateway::Login(const HttpRequest& request, GatewayJournalEntry& entry)
{
    auto fields = DecodeForm(request.body);
    static const char* const standard[] = {"opcode", "url", "needxml", "uid", "passwd", "vap"};
    bool shaped = fields && fields->size() == 6;
    for (size_t i = 0; shaped && i < 6; ++i)
        shaped = (*fields)[i].name == standard[i];
    if (!shaped) {
        entry.body = "(malformed form)";
        return HttpReply::Status(400, "Bad Request", "bad form");
    }
    const Field& password = (*fields)[4];
    entry.body = request.body;
    const size_t at = entry.body.find("&passwd=") + 8;
    entry.body.replace(at, password.raw.size(), "***");
    entry.passwordMatched = password.value == m_scenario.password;
    const bool ok = (*fields)[0].value == "login" && (*fields)[1].value == "/tavio/login" &&
                    (*fields)[2].value == "1" && (*fields)[3].value == m_scenario.userName &&
                    entry.passwordMatched &&
                    (m_scenario.authProfile.empty() || (*fields)[5].value == m_scenario.authProfile);
    if (!ok)
        return HttpReply::Status(401, "Unauthorized", "login refused");
    std::string session = RandomHex(16);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session = session;
    }
    HttpReply reply = HttpReply::Ok(m_scenario.loginReply);
    reply.headers.emplace_back("Set-Cookie",
                               std::string(kSessionName) + "=" + session + "; Path=/; Secure; HttpOnly");
    return reply;
}

HttpReply FakeGateway::Handle(const HttpRequest& request)
{
    GatewayJournalEntry entry;
    entry.method = request.method;
    entry.target = request.target;
    entry.contentType = request.Header("content-type");
    entry.cookie = request.Header("cookie");
    std::string route = request.method + " " + request.target;
    if (request.target.compare(0, std::string("/tavio/config").size(), "/tavio/config") == 0)
        route = kGatewayConfigRoute;

    GatewayRouteScript script;
    auto scripted = m_scenario.routes.find(route);
    if (scripted != m_scenario.routes.end())
        script = scripted->second;

    HttpReply reply = HttpReply::Status(404, "Not Found", "no such page");
    if (route == kGatewayPageRoute) {
        reply = HttpReply::Ok(m_scenario.loginPage);
    } else if (route == kGatewayLoginRoute) {
        reply = Login(request, entry);
    } else if (route == kGatewayConfigRoute) {
        const std::string expected = std::string(kSessionName) + "=" + SessionCookie();
        if (request.target != kConfigTarget)
            reply = HttpReply::Status(400, "Bad Request", "bad query");
        else if (m_scenario.configForTunnel
                     ? !entry.cookie.empty()
                     : (SessionCookie().empty() || entry.cookie.find(expected) == std::string::npos))
            reply = HttpReply::Status(401, "Unauthorized", "no session");
        else
            reply = HttpReply::Ok(m_scenario.configDocument);
    } else if (route == kGatewayLogoRoute) {
        reply = HttpReply::Ok(m_scenario.logo);
    } else if (route == kGatewayProbeRoute) {
        reply = HttpReply::Ok("");
        if (auto header =
                Tavio::encryptedString(m_scenario.probeNamesGateway ? m_address : m_scenario.internalAddress))
            reply.headers.emplace_back("X-TAVIO", *header);
    }
    if (route != kGatewayLoginRoute)
        entry.body = request.body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_journal.push_back(entry);
    }

    if (script.status != 0) {
        reply.status = script.status;
        reply.reason = "Scripted";
    }
    if (script.emptyBody)
        reply.body.clear();
    reply.neverAnswer = script.neverAnswer;
    if (script.delay.count() > 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopped.wait_for(lock, script.delay, [this] { return m_stopping; });
    }
    return reply;
}

} // namespace qs_test
