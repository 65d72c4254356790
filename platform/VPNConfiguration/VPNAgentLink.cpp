/*
 * Carries tunnel plug-in calls between processes over a named connection. On the client side
 * AgentPlugin turns each TunnelPlugin method into one request, sent through Call on a single
 * connection that the whole process shares under a mutex. On the agent's side AgentServer::Handle
 * checks the sender and the arguments, calls the real plug-in and packs its answer into a Value.
 * The client checks the kind of each answer before using it, so an unreachable agent or a
 * malformed answer ends as a plain failure.
 */
#include "platform/VPNConfiguration/VPNAgentLink.h"

#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/Settings/Settings.h"

namespace qs_platform {
namespace vpn {

namespace {

using named::ConnectionError;
using named::RequestRefused;
using named::Value;

constexpr std::size_t kLongestId = 64;
constexpr std::size_t kLongestCall = 128;

// The ranges are spelled out so that the locale plays no part. With extra '-', "AB-12" passes and
// "AB_12" does not; empty text is refused too.
bool OnlyOf(const std::string& text, std::size_t longest, char extra)
{
    if (text.empty() || text.size() > longest)
        return false;
    for (char c : text) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && c != extra)
            return false;
    }
    return true;
}

// Returns a reference into arguments, so the result must not outlive them. A missing key, another
// kind and bad characters are all refused with the same message, which names the key.
const std::string& TextArgument(const Value& arguments, const char* key, std::size_t longest, char extra)
{
    const Value* v = arguments.Find(key);
    if (!v || v->kind != Value::Kind::String || !OnlyOf(v->text, longest, extra))
        throw RequestRefused(std::string("bad argument \"") + key + "\"");
    return v->text;
}

const std::string& IdArgument(const Value& arguments)
{
    return TextArgument(arguments, "id", kLongestId, '-');
}

Value Object(std::initializer_list<std::pair<const std::string, Value>> members)
{
    Value v = Value::Object();
    v.members = members;
    return v;
}

// Stands for "no error stored" in the answer to connectionError; the client takes any answer that
// is not an Int as none.
Value Null()
{
    return Value();
}

// Why the last agent of this thread was not trusted.
thread_local std::string t_distrust;

// The agent is root's and runs code signed by the application identity.
bool TrustedAgent(const named::Peer& server)
{
    // The check given to Connect can answer only yes or no, so the reason for a no goes into
    // t_distrust, which ConnectLocked appends to its error. An unknown executable path counts as
    // an I/O error, and a valid signature alone is not enough: the signer must match as well.
    CodeSigningInfo info;
    const CodeStatus status =
        server.executable.empty() ? CodeStatus::IoError : StaticCodeCheckValidity(server.executable, &info);
    if (status != CodeStatus::Valid)
        t_distrust = "pid " + std::to_string(server.pid) + " (" + server.executable +
                     ") refused: signature " + CodeStatusText(status);
    else if (info.signer != CodeSigningApplicationIdentity())
        t_distrust = "pid " + std::to_string(server.pid) + " (" + server.executable +
                     ") refused: signed by \"" + info.signer + "\"";
    else
        return true;
    return false;
}

class AgentPlugin final : public TunnelPlugin {
public:
    // The two dictionaries are not sent; the agent looks them up by id. When false is returned,
    // errorCode is the agent's own code, or kVPNErrorNoPlugin if no usable answer came.
    bool Start(const std::string& id, CFDictionaryRef, CFDictionaryRef, int64_t& errorCode) override
    {
        Value result;
        if (!Call("start", Object({{"id", Value::Text(id)}}), result)) {
            errorCode = kVPNErrorNoPlugin;
            return false;
        }
        const Value* started = result.Find("started");
        const Value* code = result.Find("code");
        if (!started || started->kind != Value::Kind::Bool || !code || code->kind != Value::Kind::Int) {
            cf::Diagnose("VPN agent: malformed answer to start");
            errorCode = kVPNErrorNoPlugin;
            return false;
        }
        errorCode = code->integer;
        return started->boolean;
    }

