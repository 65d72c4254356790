/*
 * Turns the JSON text of a scenario into a Scenario, checking each value as it is read and
 * throwing at the first fault, so a caller never gets a half-read one. FromFile loads the text and
 * passes it to FromJson with the file's folder; FromJson checks the keys, then builds one
 * ServerScenario per address, leaving the control part to ReadControl. Text, Int and Flag use the
 * fallback only for an absent key; a present value of the wrong type, null included, throws. They
 * look the key up by name, so callers first make sure that the value is an object.
 */
#include "testsupport/policyserver/Scenario.h"

#include <arpa/inet.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qs_policy {

namespace {

[[noreturn]] void Bad(const std::string& why)
{
    throw std::runtime_error("scenario: " + why);
}

std::string Text(const Json::Value& object, const char* key, const std::string& fallback)
{
    if (!object.isMember(key))
        return fallback;
    if (!object[key].isString())
        Bad(std::string("\"") + key + "\" must be a string");
    return object[key].asString();
}

// The bounds are inclusive. isInt is tested first because asInt itself throws on a value that it
// cannot convert, such as 1e12, and the message with the allowed range would be lost.
int Int(const Json::Value& object, const char* key, int fallback, int low, int high)
{
    if (!object.isMember(key))
        return fallback;
    if (!object[key].isInt() || object[key].asInt() < low || object[key].asInt() > high)
        Bad(std::string("\"") + key + "\" must be a number from " + std::to_string(low) + " to " +
            std::to_string(high));
    return object[key].asInt();
}

bool Flag(const Json::Value& object, const char* key, bool fallback)
{
    if (!object.isMember(key))
        return fallback;
    if (!object[key].isBool())
        Bad(std::string("\"") + key + "\" must be true or false");
    return object[key].asBool();
}

void CheckLoopback(const std::string& address)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, address.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
        Bad("server address " + address + " is not an IPv4 loopback address");
}

// An absent "control" arrives here as null and gives the defaults, so the channel is on unless the
// scenario says false; true means the defaults too.
ControlScenario ReadControl(const Json::Value& v)
{
    ControlScenario c;
    if (v.isBool()) {
        c.enabled = v.asBool();
        return c;
    }
    if (v.isNull())
        return c;
    if (!v.isObject())
        Bad("\"control\" must be an object or false");
    // The range check makes the narrowing to 16 bits lossless.
    c.port = static_cast<uint16_t>(Int(v, "port", 6658, 0, 65535));
    c.ack = Flag(v, "ack", true);
    c.mode = Text(v, "mode", "answer");
    if (c.mode != "answer" && c.mode != "silent" && c.mode != "close")
        Bad("control \"mode\" must be \"answer\", \"silent\" or \"close\"");
    c.closeAfterFrames = Int(v, "closeAfterFrames", 0, 0, 1 << 20);
    if (v.isMember("send")) {
        if (!v["send"].isArray())
            Bad("control \"send\" must be a list");
        for (const Json::Value& s : v["send"]) {
            if (!s.isObject())
                Bad("control \"send\" entries must be objects");
            ControlPush p;
            p.after = Text(s, "after", "Register");
            if (p.after != "Register" && p.after != "KeepAlive")
                Bad("control \"after\" must be \"Register\" or \"KeepAlive\"");
            p.count = Int(s, "count", 1, 1, 1 << 20);
            // The empty fallback fails the check below, which makes "name" required, while "after"
            // and "count" default to the first Register.
            p.name = Text(s, "name", "");
            if (p.name != "Bounce" && p.name != "Notification" && p.name != "RestartSession")
                Bad("control \"name\" must be \"Bounce\", \"Notification\" or \"RestartSession\"");
            p.message = Text(s, "message", "");
            p.infoUrl = Text(s, "infoUrl", "");
            c.pushes.push_back(p);
        }
    }
    return c;
}

} // namespace

// Built once, at the first call, and valid until the program ends. FromJson uses it to tell
// endpoint keys from the other settings of a server, so a new endpoint must be added here or its
// key is refused as unknown.
const std::vector<std::string>& EndpointNames()
{
    static const std::vector<std::string> names = {
        "probe",      "settings", "access",     "postureCheck",  "postureNotify", "postureReeval",
        "formSubmit", "logout",   "statusPoll", "libraryUpdate", "agentInstaller"};
    return names;
}

