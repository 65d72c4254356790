#include "testsupport/policyserver/PolicyServer.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Settings/Settings.h"
#include "testsupport/TlsTestServer.h"
#include "testsupport/policyserver/ControlChannel.h"
#include "testsupport/policyserver/SohVerdict.h"
#include "testsupport/policyserver/WebAuthDocuments.h"

namespace qs_policy {

using qs_test::HttpReply;
using qs_test::HttpRequest;

struct PolicyServer::Server {
    ServerScenario scenario;
    std::unique_ptr<qs_test::TlsTestServer> https;
    std::unique_ptr<ControlChannel> control;
    std::mutex mutex;
    std::map<std::string, std::size_t> calls;

    // The next answer of endpoint: one per call, the last repeating; an empty
    // object when the scenario has none.
    Json::Value Next(const std::string& endpoint)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = scenario.answers.find(endpoint);
        if (found == scenario.answers.end())
            return Json::Value(Json::objectValue);
        const std::size_t i = calls[endpoint]++;
        return found->second[std::min(i, found->second.size() - 1)];
    }
};

namespace {

constexpr std::size_t kDownloadCap = 256u * 1024 * 1024;

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return Lower(HexOf(std::string(reinterpret_cast<char*>(digest), sizeof(digest))));
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::size_t>(size) > kDownloadCap)
        return false;
    in.seekg(0);
    out.assign(static_cast<std::size_t>(size), '\0');
    return static_cast<bool>(in.read(&out[0], size)) || size == 0;
}

// A file name inside the download folder: no folders, no "..", no hidden files.
bool SafeName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= 255;
}

std::string Text(const Json::Value& answer, const char* key, const std::string& fallback = std::string())
{
    return answer[key].isString() ? answer[key].asString() : fallback;
}

int32_t Code(const Json::Value& v)
{
    if (v.isInt())
        return v.asInt();
    if (v.isUInt())
        return static_cast<int32_t>(v.asUInt());
    if (v.isString())
        return static_cast<int32_t>(std::stoul(v.asString(), nullptr, 0));
    throw std::runtime_error("a health code must be a number or a number text");
}

// Bytes of a text of hex digit pairs; false for any other text.
bool HexBytes(const std::string& text, std::string& out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return true;
}

Verdict ReadVerdict(const Json::Value& v)
{
    Verdict verdict;
    if (!v.isObject())
        return verdict;
    const Json::Value& codes = v["codes"];
    verdict.healthy = v["healthy"].isBool() ? v["healthy"].asBool() : !(codes.isObject() && !codes.empty());
    if (codes.isObject())
        for (const std::string& key : codes.getMemberNames())
            verdict.codes[std::stoi(key)] = Code(codes[key]);
    if (v.isMember("defaultCode"))
        verdict.defaultCode = Code(v["defaultCode"]);
    verdict.remediation = v["remediation"].isBool() && v["remediation"].asBool();
    verdict.quarantineMessage = Text(v, "message");
    verdict.remediationUrl = Text(v, "remediationUrl");
    if (v["quarantineState"].isInt())
        verdict.quarantineState = v["quarantineState"].asInt();
    const Json::Value& attributes = v["attributes"];
    if (attributes.isObject())
        for (const std::string& classId : attributes.getMemberNames()) {
            const Json::Value& ofClass = attributes[classId];
            if (!ofClass.isObject())
                throw std::runtime_error("the attributes of a health class must be an object");
            for (const std::string& id : ofClass.getMemberNames()) {
                std::string bytes;
                if (!ofClass[id].isString() || !HexBytes(ofClass[id].asString(), bytes))
                    throw std::runtime_error("an attribute value must be a hex text");
                verdict.attributes[std::stoi(classId)][static_cast<uint16_t>(std::stoul(id))] = bytes;
            }
        }
    return verdict;
}