    bool Stop(const std::string& id) override { return Yes("stop", Object({{"id", Value::Text(id)}})); }

    bool SendMessage(const std::string& id, uint32_t messageType) override
    {
        return Yes("sendMessage", Object({{"id", Value::Text(id)}, {"type", Value::Int(messageType)}}));
    }

    bool FailsCall(const std::string& call) override
    {
        return Yes("failsCall", Object({{"call", Value::Text(call)}}));
    }

    bool LastConnectionError(const std::string& id, int64_t& code) override
    {
        Value result;
        if (!Call("connectionError", Object({{"id", Value::Text(id)}}), result) ||
            result.kind != Value::Kind::Int)
            return false;
        code = result.integer;
        return true;
    }

    // One call on the shared connection, made first when there is none. A
    // connection kept from before that broke (an agent that was restarted)
    // is made again once.
    bool Call(const std::string& operation, const Value& arguments, Value& result, std::string* why = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Another root folder means another agent: the old connection is dropped, and the silence
        // after an earlier failure is lifted so that a failure under the new root is reported.
        if (m_root != qs_settings::RootFolder()) {
            m_client.reset();
            m_root = qs_settings::RootFolder();
            m_unreachable = false;
        }
        // At most two passes. If a kept connection breaks on pass 0, it is dropped and pass 1
        // connects afresh; there kept is false, so a second break ends the call. A fresh
        // connection that breaks on pass 0 is not retried.
        for (int attempt = 0;; ++attempt) {
            const bool kept = static_cast<bool>(m_client);
            if (!kept && !ConnectLocked(why))
                return false;
            try {
                result = m_client->Call(operation, arguments);
                return true;
            } catch (const ConnectionError& e) {
                m_client.reset();
                // Only this exact text leads to a retry, so it must stay the same as the wording
                // of the exception thrown for a broken connection.
                if (!kept || attempt > 0 || std::string(e.what()) != "the connection broke")
                    return Failed("VPN agent: " + operation + " failed: " + e.what(), why);
            }
        }
    }

private:
    static bool Failed(const std::string& line, std::string* why)
    {
        cf::Diagnose(line);
        if (why)
            *why = line;
        return false;
    }

    // The caller holds m_lock. On failure m_client is empty again, which makes the next Call try
    // to connect.
    bool ConnectLocked(std::string* why)
    {
        std::string error;
        m_client = std::make_unique<named::Client>();
        t_distrust.clear();
        if (m_client->Connect(kVPNAgentConnection, TrustedAgent, &error)) {
            m_unreachable = false;
            return true;
        }
        if (!t_distrust.empty())
            error += ": " + t_distrust;
        m_client.reset();
        // Said once while the agent stays out of reach.
        const bool said = m_unreachable;
        m_unreachable = true;
        // Filled here as well because the quiet path below skips Failed; the caller gets the
        // reason even when no diagnostic line is written.
        if (why)
            *why = "VPN agent: " + error;
        return said ? false : Failed("VPN agent: " + error, why);
    }

    // True only for an answer that is the boolean true; a failed call and an answer of another
    // kind both count as no.
    bool Yes(const std::string& operation, const Value& arguments)
    {
        Value result;
        return Call(operation, arguments, result) && result.kind == Value::Kind::Bool && result.boolean;
    }

    std::mutex m_lock;
    std::unique_ptr<named::Client> m_client;
    std::string m_root;
    bool m_unreachable = false;
};

std::shared_ptr<AgentPlugin> SharedAgentPlugin()
{
    static const auto plugin = std::make_shared<AgentPlugin>();
    return plugin;
}

} // namespace

bool TunnelPluginInAgent()
{
    return qs_settings::Get("VPNTunnelPluginHost") == "agent";
}

std::shared_ptr<TunnelPlugin> AgentTunnelPlugin()
{
    return SharedAgentPlugin();
}

