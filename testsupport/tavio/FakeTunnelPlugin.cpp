#include "testsupport/tavio/FakeTunnelPlugin.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <json/value.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"

namespace qs_tavio {

namespace {

constexpr int64_t kLongestDelayMs = 3600 * 1000;

struct ScriptError {
    std::string text;
};

[[noreturn]] void Bad(const std::string& where, const std::string& what)
{
    throw ScriptError{where + ": " + what};
}

void OnlyKeys(const Json::Value& v, const std::string& where, const std::set<std::string>& allowed)
{
    if (!v.isObject())
        Bad(where, "not an object");
    for (const std::string& key : v.getMemberNames())
        if (!allowed.count(key))
            Bad(where, "unknown key \"" + key + "\"");
}

int64_t Integer(const Json::Value& v, const std::string& where, int64_t low, int64_t high)
{
    if (!v.isInt64() || v.asInt64() < low || v.asInt64() > high)
        Bad(where, "not an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return v.asInt64();
}

uint64_t Address(const Json::Value& v, const std::string& where)
{
    if (v.isNull())
        return 0;
    in_addr a{};
    if (!v.isString() || inet_pton(AF_INET, v.asString().c_str(), &a) != 1)
        Bad(where, "not an IPv4 address");
    return ntohl(a.s_addr);
}

FakeTunnelPlugin::Step ParseStep(const Json::Value& v, const std::string& where)
{
    OnlyKeys(v, where,
             {"afterMs", "status", "message", "reason", "internalIP", "mask", "dns", "mode", "username",
              "sent", "received", "code"});
    FakeTunnelPlugin::Step step;
    if (v.isMember("afterMs"))
        step.afterMs = Integer(v["afterMs"], where + ".afterMs", 0, kLongestDelayMs);
    const int kinds = int(v.isMember("status")) + int(v.isMember("message")) + int(v.isMember("reason"));
    if (kinds != 1)
        Bad(where, "needs exactly one of status, message and reason");
    if (v.isMember("status")) {
        step.kind = FakeTunnelPlugin::Step::Status;
        step.status = static_cast<int>(Integer(v["status"], where + ".status", -1, 3));
    } else if (v.isMember("reason")) {
        step.kind = FakeTunnelPlugin::Step::Reason;
        if (!v["reason"].isString())
            Bad(where + ".reason", "not a text");
        step.reason = v["reason"].asString();
    } else {
        step.kind = FakeTunnelPlugin::Step::Message;
        const int64_t type = Integer(v["message"], where + ".message", 1, 8);
        step.messageType = static_cast<uint32_t>(type);
        if (type == Tavio::kKorvelVPNSessionInfo || type == Tavio::kKorvelVPNTunnelType) {
            Tavio::KNVPNSessionInfo info{};
            info.m_internal_ip = Address(v["internalIP"], where + ".internalIP");
            info.m_internal_ip_mask = Address(v["mask"], where + ".mask");
            info.m_dns_server_ip = Address(v["dns"], where + ".dns");
            if (v.isMember("mode"))
                info.m_mode = Integer(v["mode"], where + ".mode", INT32_MIN, INT32_MAX);
            if (v.isMember("username")) {
                if (!v["username"].isString() || v["username"].asString().size() >= sizeof info.m_username)
                    Bad(where + ".username", "not a text of at most 254 bytes");
                std::strncpy(info.m_username, v["username"].asCString(), sizeof info.m_username - 1);
            }
            step.message = Tavio::EncodeKNVPNSessionInfo(static_cast<uint64_t>(type), info);
        } else if (type == Tavio::kKorvelVPNPacketStats) {
            Tavio::KNVPNSessionStats stats{};
            stats.stats_.packet_count_.sent =
                static_cast<uint64_t>(Integer(v["sent"], where + ".sent", 0, INT64_MAX));
            stats.stats_.packet_count_.rcvd =
                static_cast<uint64_t>(Integer(v["received"], where + ".received", 0, INT64_MAX));
            step.message = Tavio::EncodeKNVPNStats(stats);
        } else if (type == Tavio::kKorvelVPNConnectionErrorMsg) {
            step.errorCode = Integer(v["code"], where + ".code", INT64_MIN, INT64_MAX);
            step.message = Tavio::EncodeKNVPNError(step.errorCode);
        } else {
            Bad(where + ".message", "the plug-in sends only 1, 2, 4 and 8");
        }
    }
    return step;
}

std::vector<FakeTunnelPlugin::Step> ParseSteps(const Json::Value& v, const std::string& where)
{
    if (v.isNull())
        return {};
    if (!v.isArray())
        Bad(where, "not an array of steps");
    std::vector<FakeTunnelPlugin::Step> steps;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i)
        steps.push_back(ParseStep(v[i], where + "[" + std::to_string(i) + "]"));
    return steps;
}

bool IsCertificateConfiguration(CFDictionaryRef vendorData)
{
    const std::optional<std::string> method = Tavio::TextValue(vendorData, "AuthenticationMethod");
    return method && strcasecmp(method->c_str(), "Certificate") == 0;
}

// The identity of the configuration's stored record lets the VPN agent use
// its private key.
bool AgentMayUseCertificate(CFDictionaryRef configuration)
{
    auto record = static_cast<CFTypeRef>(
        configuration ? CFDictionaryGetValue(configuration, CFSTR("LocalCertificate")) : nullptr);
    if (!record || CFGetTypeID(record) != CFDataGetTypeID())
        return false;
    auto entry = Tavio::CFRef<CFMutableDictionaryRef>::Adopt(
        Tavio::CopyPersistentCertificateInfoForCertData(static_cast<CFDataRef>(record)));
    const void* identity = entry ? CFDictionaryGetValue(entry.get(), kTavioIdentityRefKey) : nullptr;
    return identity && Tavio::HasProcessAccessToCertificateIdentity(
                           static_cast<SecIdentityRef>(identity),
                           Tavio::AppConfigurationInfo::GetVPNAgentBinaryPath().c_str());
}

} // namespace

std::shared_ptr<FakeTunnelPlugin> FakeTunnelPlugin::Load(const std::string& script, std::string& error)
{
    Json::CharReaderBuilder builder;
    builder["rejectDupKeys"] = true;
    builder["failIfExtra"] = true;
    builder["stackLimit"] = 16;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    try {
        if (!reader->parse(script.data(), script.data() + script.size(), &root, &error)) {
            error = "plug-in script is not JSON: " + error;
            return nullptr;
        }
        OnlyKeys(root, "script",
                 {"start", "starts", "stop", "refuseStart", "refuseStop", "failCalls", "replies",
                  "certificateAccess"});
        auto plugin = std::make_shared<FakeTunnelPlugin>();
        plugin->m_start = ParseSteps(root["start"], "start");
        const Json::Value& starts = root["starts"];
        if (!starts.isNull() && !starts.isArray())
            Bad("starts", "not an array of step lists");
        for (Json::ArrayIndex i = 0; i < starts.size(); ++i) {
            const std::string where = "starts[" + std::to_string(i) + "]";
            if (!starts[i].isArray())
                Bad(where, "not an array of steps");
            plugin->m_starts.push_back(ParseSteps(starts[i], where));
        }
        if (root.isMember("stop"))
            plugin->m_stop = ParseSteps(root["stop"], "stop");
        else
            plugin->m_stop = {Step{0, Step::Status, 3, {}, 0, 0, {}}, Step{0, Step::Status, 0, {}, 0, 0, {}}};
        if (root.isMember("refuseStart")) {
            OnlyKeys(root["refuseStart"], "refuseStart", {"code"});
            plugin->m_refuseStart = true;
            plugin->m_refuseCode =
                root["refuseStart"].isMember("code")
                    ? Integer(root["refuseStart"]["code"], "refuseStart.code", INT32_MIN, INT32_MAX)
                    : 0;
        }
        if (root.isMember("refuseStop")) {
            if (!root["refuseStop"].isBool())
                Bad("refuseStop", "not a boolean");
            plugin->m_refuseStop = root["refuseStop"].asBool();
        }
        if (root.isMember("certificateAccess")) {
            if (!root["certificateAccess"].isBool())
                Bad("certificateAccess", "not a boolean");
            plugin->m_certificateAccess = root["certificateAccess"].asBool();
        }
        const Json::Value& fails = root["failCalls"];
        if (!fails.isNull() && !fails.isArray())
            Bad("failCalls", "not an array");
        for (const Json::Value& f : fails) {
            if (!f.isString() || f.asString().empty())
                Bad("failCalls", "not a call name");
            plugin->m_failCalls.push_back(f.asString());
        }
        const Json::Value& replies = root["replies"];
        if (!replies.isNull()) {
            OnlyKeys(replies, "replies", {"1", "2", "8", "9"});
            for (const std::string& key : replies.getMemberNames())
                plugin->m_replies[static_cast<uint32_t>(std::stoul(key))] =
                    ParseSteps(replies[key], "replies." + key);
        }
        error.clear();
        return plugin;
    } catch (const ScriptError& e) {
        error = "plug-in script: " + e.text;
    } catch (const std::exception& e) {
        error = std::string("plug-in script: ") + e.what();
    }
    return nullptr;
}

bool FakeTunnelPlugin::Start(const std::string& id, CFDictionaryRef configuration, CFDictionaryRef vendorData,
                             int64_t& errorCode)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_configuration = Tavio::CFRef<CFDictionaryRef>::Retain(configuration);
        m_vendorData = Tavio::CFRef<CFDictionaryRef>::Retain(vendorData);
    }
    if (m_refuseStart) {
        Note("Start " + id + " refused " + std::to_string(m_refuseCode));
        errorCode = m_refuseCode;
        return false;
    }
    if (m_certificateAccess && IsCertificateConfiguration(vendorData) &&
        !AgentMayUseCertificate(configuration)) {
        Note("Start " + id + " certificate access denied");
        Run(id, {Step{0, Step::Status, 1, {}, 0, 0, {}}, Step{100, Step::Reason, 0, {}, 0, 0, "-14994"},
                 Step{0, Step::Status, 0, {}, 0, 0, {}}});
        return true;
    }
    Note("Start " + id);
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        n = m_startsDone++;
    }
    Run(id, n < m_starts.size() ? m_starts[n] : m_start);
    return true;
}

