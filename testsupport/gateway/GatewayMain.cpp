// qs-fakegateway: the fake VPN gateway as a program for runs of the whole
// system, with a plain HTTP captive-portal probe beside it.
//   qs-fakegateway <scenario.json> --listen <address>:<port> --ca <file>
//                  [--captive <address>:<port>] [--vpn-state <file>]
// The scenario: {"authProfiles": ["Staff/staff/x", ...], "userName", "password",
// "authProfile", "configFile" (the configuration document, relative to the
// scenario's folder), "internalAddress", "captiveReply" (the captive probe's
// page; default one that holds "Success"), "routes" ({"<method> <target>":
// {"status", "emptyBody", "delayMs", "neverAnswer"}}, the route keys of
// FakeGateway.h)}. With --vpn-state (the VPN configurations' state file) an
// "internalAddress" other than the --listen address is the gateway's address
// inside the tunnel: while a configuration there is connecting or connected
// (status 1 or 2) a second gateway listens at it on the same port and hands
// out the configuration document without a session, as the refresh through
// the tunnel asks for it; while none is, nothing listens there, as for a
// client outside. A real tunnel's far end is reachable once it reports
// "connected", so this one is up from "connecting" on: the state file is
// watched (inotify) and the listener made before the plug-in's next status,
// never after a client heard "connected". It writes the root CA of its
// certificates to the --ca file, prints "ready <address>:<port>", then one
// line per request ("gateway <method> <target>", "tunnel <method> <target>"
// at the internal address, "login matched" or "login refused" for a login;
// "captive GET <target>"), and runs until SIGTERM or SIGINT. Bad arguments or
// scenario: exit status 2 and the reason. The inherited settings (the root
// folder) are read at start: its "X-TAVIO" is enciphered under the VPN key
// file of the run's root, as the clients of the run decipher it.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/CommandLine/CommandLine.h"
#include "platform/Settings/Settings.h"
#include "testsupport/gateway/FakeGateway.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "qs-fakegateway",
    "<scenario.json> --listen <address>:<port> --ca <file> [--captive <address>:<port>]\n"
    "                      [--vpn-state <file>]",
    "The fake VPN gateway of the scenario, with a plain HTTP captive-portal probe beside\n"
    "it: it writes its root CA to the --ca file, prints \"ready <address>:<port>\" once it\n"
    "listens, then one line per request, and runs until SIGTERM or SIGINT.",
    {{"--listen", true}, {"--ca", true}, {"--captive", true}, {"--vpn-state", true}},
    true,
    false};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "qs-fakegateway: %s\n", reason.c_str());
    return 2;
}

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535)
        return false;
    *host = text.substr(0, colon);
    *port = static_cast<uint16_t>(value);
    return true;
}

bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

bool ParseJson(const std::string& text, Json::Value* doc, std::string* errors)
{
    Json::CharReaderBuilder reader;
    std::istringstream in(text);
    return Json::parseFromStream(reader, in, doc, errors) && doc->isObject();
}

// Whether a configuration of the state file is connecting or connected; a
// file that cannot be read or parsed (absent, or being replaced) leaves the
// answer as it was.
bool TunnelUp(const std::string& stateFile, bool before)
{
    std::string text, errors;
    Json::Value doc;
    if (!ReadText(stateFile, &text) || !ParseJson(text, &doc, &errors))
        return before;
    for (const Json::Value& configuration : doc["configurations"]) {
        const int status =
            configuration.isObject() && configuration["status"].isInt() ? configuration["status"].asInt() : 0;
        if (status == 1 || status == 2)
            return true;
    }
    return false;
}