// The reply of an answer that names a bare HTTP outcome; false when it names none.
bool PlainOutcome(const Json::Value& answer, HttpReply& reply)
{
    if (answer["noAnswer"].isBool() && answer["noAnswer"].asBool()) {
        reply.neverAnswer = true;
        return true;
    }
    const int status = answer["http"].isInt() ? answer["http"].asInt() : 200;
    if (status != 200 || answer.isMember("body")) {
        reply.status = status;
        reply.reason = status == 200 ? "OK" : "Scripted";
        reply.body = Text(answer, "body");
        if (answer["location"].isString())
            reply.headers.emplace_back("Location", answer["location"].asString());
        return true;
    }
    return false;
}

std::string PercentDecode(const std::string& in)
{
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out.push_back(' ');
        } else if (in[i] == '%' && i + 2 < in.size() &&
                   std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> FormFields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            fields[PercentDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return fields;
}

bool SameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

} // namespace

// The HTTPS side of one server address.
struct Handling {
    PolicyServer& owner;
    PolicyServer::Server& server;

    HttpReply Handle(const HttpRequest& request)
    {
        JournalEntry e = Begin(request);
        HttpReply reply;
        try {
            reply = Dispatch(request, e);
        } catch (const std::exception& ex) {
            // A scenario value of the wrong form: answered 500 and recorded.
            reply = HttpReply::Status(500, "Internal Server Error");
            e.error = std::string("scenario: ") + ex.what();
        }
        e.status = reply.neverAnswer ? 0 : reply.status;
        owner.m_journal.Add(std::move(e));
        return reply;
    }

    HttpReply Malformed(const HttpRequest& request)
    {
        JournalEntry e = Begin(request);
        e.endpoint = "malformed";
        e.error = "request head cannot be read";
        e.status = 400;
        owner.m_journal.Add(std::move(e));
        return HttpReply::Status(400, "Bad Request");
    }

    JournalEntry Begin(const HttpRequest& request)
    {
        JournalEntry e;
        e.server = server.scenario.address;
        e.peer = request.peerAddress;
        e.channel = "https";
        e.method = request.method;
        e.path = request.target.substr(0, request.target.find('?'));
        e.tlsVersion = request.tlsVersion;
        for (const auto& h : request.headers) {
            const std::string name = Lower(h.first);
            const bool secret = name == "authorization" || name == "proxy-authorization" || name == "cookie";
            e.headers.emplace_back(h.first, secret ? "(masked)" : h.second);
        }
        return e;
    }

    HttpReply Dispatch(const HttpRequest& request, JournalEntry& e)
    {
        const std::string& path = e.path;
        const ServerScenario& s = server.scenario;
        const std::string base = PolicyServer::kWebAuthBase;
        if (path == PolicyServer::kProbePath && (request.method == "HEAD" || request.method == "GET"))
            return Probe(e);
        if (path == PolicyServer::kSettingsPath && request.method == "GET")
            return Settings(e);
        if (request.method == "POST" && path.compare(0, base.size(), base) == 0) {
            const std::string rest = path.substr(base.size());
            if (rest == s.statusPollPath || rest == "/" + s.statusPollPath)
                return StatusPoll(e);
            return WebAuth(request, rest, e);
        }
        if (path == s.formSubmitPath)
            return Form(request, "formSubmit", e);
        if (path == s.logoutPath)
            return Form(request, "logout", e);
        for (const Package& package : kPackages) {
            if (request.method == "GET" && path == package.path)
                return Served(package, e, false);
            if (request.method == "GET" && path == std::string(package.path) + ".sig")
                return Served(package, e, true);
        }
        const std::string scripts = PolicyServer::kScriptsPath;
        if (request.method == "GET" && path.compare(0, scripts.size(), scripts) == 0) {
            e.endpoint = "script";
            return Download(path.substr(scripts.size()), e);
        }
        e.endpoint = "unknown";
        e.error = "no such endpoint";
        return HttpReply::Status(404, "Not Found");
    }