bool FakeTunnelPlugin::Stop(const std::string& id)
{
    if (m_refuseStop) {
        Note("Stop " + id + " refused");
        return false;
    }
    Note("Stop " + id);
    Run(id, m_stop);
    return true;
}

bool FakeTunnelPlugin::SendMessage(const std::string& id, uint32_t messageType)
{
    Note("SendMessage " + id + " " + std::to_string(messageType));
    auto it = m_replies.find(messageType);
    if (it != m_replies.end())
        Run(id, it->second);
    return true;
}

bool FakeTunnelPlugin::FailsCall(const std::string& call)
{
    if (std::find(m_failCalls.begin(), m_failCalls.end(), call) == m_failCalls.end())
        return false;
    Note("fail " + call);
    return true;
}

std::vector<std::string> FakeTunnelPlugin::Journal() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_journal;
}

Tavio::CFRef<CFDictionaryRef> FakeTunnelPlugin::StartedConfiguration() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_configuration;
}

Tavio::CFRef<CFDictionaryRef> FakeTunnelPlugin::StartedVendorData() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vendorData;
}

void FakeTunnelPlugin::Note(std::string entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_journal.push_back(std::move(entry));
}

void FakeTunnelPlugin::Run(const std::string& id, const std::vector<Step>& steps)
{
    int64_t atMs = 0;
    for (const Step& step : steps) {
        atMs += step.afterMs;
        dispatch_after(
            dispatch_time(DISPATCH_TIME_NOW, atMs * NSEC_PER_MSEC), dispatch_get_main_queue(), [id, step]() {
                switch (step.kind) {
                case Step::Status:
                    qs_platform::vpn::PostStatus(id, step.status);
                    break;
                case Step::Message:
                    if (step.messageType == Tavio::kKorvelVPNConnectionErrorMsg)
                        qs_platform::vpn::SetLastConnectionError(id, step.errorCode);
                    qs_platform::vpn::PostMessage(id, step.messageType, step.message);
                    break;
                case Step::Reason: {
                    const std::string path = qs_platform::vpn::PasteboardPath(kTavioVPNPluginPasteboard);
                    qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0755);
                    qs_posix::WriteFileAtomic(path, step.reason);
                    break;
                }
                }
            });
    }
}

} // namespace qs_tavio