Scenario Scenario::FromJson(const std::string& text, const std::string& baseFolder)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 64;
    // Without this a server address written twice would silently keep only its last entry.
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        Bad("not JSON: " + errors);
    if (!root.isObject())
        Bad("the top level must be an object");

    // Unknown keys are refused, since a misspelt optional key would otherwise be ignored and its
    // default used unnoticed.
    const std::set<std::string> topKeys = {"servers",        "expectedPassword", "namespace",
                                           "downloadFolder", "formUserField",    "formPasswordField"};
    for (const std::string& key : root.getMemberNames())
        if (topKeys.count(key) == 0)
            Bad("unknown key \"" + key + "\"");

    Scenario s;
    s.nameSpace = Text(root, "namespace", "");
    s.expectedPassword = Text(root, "expectedPassword", "");
    // The member's own initial value is the fallback, so the default is written only in the
    // struct.
    s.formUserField = Text(root, "formUserField", s.formUserField);
    s.formPasswordField = Text(root, "formPasswordField", s.formPasswordField);
    s.downloadFolder = Text(root, "downloadFolder", "");
    // With baseFolder "/tmp/run", "files" becomes "/tmp/run/files"; a path that starts with a
    // slash is kept, and an empty one stays empty.
    if (!s.downloadFolder.empty() && s.downloadFolder[0] != '/')
        s.downloadFolder = (baseFolder.empty() ? std::string(".") : baseFolder) + "/" + s.downloadFolder;
    // An absent "servers" reads as null, which is not an object, so it is refused here as well.
    if (!root["servers"].isObject() || root["servers"].empty())
        Bad("\"servers\" must be an object with at least one server address");

    const std::set<std::string> known(EndpointNames().begin(), EndpointNames().end());
    const std::set<std::string> certificates = {"trusted",   "untrusted",  "expired",
                                                "otherHost", "selfSigned", "issuerMissing"};
    for (const std::string& address : root["servers"].getMemberNames()) {
        CheckLoopback(address);
        const Json::Value& v = root["servers"][address];
        if (!v.isObject())
            Bad("server " + address + " must be an object");
        ServerScenario server;
        server.address = address;
        server.httpsPort = static_cast<uint16_t>(Int(v, "httpsPort", 0, 0, 65535));
        server.certificate = Text(v, "certificate", "trusted");
        if (certificates.count(server.certificate) == 0)
            Bad("certificate of " + address +
                " must be trusted, untrusted, expired, otherHost, selfSigned or issuerMissing");
        server.formSubmitPath = Text(v, "formSubmitPath", server.formSubmitPath);
        server.logoutPath = Text(v, "logoutPath", server.logoutPath);
        server.statusPollPath = Text(v, "statusPollPath", server.statusPollPath);
        // v is const, so looking up an absent key yields null and does not add a member that the
        // loop below would then see.
        server.control = ReadControl(v["control"]);
        static const std::set<std::string> serverKeys = {"httpsPort",      "certificate", "control",
                                                         "formSubmitPath", "logoutPath",  "statusPollPath"};
        // Every key is either an endpoint, whose answers are collected here, or one of the
        // settings already read above; anything else is an error.
        for (const std::string& key : v.getMemberNames()) {
            if (known.count(key) == 0) {
                if (serverKeys.count(key) == 0)
                    Bad("unknown key \"" + key + "\" in server " + address);
                continue;
            }
            const Json::Value& a = v[key];
            std::vector<Json::Value> list;
            if (a.isArray()) {
                for (const Json::Value& item : a)
                    list.push_back(item);
            } else {
                // A single answer becomes a list of one, so readers of answers handle one form
                // only.
                list.push_back(a);
            }
            // The last answer of a list repeats, so a list needs at least one. An endpoint that
            // the scenario does not name gets no entry in the map at all.
            if (list.empty())
                Bad("the answers of " + key + " of " + address + " are an empty list");
            for (const Json::Value& item : list)
                if (!item.isObject())
                    Bad("an answer of " + key + " of " + address + " is not an object");
            server.answers[key] = list;
        }
        s.servers.push_back(server);
    }
    return s;
}

Scenario Scenario::FromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Bad("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // "/tmp/run/a.json" gives the base folder "/tmp/run", and a bare "a.json" gives ".".
    const std::size_t slash = path.rfind('/');
    return FromJson(text.str(), slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

} // namespace qs_policy
