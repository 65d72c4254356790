#include "testsupport/policyserver/Journal.h"

#include <chrono>

namespace qs_policy {

std::string JournalEntry::ToJsonLine() const
{
    Json::Value v(Json::objectValue);
    v["seq"] = Json::UInt64(seq);
    v["timeMs"] = Json::Int64(timeMs);
    v["server"] = server;
    if (!peer.empty())
        v["peer"] = peer;
    v["channel"] = channel;
    v["endpoint"] = endpoint;
    v["method"] = method;
    if (!path.empty())
        v["path"] = path;
    if (!headers.empty()) {
        Json::Value h(Json::arrayValue);
        for (const auto& header : headers) {
            Json::Value pair(Json::arrayValue);
            pair.append(header.first);
            pair.append(header.second);
            h.append(pair);
        }
        v["headers"] = h;
    }
    if (!tlsVersion.empty())
        v["tls"] = tlsVersion;
    if (status != 0)
        v["status"] = status;
    if (!authVersion.empty())
        v["authVersion"] = authVersion;
    if (!userName.empty())
        v["userName"] = userName;
    if (!interfaces.empty()) {
        Json::Value list(Json::arrayValue);
        for (const auto& i : interfaces) {
            Json::Value item(Json::objectValue);
            item["mac"] = i.first;
            item["ip"] = i.second;
            list.append(item);
        }
        v["interfaces"] = list;
    }
    if (!attributes.empty()) {
        Json::Value list(Json::arrayValue);
        for (const auto& a : attributes) {
            Json::Value item(Json::objectValue);
            item["name"] = a.first;
            item["value"] = a.second;
            list.append(item);
        }
        v["attributes"] = list;
    }
    if (sohLength != 0)
        v["sohLength"] = Json::UInt64(sohLength);
    if (!healthClasses.empty()) {
        Json::Value list(Json::arrayValue);
        for (int c : healthClasses)
            list.append(c);
        v["healthClasses"] = list;
    }
    if (!opaqueState.empty())
        v["opaqueState"] = opaqueState;
    if (passwordMatches >= 0)
        v["passwordMatches"] = passwordMatches == 1;
    if (!sha256.empty())
        v["sha256"] = sha256;
    if (channel == "control" && frameId != 0)
        v["id"] = Json::Int64(frameId);
    if (requestAck)
        v["requestAck"] = true;
    if (!error.empty())
        v["error"] = error;
    return CompactJson(v);
}

std::string CompactJson(const Json::Value& v)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, v);
}

void Journal::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void Journal::Add(JournalEntry entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entry.seq = m_entries.size() + 1;
        entry.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        m_entries.push_back(std::move(entry));
        if (m_sink)
            m_sink(m_entries.back());
    }
    m_cv.notify_all();
}

std::vector<JournalEntry> Journal::Entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

bool Journal::WaitFor(const std::function<bool(const JournalEntry&)>& match, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : m_entries)
            if (match(e))
                return true;
        return false;
    });
}

} // namespace qs_policy