    HttpReply Probe(JournalEntry& e)
    {
        e.endpoint = "probe";
        HttpReply reply;
        if (PlainOutcome(server.Next("probe"), reply))
            return reply;
        return HttpReply::Ok("<html><body>agent</body></html>");
    }

    HttpReply Settings(JournalEntry& e)
    {
        e.endpoint = "settings";
        const Json::Value answer = server.Next("settings");
        HttpReply reply;
        if (PlainOutcome(answer, reply))
            return reply;
        const Json::Value& params = answer["params"];
        HttpReply ok =
            HttpReply::Ok(CompactJson(params.isObject() ? params : Json::Value(Json::objectValue)));
        ok.headers.emplace_back("Content-Type", "application/json");
        return ok;
    }

    // "/v2/Access/Sentrel" and the like.
    HttpReply WebAuth(const HttpRequest& request, const std::string& rest, JournalEntry& e)
    {
        static const std::map<std::string, std::pair<std::string, RequestKind>> kinds = {
            {"Access", {"access", RequestKind::Auth}},
            {"PostureCheck", {"postureCheck", RequestKind::Auth}},
            {"PostureNotify", {"postureNotify", RequestKind::PostureNotify}},
            {"PostureReeval", {"postureReeval", RequestKind::PostureReeval}}};
        const std::size_t second = rest.find('/', 1);
        const std::size_t third = second == std::string::npos ? second : rest.find('/', second + 1);
        const std::string version = rest.size() > 4 ? rest.substr(1, 2) : std::string();
        const auto kind = third == std::string::npos
                              ? kinds.end()
                              : kinds.find(rest.substr(second + 1, third - second - 1));
        if (rest.size() < 4 || rest[0] != '/' || rest[3] != '/' || (version != "v2" && version != "v3") ||
            kind == kinds.end() || rest.substr(third) != "/Sentrel") {
            e.endpoint = "unknown";
            e.error = "no such web-authentication service";
            return HttpReply::Status(404, "Not Found");
        }
        e.endpoint = kind->second.first;
        e.authVersion = version;

        WebAuthRequest posted;
        std::string fault;
        if (!ReadWebAuthRequest(kind->second.second, request.body, owner.m_nameSpace,
                                PolicyServer::kRequestCap, posted, fault)) {
            Wipe(posted.password);
            e.error = "bad request document: " + fault;
            return HttpReply::Status(400, "Bad Request");
        }
        if (posted.hasPassword)
            e.passwordMatches = SameSecret(posted.password, owner.m_scenario.expectedPassword) ? 1 : 0;
        Wipe(posted.password);
        e.userName = posted.userName;
        e.interfaces = posted.interfaces;
        e.attributes = posted.attributes;
        e.sohLength = posted.soh.size();
        e.opaqueState = HexOf(posted.opaqueState);

        PostedHealth health;
        if (!posted.soh.empty()) {
            if (!DecodePostedSoh(posted.soh, health, fault)) {
                e.error = "bad statement of health: " + fault;
                return HttpReply::Status(400, "Bad Request");
            }
            for (const auto& c : health.request.m_healthClassMap)
                e.healthClasses.push_back(static_cast<int>(c.first));
        }

        const Json::Value answer = server.Next(e.endpoint);
        HttpReply reply;
        if (PlainOutcome(answer, reply))
            return reply;
        std::string body;
        if (kind->second.second == RequestKind::PostureNotify) {
            body = WritePostureNotifyResponse(
                Text(answer, "statusQueryUrlPath", server.scenario.statusPollPath), owner.m_nameSpace);
        } else {
            const std::string sohr = BuildSohr(health, ReadVerdict(answer["verdict"]), fault);
            if (sohr.empty())
                throw std::runtime_error(fault);
            body = kind->second.second == RequestKind::PostureReeval
                       ? WritePostureReevalResponse(sohr, owner.m_nameSpace)
                       : WriteAuthStatus(AuthStatus(answer, posted.soh.empty() ? std::string() : sohr),
                                         owner.m_nameSpace);
        }
        return XmlReply(body);
    }

