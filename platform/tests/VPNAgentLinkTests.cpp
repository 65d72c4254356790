// The VPN agent link in one process: the agent's side answering a recording
// plug-in, its refusals, and the stand-in refusing an agent that is not
// signed (this test program is not).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNAgentLink.h"
#include "testsupport/NamedConnectionRaw.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::named::Frame;
using qs_platform::named::FrameReader;
using qs_platform::named::Peer;
using qs_platform::named::RequestRefused;
using qs_platform::named::Value;

#define kType CFSTR("com.example.vpn")

// Writes down what the server passes on, so a test can compare both the calls and their order, and
// see that a refused request left no entry.
class RecordingPlugin : public qs_platform::vpn::TunnelPlugin {
public:
    bool Start(const std::string& id, CFDictionaryRef, CFDictionaryRef vendorData,
               int64_t& errorCode) override
    {
        calls.push_back("Start " + id);
        // Stored() puts this key into the vendor data. Finding it here shows that the server
        // looked the configuration up by its id and handed over its dictionaries.
        startedVendorData = vendorData && CFDictionaryGetValue(vendorData, CFSTR("maxsessiontime"));
        // Zero accepts the start. Any other value refuses it and is the code the caller gets: 53
        // gives false and 53.
        errorCode = refuseWith;
        return refuseWith == 0;
    }
    bool Stop(const std::string& id) override
    {
        calls.push_back("Stop " + id);
        return true;
    }
    bool SendMessage(const std::string& id, uint32_t type) override
    {
        calls.push_back("SendMessage " + id + " " + std::to_string(type));
        return true;
    }
    // Fails exactly one call name, so both answers can be seen.
    bool FailsCall(const std::string& call) override { return call == "VPNConfigurationSet"; }

    std::vector<std::string> calls;
    bool startedVendorData = false;
    int64_t refuseWith = 0;
};

// The server answers, and logs, while the test is blocked reading its socket, so lines arrive from
// another thread.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Capture(const char* line)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.push_back(line);
}

// Lines pile up through a whole test, so in a loop a text may also match the line of an earlier
// case; only texts that differ tell cases apart.
bool Diagnosed(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    for (const std::string& line : g_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Builds the arguments object of a request; a key given twice keeps its last value.
Value Args(std::vector<std::pair<std::string, Value>> members)
{
    Value v = Value::Object();
    for (auto& [key, value] : members)
        v.members[key] = value;
    return v;
}

// Runs the agent's server and its client in one process over a scratch root folder. Tests call
// Handle directly to check answers, or go through the socket to check framing and how a connection
// ends.
class VPNAgentLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, since the stored configurations are kept below this folder.
        qs_settings::Set("RootFolder", m_root.Path());
        QSCFSetDiagnosticHandler(Capture);
        {
            std::lock_guard<std::mutex> lock(g_linesLock);
            g_lines.clear();
        }
        // The test's own process as the peer, which passes the server's check of the user.
        m_self.pid = ::getpid();
        m_self.uid = ::geteuid();
    }
    void TearDown() override
    {
        // The server stops first, while the plug-in and the diagnostic handler it may still use
        // are in place.
        m_server.Stop();
        qs_platform::vpn::SetTunnelPlugin(nullptr);
        QSCFSetDiagnosticHandler(nullptr);
        qs_settings::Set("VPNTunnelPluginHost", "");
        qs_settings::Set("RootFolder", "");
    }

    void Serve() { ASSERT_TRUE(m_server.Start()) << std::strerror(errno); }
    // A stored configuration with vendor data; its id.
    std::string Stored()
    {
        VPNConfigurationRef c = VPNConfigurationCreate(kType);
        EXPECT_TRUE(c);
        CFMutableDictionaryRef vendor = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(vendor, CFSTR("maxsessiontime"), CFSTR("60"));
        EXPECT_TRUE(VPNConfigurationSetVendorData(c, vendor));
        CFRelease(vendor);
        // The id is all that the tests need: releasing the object leaves the stored record, which
        // the server then finds by this id.
        const std::string id = qs_platform::vpn::ConfigurationId(c);
        CFRelease(c);
        return id;
    }
    // Sends bytes on a connection of its own and ends its sending half;
    // everything the agent answered before it closed.
    std::string Exchange(const std::string& bytes)
    {
        const int fd =
            qs_test::OpenNamedRaw(qs_platform::named::SocketPath(qs_platform::vpn::kVPNAgentConnection));
        EXPECT_GE(fd, 0);
        // The agent may close at a bad request before everything is sent. Without MSG_NOSIGNAL
        // that would raise SIGPIPE and end the test program.
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Tells the agent that no more requests come, while answers can still be read. The loop
        // below ends when the agent closes its side.
        shutdown(fd, SHUT_WR);
        std::string out;
        char buffer[512];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        close(fd);
        return out;
    }

    qs_test::ScratchDir m_root;
    std::shared_ptr<RecordingPlugin> m_plugin = std::make_shared<RecordingPlugin>();
    // Declared after the plug-in because its initializer copies that pointer, and members are
    // initialized in order of declaration. The function supplies the journal's two lines.
    qs_platform::vpn::AgentServer m_server{m_plugin, [] { return std::vector<std::string>{"one", "two"}; }};
    Peer m_self;
};

