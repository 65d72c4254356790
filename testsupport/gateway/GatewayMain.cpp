// qs-fakegateway: the fake VPN gateway as a program for runs of the whole
// system, with a plain HTTP captive-portal probe beside it.
//   qs-fakegateway <scenario.json> --listen <address>:<port> --ca <file>
//                  [--captive <address>:<port>]
// The scenario: {"authProfiles": ["Staff/staff/x", ...], "userName", "password",
// "authProfile", "configFile" (the configuration document, relative to the
// scenario's folder), "internalAddress", "captiveReply" (the captive probe's
// page; default one that holds "Success"), "routes" ({"<method> <target>":
// {"status", "emptyBody", "delayMs", "neverAnswer"}}, the route keys of
// FakeGateway.h)}. It writes the root CA of its
// certificate to the --ca file, prints "ready <address>:<port>", then one
// line per request ("gateway <method> <target>", "login matched" or "login
// refused" for a login; "captive GET <target>"), and runs until SIGTERM or
// SIGINT. Bad arguments or scenario: exit status 2 and the reason.
#include <signal.h>

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "testsupport/gateway/FakeGateway.h"

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (argc < 2)
        return Fail("usage: qs-fakegateway <scenario.json> --listen <address>:<port> --ca <file> "
                    "[--captive <address>:<port>]");
    const std::string scenarioPath = argv[1];
    qs_test::GatewayListen listen;
    std::string caFile, captiveHost;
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
        return Fail("bad option " + option + " " + value);
    }
    if (listen.port == 0 || caFile.empty() || argc % 2 != 0)
        return Fail("--listen and --ca are required, each with a value");

    std::string text;
    Json::Value doc;
    std::string errors;
    Json::CharReaderBuilder reader;
    std::istringstream in;
    if (!ReadText(scenarioPath, &text))
        return Fail("cannot read " + scenarioPath);
    in.str(text);
    if (!Json::parseFromStream(reader, in, &doc, &errors) || !doc.isObject())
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

    std::unique_ptr<qs_test::FakeGateway> gateway;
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

    // The journal as it grows, one line a request.
    size_t shown = 0;
    for (;;) {
        const timespec tick{0, 100 * 1000 * 1000};
        siginfo_t info;
        const bool stop = sigtimedwait(&stops, &info, &tick) > 0;
        const auto journal = gateway->Journal();
        for (; shown < journal.size(); ++shown) {
            const auto& entry = journal[shown];
            Say("gateway " + entry.method + " " + entry.target);
            if (entry.method == "POST")
                Say(entry.passwordMatched ? "login matched" : "login refused");
        }
        if (stop)
            break;
    }
    captive.reset();
    gateway.reset();
    Say("stopped");
    return 0;
}
