// The scenario of the policy-server fixture: per server address what each
// endpoint answers, read from JSON (format in README.md beside this file).
// An endpoint's answer is one object or a list of them; a list gives one
// answer per call, its last repeating.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qs_policy {

// A scripted control message: sent after the count-th message named after.
struct ControlPush {
    std::string after; // "Register" or "KeepAlive"
    int count = 1;
    std::string name; // "Bounce", "Notification" or "RestartSession"
    std::string message;
    std::string infoUrl;
};

struct ControlScenario {
    bool enabled = true;
    uint16_t port = 6658; // 0: a free one
    bool ack = true;      // answer "requestAck": true with RegisterAck / KeepAliveAck
    // "answer"; "silent": read and record, never send; "close": close every
    // connection as soon as it is accepted.
    std::string mode = "answer";
    int closeAfterFrames = 0; // close a connection after this many frames; 0: never
    std::vector<ControlPush> pushes;
};

struct ServerScenario {
    std::string address;    // IPv4 loopback address
    uint16_t httpsPort = 0; // 0: a free one
    // "trusted", "untrusted", "expired", "otherHost", "selfSigned" (a new
    // self-signed certificate at each start) or "issuerMissing" (issued by an
    // intermediate of the CA that is not sent)
    std::string certificate = "trusted";
    std::map<std::string, std::vector<Json::Value>> answers; // endpoint -> answers
    std::string formSubmitPath = "/controller/login";
    std::string logoutPath = "/controller/logout";
    std::string statusPollPath = "/status"; // below the web-authentication base path
    ControlScenario control;
};

struct Scenario {
    std::string nameSpace; // empty: the WebAuthNamespace setting
    std::string expectedPassword;
    std::string formUserField = "username";
    std::string formPasswordField = "password";
    std::string downloadFolder; // absolute once read; empty: no downloads
    std::vector<ServerScenario> servers;

    // Throws std::runtime_error naming what is wrong. A relative download
    // folder is taken below baseFolder.
    static Scenario FromJson(const std::string& text, const std::string& baseFolder);
    static Scenario FromFile(const std::string& path);
};

// The endpoint names a scenario may answer for.
const std::vector<std::string>& EndpointNames();

} // namespace qs_policy