bool CopyAgentJournal(std::vector<std::string>& journal, std::string& error)
{
    Value result;
    // The journal is left untouched on failure, and error then holds the line that Call wrote into
    // it.
    if (!SharedAgentPlugin()->Call("journal", Value::Object(), result, &error))
        return false;
    if (result.kind != Value::Kind::Array) {
        error = "malformed journal";
        return false;
    }
    journal.clear();
    for (const Value& entry : result.items)
        if (entry.kind == Value::Kind::String)
            journal.push_back(entry.text);
    return true;
}

AgentServer::AgentServer(std::shared_ptr<TunnelPlugin> plugin, JournalSource journal, Lookup lookup)
    : m_plugin(std::move(plugin)), m_journal(std::move(journal)), m_lookup(std::move(lookup))
{
}

bool AgentServer::Start()
{
    named::ServerOptions options;
    options.closeOnMalformed = true;
    options.diagnostic = [](const named::Peer& peer, const std::string& what) {
        cf::Diagnose("VPN agent: request of pid " + std::to_string(peer.pid) + " (" + peer.executable +
                     ") refused: " + what);
    };
    // The handler keeps a bare pointer to this object, so the server has to be stopped before the
    // object goes; the destructor calls Stop for that.
    return m_server.Register(
        kVPNAgentConnection,
        [this](const named::Peer& peer, const std::string& operation, const Value& arguments) {
            return Handle(peer, operation, arguments);
        },
        std::move(options));
}

void AgentServer::Stop()
{
    m_server.Stop();
}

Value AgentServer::Handle(const named::Peer& peer, const std::string& operation, const Value& arguments)
{
    // The sender is checked before anything in the request is looked at: only root and the agent's
    // own effective user are served.
    if (peer.uid != 0 && peer.uid != ::geteuid())
        throw RequestRefused("not served to user " + std::to_string(peer.uid));
    if (arguments.kind != Value::Kind::Object)
        throw RequestRefused("arguments are not an object");
    if (operation == "start") {
        const std::string& id = IdArgument(arguments);
        StoredConfiguration stored;
        int64_t code = 0;
        bool started = false;
        // An unknown id is a normal answer, not an exception, so the connection stays open: the
        // client receives started false with kVPNErrorNoSuchConfiguration and passes that code on.
        if (!m_lookup || !m_lookup(id, stored))
            code = kVPNErrorNoSuchConfiguration;
        else
            started = m_plugin->Start(id, stored.configuration, stored.vendorData, code);
        return Object({{"started", Value::Bool(started)}, {"code", Value::Int(code)}});
    }
    if (operation == "stop")
        return Value::Bool(m_plugin->Stop(IdArgument(arguments)));
    if (operation == "sendMessage") {
        const std::string& id = IdArgument(arguments);
        const Value* type = arguments.Find("type");
        // The range is checked before the narrowing cast, which would turn 4294967296 into 0 and
        // send a different message type.
        if (!type || type->kind != Value::Kind::Int || type->integer < 0 || type->integer > UINT32_MAX)
            throw RequestRefused("bad argument \"type\"");
        return Value::Bool(m_plugin->SendMessage(id, static_cast<uint32_t>(type->integer)));
    }
    if (operation == "failsCall")
        return Value::Bool(m_plugin->FailsCall(TextArgument(arguments, "call", kLongestCall, '_')));
    if (operation == "connectionError") {
        int64_t code = 0;
        // Answered from this process's table of connection errors, not by the plug-in; a hosted
        // plug-in records them there with SetLastConnectionError.
        return LocalConnectionError(IdArgument(arguments), code) ? Value::Int(code) : Null();
    }
    if (operation == "journal") {
        Value list;
        list.kind = Value::Kind::Array;
        if (m_journal)
            for (std::string& entry : m_journal())
                list.items.push_back(Value::Text(std::move(entry)));
        return list;
    }
    throw RequestRefused("unknown operation \"" + operation + "\"");
}

} // namespace vpn
} // namespace qs_platform