TEST_F(VPNAgentLinkTest, RequestsReachThePluginWithTheStoredDictionaries)
{
    Serve();
    const std::string id = Stored();
    Value r = m_server.Handle(m_self, "start", Args({{"id", Value::Text(id)}}));
    EXPECT_TRUE(r.Find("started")->boolean);
    EXPECT_EQ(r.Find("code")->integer, 0);
    EXPECT_TRUE(m_plugin->startedVendorData);

    m_plugin->refuseWith = 53;
    // The plug-in itself refuses here, so this start is recorded as well: hence two "Start"
    // entries below.
    r = m_server.Handle(m_self, "start", Args({{"id", Value::Text(id)}}));
    EXPECT_FALSE(r.Find("started")->boolean);
    EXPECT_EQ(r.Find("code")->integer, 53);
    // A well-formed id that nothing is stored under gets an ordinary answer with a code, not an
    // exception, and the plug-in isn't called.
    r = m_server.Handle(m_self, "start", Args({{"id", Value::Text("0A-unknown")}}));
    EXPECT_FALSE(r.Find("started")->boolean);
    EXPECT_EQ(r.Find("code")->integer, kVPNErrorNoSuchConfiguration);

    EXPECT_TRUE(m_server.Handle(m_self, "stop", Args({{"id", Value::Text(id)}})).boolean);
    EXPECT_TRUE(
        m_server.Handle(m_self, "sendMessage", Args({{"id", Value::Text(id)}, {"type", Value::Int(9)}}))
            .boolean);
    EXPECT_EQ(m_plugin->calls, (std::vector<std::string>{"Start " + id, "Start " + id, "Stop " + id,
                                                         "SendMessage " + id + " 9"}));
    EXPECT_TRUE(
        m_server.Handle(m_self, "failsCall", Args({{"call", Value::Text("VPNConfigurationSet")}})).boolean);
    EXPECT_FALSE(m_server.Handle(m_self, "failsCall", Args({{"call", Value::Text("VPNConfigurationRemove")}}))
                     .boolean);

    // No error recorded yet is answered with Null, which differs from an error code of zero.
    EXPECT_EQ(m_server.Handle(m_self, "connectionError", Args({{"id", Value::Text(id)}})).kind,
              Value::Kind::Null);
    qs_platform::vpn::SetLastConnectionError(id, 77);
    EXPECT_EQ(m_server.Handle(m_self, "connectionError", Args({{"id", Value::Text(id)}})).integer, 77);
    const Value journal = m_server.Handle(m_self, "journal", Value::Object());
    ASSERT_EQ(journal.items.size(), 2u);
    EXPECT_EQ(journal.items[1].text, "two");
}