    HttpReply StatusPoll(JournalEntry& e)
    {
        e.endpoint = "statusPoll";
        const Json::Value answer = server.Next("statusPoll");
        HttpReply reply;
        if (PlainOutcome(answer, reply))
            return reply;
        return XmlReply(WriteAuthStatus(AuthStatus(answer, std::string()), owner.m_nameSpace));
    }

    static AuthStatusReply AuthStatus(const Json::Value& answer, const std::string& sohr)
    {
        AuthStatusReply status;
        if (answer["status"].isIntegral())
            status.status = std::to_string(answer["status"].asInt64());
        else
            status.status = Text(answer, "status", "SUCCESS");
        status.hasMessage = answer.isMember("message");
        status.message = Text(answer, "message");
        status.sohr = sohr;
        status.opaqueState = Text(answer, "opaqueState");
        for (const Json::Value& a : answer["enforcement"])
            status.enforcement.emplace_back(Text(a, "name"), Text(a, "value"));
        return status;
    }

    static HttpReply XmlReply(const std::string& body)
    {
        HttpReply reply = HttpReply::Ok(body);
        reply.headers.emplace_back("Content-Type", "text/xml");
        return reply;
    }

    HttpReply Form(const HttpRequest& request, const std::string& endpoint, JournalEntry& e)
    {
        e.endpoint = endpoint;
        const std::size_t query = request.target.find('?');
        std::string text = request.method == "POST"     ? request.body
                           : query == std::string::npos ? std::string()
                                                        : request.target.substr(query + 1);
        std::map<std::string, std::string> fields = FormFields(text);
        Wipe(text);
        const auto user = fields.find(owner.m_scenario.formUserField);
        if (user != fields.end())
            e.userName = user->second;
        const auto password = fields.find(owner.m_scenario.formPasswordField);
        if (password != fields.end()) {
            e.passwordMatches = SameSecret(password->second, owner.m_scenario.expectedPassword) ? 1 : 0;
            Wipe(password->second);
        }
        HttpReply reply;
        if (PlainOutcome(server.Next(endpoint), reply))
            return reply;
        return HttpReply::Ok("");
    }

    // A package of the download folder and its detached signature (the
    // file's name with ".sig"), each journalled under its own endpoint name.
    struct Package {
        const char* path;
        const char* endpoint;
        const char* signatureEndpoint;
        const char* defaultFile;
    };
    static constexpr Package kPackages[] = {
        {PolicyServer::kLibraryUpdatePath, "libraryUpdate", "librarySignature",
         "SentrelAgentLibraryUpdate.pkg"},
        {PolicyServer::kAgentInstallerPath, "agentInstaller", "agentInstallerSignature",
         "QuillgateSentrelInstaller.dmg"},
    };

    HttpReply Served(const Package& package, JournalEntry& e, bool signature)
    {
        e.endpoint = signature ? package.signatureEndpoint : package.endpoint;
        const Json::Value answer = server.Next(package.endpoint);
        HttpReply reply;
        if (PlainOutcome(answer, reply))
            return reply;
        const std::string file = Text(answer, "file", package.defaultFile);
        return Download(signature ? file + ".sig" : file, e);
    }

    HttpReply Download(const std::string& name, JournalEntry& e)
    {
        std::string bytes;
        if (!SafeName(name) || owner.m_scenario.downloadFolder.empty() ||
            !ReadWholeFile(owner.m_scenario.downloadFolder + "/" + name, bytes)) {
            e.error = "no such file: " + name.substr(0, 80);
            return HttpReply::Status(404, "Not Found");
        }
        e.sha256 = Sha256Hex(bytes);
        HttpReply reply = HttpReply::Ok(bytes);
        reply.headers.emplace_back("Content-Type", "application/octet-stream");
        return reply;
    }
};