// An inotify descriptor that wakes on every change of the file's folder (the
// file is replaced by a rename); -1 when none can be had, and then the loop's
// tick alone looks again.
int WatchFolderOf(const std::string& file)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    if (fd >= 0 &&
        ::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The root folder of the run, whose VPN key file the clients use too.
    qs_settings::ReadInheritedSettings();

    if (argc < 2)
        return qs_cli::UsageError(kCommandLine, "needs a scenario");
    const std::string scenarioPath = argv[1];
    qs_test::GatewayListen listen;
    std::string caFile, captiveHost, stateFile;
    uint16_t captivePort = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--listen" && SplitHostPort(value, &listen.address, &listen.port))
            continue;
        if (option == "--captive" && SplitHostPort(value, &captiveHost, &captivePort))
            continue;
        if (option == "--ca") {
            caFile = value;
            continue;
        }
        if (option == "--vpn-state") {
            stateFile = value;
            continue;
        }
        return Fail("bad option " + option + " " + value);
    }
    if (listen.port == 0 || caFile.empty() || argc % 2 != 0)
        return Fail("--listen and --ca are required, each with a value");

    std::string text;
    Json::Value doc;
    std::string errors;
    if (!ReadText(scenarioPath, &text))
        return Fail("cannot read " + scenarioPath);
    if (!ParseJson(text, &doc, &errors))
        return Fail("scenario is not a JSON object: " + errors);
    qs_test::GatewayScenario scenario;
    std::string list;
    for (const Json::Value& name : doc["authProfiles"]) {
        if (!name.isString())
            return Fail("authProfiles holds texts only");
        list += (list.empty() ? "\"" : ",\"") + name.asString() + "\"";
    }
    scenario.loginPage = qs_test::FakeGateway::LoginPage(list);
    scenario.userName = doc["userName"].asString();
    scenario.password = doc["password"].asString();
    scenario.authProfile = doc["authProfile"].asString();
    scenario.internalAddress = doc["internalAddress"].asString();
    if (doc.isMember("configFile")) {
        const size_t slash = scenarioPath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : scenarioPath.substr(0, slash);
        if (!ReadText(folder + "/" + doc["configFile"].asString(), &scenario.configDocument))
            return Fail("cannot read the configuration document " + doc["configFile"].asString());
    }

    if (doc.isMember("routes") && !doc["routes"].isObject())
        return Fail("routes is not an object");
    for (const std::string& route : doc["routes"].getMemberNames()) {
        const Json::Value& r = doc["routes"][route];
        qs_test::GatewayRouteScript script;
        if (!r.isObject() || (r.isMember("status") && !r["status"].isInt()) ||
            (r.isMember("delayMs") && !r["delayMs"].isUInt()) ||
            (r.isMember("emptyBody") && !r["emptyBody"].isBool()) ||
            (r.isMember("neverAnswer") && !r["neverAnswer"].isBool()))
            return Fail("routes." + route + " is not {status, emptyBody, delayMs, neverAnswer}");
        script.status = r.get("status", 0).asInt();
        script.emptyBody = r.get("emptyBody", false).asBool();
        script.delay = std::chrono::milliseconds(r.get("delayMs", 0).asUInt());
        script.neverAnswer = r.get("neverAnswer", false).asBool();
        scenario.routes[route] = script;
    }
    const std::string captiveReply =
        doc.get("captiveReply", "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>")
            .asString();

    std::unique_ptr<qs_test::FakeGateway> gateway, tunnel;
    std::unique_ptr<qs_test::TlsTestServer> captive;
    try {
        gateway =
            std::make_unique<qs_test::FakeGateway>(scenario, qs_test::GatewayCertificate::Trusted, listen);
        if (captivePort != 0) {
            qs_test::ServerOptions options;
            options.tls = false;
            options.bindAddress = captiveHost;
            options.port = captivePort;
            captive = std::make_unique<qs_test::TlsTestServer>(
                options, [captiveReply](const qs_test::HttpRequest& r) {
                    Say("captive " + r.method + " " + r.target);
                    return qs_test::HttpReply::Ok(captiveReply);
                });
        }
    } catch (const std::exception& e) {
        return Fail(std::string("cannot listen: ") + e.what());
    }
    {
        std::ofstream out(caFile, std::ios::binary | std::ios::trunc);
        out << qs_test::FakeGateway::Root().CertPem();
        if (!out)
            return Fail("cannot write " + caFile);
    }
    Say("ready " + gateway->Address());

    // The inside of the tunnel, and the journals as they grow, one line a
    // request.
    const bool inside =
        !stateFile.empty() && !scenario.internalAddress.empty() && scenario.internalAddress != listen.address;
    qs_test::GatewayScenario tunnelScenario = scenario;
    tunnelScenario.configForTunnel = true;
    const auto show = [](const qs_test::FakeGateway* from, const char* prefix, size_t* shown) {
        if (!from)
            return;
        const auto journal = from->Journal();
        for (; *shown < journal.size(); ++*shown) {
            const auto& entry = journal[*shown];
            Say(std::string(prefix) + " " + entry.method + " " + entry.target);
            if (entry.method == "POST")
                Say(entry.passwordMatched ? "login matched" : "login refused");
        }
    };
    size_t shown = 0, shownInside = 0;
    bool up = false;
    const int watch = inside ? WatchFolderOf(stateFile) : -1;
    for (;;) {
        // A change of the state file, or the tick that shows the journals.
        if (watch >= 0) {
            pollfd changed{watch, POLLIN, 0};
            if (::poll(&changed, 1, 100) > 0) {
                char events[4096];
                while (::read(watch, events, sizeof events) > 0) {
                }
            }
        }
        const timespec tick{0, watch >= 0 ? 0 : 100 * 1000 * 1000};
        siginfo_t info;
        const bool stop = sigtimedwait(&stops, &info, &tick) > 0;
        show(gateway.get(), "gateway", &shown);
        show(tunnel.get(), "tunnel", &shownInside);
        if (stop)
            break;
        if (inside && (up = TunnelUp(stateFile, up)) != static_cast<bool>(tunnel)) {
            try {
                tunnel = up ? std::make_unique<qs_test::FakeGateway>(
                                  tunnelScenario, qs_test::GatewayCertificate::Trusted,
                                  qs_test::GatewayListen{scenario.internalAddress, listen.port})
                            : nullptr;
            } catch (const std::exception& e) {
                return Fail(std::string("cannot listen inside the tunnel: ") + e.what());
            }
            shownInside = 0;
        }
    }
    if (watch >= 0)
        ::close(watch);
    captive.reset();
    tunnel.reset();
    gateway.reset();
    Say("stopped");
    return 0;
}