TEST_F(VPNAgentLinkTest, RequestsOfOtherUsersOrWithBadArgumentsAreRefused)
{
    Serve();
    // Differs from the accepted peer in the user id only, so that alone must cause the refusal.
    Peer stranger = m_self;
    stranger.uid = 65534;
    Peer root = m_self;
    root.uid = 0;
    const std::string longId(65, 'A');
    // Peers are held by reference, so the table must not outlive the locals above. The two numbers
    // lie just outside uint32_t: a plain conversion would turn -1 into 4294967295 and 4294967296
    // into 0, and a wrong message type would reach the plug-in. The other cases are a missing
    // argument, a wrong kind, an id too long or with path characters, and an unknown operation.
    struct Case {
        const Peer& peer;
        const char* operation;
        Value arguments;
    } cases[] = {
        {stranger, "journal", Value::Object()},
        {m_self, "start", Value::Object()},
        {m_self, "start", Args({{"id", Value::Int(1)}})},
        {m_self, "start", Args({{"id", Value::Text("")}})},
        {m_self, "start", Args({{"id", Value::Text(longId)}})},
        {m_self, "stop", Args({{"id", Value::Text("../x")}})},
        {m_self, "sendMessage", Args({{"id", Value::Text("A1")}})},
        {m_self, "sendMessage", Args({{"id", Value::Text("A1")}, {"type", Value::Int(-1)}})},
        {m_self, "sendMessage", Args({{"id", Value::Text("A1")}, {"type", Value::Int(4294967296LL)}})},
        {m_self, "failsCall", Args({{"call", Value::Text("a b")}})},
        {m_self, "connectionError", Value::Text("A1")},
        {m_self, "launch", Value::Object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + qs_platform::named::Encode(c.arguments));
        EXPECT_THROW(m_server.Handle(c.peer, c.operation, c.arguments), RequestRefused);
    }
    // Arguments are checked before the plug-in is called, so no refused request may leave a trace
    // in it.
    EXPECT_TRUE(m_plugin->calls.empty());
    // Root is served whoever runs the agent.
    EXPECT_NO_THROW(m_server.Handle(root, "journal", Value::Object()));
}

TEST_F(VPNAgentLinkTest, MalformedInputEndsTheConnectionWithALogLine)
{
    Serve();
    const std::string good = Frame(R"({"operation": "journal", "arguments": {}})");
    // Each input fails at a later or different stage: the payload isn't JSON, the operation is
    // missing, an argument has the wrong kind, or the length prefix itself is unacceptable. The
    // second text is the reason expected in the log.
    const std::pair<std::string, std::string> cases[] = {
        {Frame("not json"), "malformed request"},
        {Frame(R"({"arguments": {}})"), "without an operation"},
        {Frame(R"({"operation": "stop", "arguments": {"id": 5}})"), "bad argument \"id\""},
        {"99999999999:", "malformed frame"},
    };
    for (const auto& [bad, reason] : cases) {
        SCOPED_TRACE(bad);
        // Both requests go out in one send, so the good one may already be in the agent's hands
        // when it refuses the bad one.
        const std::string answer = Exchange(bad + good);
        FrameReader reader(1 << 20);
        reader.Feed(answer);
        std::string payload;
        // The peer still gets one complete frame naming an exception before the connection ends.
        ASSERT_EQ(reader.Next(&payload, nullptr), FrameReader::Status::Frame);
        EXPECT_NE(payload.find("exception"), std::string::npos);
        // The good request after it is never answered.
        EXPECT_EQ(reader.Next(&payload, nullptr), FrameReader::Status::NeedMore);
        // Client and server share a process, so the pid the agent sees is the test's own.
        EXPECT_TRUE(Diagnosed("VPN agent: request of pid " + std::to_string(::getpid())));
        EXPECT_TRUE(Diagnosed(reason));
    }
    // The agent goes on serving.
    const std::string answer = Exchange(good + Frame(R"({"operation": "journal", "arguments": {}})"));
    EXPECT_NE(answer.find("\"two\""), std::string::npos);
}

TEST_F(VPNAgentLinkTest, AnAgentWithoutTheApplicationSignatureIsNotAsked)
{
    Serve();
    // Set after the server is up: from here on a connection start is to go to the agent.
    qs_settings::Set("VPNTunnelPluginHost", "agent");
    const std::string id = Stored();
    CFArrayRef all = VPNConfigurationCopyAll(kType);
    ASSERT_TRUE(all);
    // Borrowed from the array, so the array is released only after the last use.
    auto c = static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, 0));
    EXPECT_FALSE(VPNConfigurationConnectionStart(c, nullptr));
    CFErrorRef error = VPNCopyLastError();
    ASSERT_TRUE(error);
    // The caller learns only that there is no plug-in; why the agent was turned down is in the
    // diagnostics.
    EXPECT_EQ(CFErrorGetCode(error), kVPNErrorNoPlugin);
    CFRelease(error);
    CFRelease(all);
    // The check comes before the request is sent, so the running agent never got to call its
    // plug-in.
    EXPECT_TRUE(m_plugin->calls.empty());
    EXPECT_TRUE(Diagnosed("VPN agent: the server of " + std::string(qs_platform::vpn::kVPNAgentConnection) +
                          " is not trusted: pid " + std::to_string(::getpid())));
    EXPECT_TRUE(Diagnosed("refused: signature"));
}

} // namespace