PolicyServer::PolicyServer(const Scenario& scenario, Journal::Sink sink)
    : m_scenario(scenario),
      m_nameSpace(scenario.nameSpace.empty() ? qs_settings::Get("WebAuthNamespace") : scenario.nameSpace),
      m_ca(qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Policy Server Test CA"))),
      m_stranger(qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Policy Server Test CA")))
{
    m_journal.SetSink(std::move(sink));
    try {
        for (const ServerScenario& s : m_scenario.servers) {
            auto server = std::make_unique<Server>();
            server->scenario = s;
            qs_test::CertSpec spec =
                qs_test::CertSpec::Server(s.certificate == "otherHost" ? "policy.invalid" : s.address);
            if (s.certificate == "expired") {
                spec.notBeforeOffset = -10L * 24 * 3600;
                spec.notAfterOffset = -24L * 3600;
            }
            qs_test::ServerOptions options;
            if (s.certificate == "selfSigned") {
                // A new key at every start: another certificate on the same address.
                options.identity =
                    std::make_shared<qs_test::TestIdentity>(qs_test::TestIdentity::SelfSigned(spec));
            } else if (s.certificate == "issuerMissing") {
                const qs_test::TestIdentity intermediate = qs_test::TestIdentity::IssuedBy(
                    m_ca, qs_test::CertSpec::Ca("Policy Server Intermediate"));
                options.identity = std::make_shared<qs_test::TestIdentity>(
                    qs_test::TestIdentity::IssuedBy(intermediate, spec));
                options.sendIssuers = false;
            } else {
                const qs_test::TestIdentity& issuer = s.certificate == "untrusted" ? m_stranger : m_ca;
                options.identity =
                    std::make_shared<qs_test::TestIdentity>(qs_test::TestIdentity::IssuedBy(issuer, spec));
            }
            options.bindAddress = s.address;
            options.port = s.httpsPort;
            Server* raw = server.get();
            options.malformedHandler = [this, raw](const HttpRequest& r) {
                return Handling{*this, *raw}.Malformed(r);
            };
            server->https =
                std::make_unique<qs_test::TlsTestServer>(options, [this, raw](const HttpRequest& r) {
                    return Handling{*this, *raw}.Handle(r);
                });
            if (s.control.enabled)
                server->control = std::make_unique<ControlChannel>(s.address, s.control, m_journal,
                                                                   [this] { return m_nextId.fetch_add(2); });
            m_servers.push_back(std::move(server));
        }
    } catch (...) {
        Stop();
        throw;
    }
}

PolicyServer::~PolicyServer()
{
    Stop();
}

void PolicyServer::Stop()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopped)
        return;
    m_stopped = true;
    for (auto& server : m_servers) {
        if (server->control)
            server->control->Stop();
        if (server->https)
            server->https->Stop();
    }
}

std::string PolicyServer::CaPem() const
{
    return m_ca.CertPem();
}

uint16_t PolicyServer::HttpsPort(const std::string& address) const
{
    for (const auto& server : m_servers)
        if (server->scenario.address == address)
            return server->https->Port();
    return 0;
}

uint16_t PolicyServer::ControlPort(const std::string& address) const
{
    for (const auto& server : m_servers)
        if (server->scenario.address == address && server->control)
            return server->control->Port();
    return 0;
}

std::size_t PolicyServer::PushControl(const std::string& address, const std::string& name,
                                      const Json::Value& content)
{
    for (auto& server : m_servers)
        if (server->scenario.address == address && server->control)
            return server->control->Push(name, content);
    return 0;
}

std::size_t PolicyServer::CloseControl(const std::string& address)
{
    for (auto& server : m_servers)
        if (server->scenario.address == address && server->control)
            return server->control->CloseAll();
    return 0;
}

} // namespace qs_policy
