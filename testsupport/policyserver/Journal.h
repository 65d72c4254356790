// What the policy-server fixture received, in arrival order: one entry per
// HTTPS request and per control-channel frame (or connection event), with the
// fields the fixture decoded. A password is never kept, only whether it
// equalled the scenario's expected one.
#pragma once

#include <json/json.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qs_policy {

struct JournalEntry {
    std::size_t seq = 0;
    long long timeMs = 0; // when it was added: wall-clock milliseconds since the epoch
    std::string server;   // the server address that was reached
    std::string peer;     // the client's address (HTTPS requests)
    std::string channel;  // "https" or "control"
    std::string endpoint; // "probe", "settings", "access", ... or "unknown", "malformed"
    std::string method;   // HTTP method, or the control message name
    std::string path;     // HTTP target without the query
    std::vector<std::pair<std::string, std::string>> headers; // credentials masked
    std::string tlsVersion;
    int status = 0;          // HTTP status answered; 0: none (no answer, or a frame)
    std::string authVersion; // "v2" or "v3" for web-authentication posts

    // Decoded request fields.
    std::string userName;
    std::vector<std::pair<std::string, std::string>> interfaces; // (MAC, IP)
    std::vector<std::pair<std::string, std::string>> attributes; // (name, value)
    std::size_t sohLength = 0;
    std::vector<int> healthClasses; // classes found in the posted statement of health
    std::string opaqueState;        // as hex text for posts, as sent on the control channel
    int passwordMatches = -1;       // -1: no password in the request; 0 or 1
    std::string sha256;             // of a download served
    long long frameId = 0;          // control frames
    bool requestAck = false;
    std::string error; // why a request or frame was refused

    // One JSON object on one line (no line end).
    std::string ToJsonLine() const;
};

// v as JSON on one line, UTF-8 unescaped.
std::string CompactJson(const Json::Value& v);

class Journal {
public:
    using Sink = std::function<void(const JournalEntry&)>;

    // Called for every entry as it is added (under the journal's lock, so in order).
    void SetSink(Sink sink);
    void Add(JournalEntry entry);
    std::vector<JournalEntry> Entries() const;
    // Waits until an entry satisfies match; false after timeout (a safety bound).
    bool WaitFor(const std::function<bool(const JournalEntry&)>& match, int timeoutMs = 20000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<JournalEntry> m_entries;
    Sink m_sink;
};

} // namespace qs_policy
