// Named connections: the JSON codec and netstring reader, then a server and
// a client in one process over a scratch run folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "platform/NamedConnection/NamedConnection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/NamedConnectionRaw.h"
#include "testsupport/ScratchDir.h"

namespace {

using namespace qs_platform::named;

TEST(NamedConnectionCodec, RoundTripsAndRejectsWhatIsNotOneValue)
{
    Value v = Value::Object();
    v.members["operation"] = Value::Text("a \"quoted\"\n\x01 text");
    // The smallest 64-bit value, written as a subtraction because its magnitude does not fit a
    // long long literal.
    v.members["n"] = Value::Int(-9223372036854775807LL - 1);
    v.members["list"].kind = Value::Kind::Array;
    v.members["list"].items = {Value::Bool(true), Value()};
    Value back;
    ASSERT_TRUE(Decode(Encode(v), &back, nullptr));
    // The two values are compared through their encodings, which cover the quotes, newline,
    // control character and nested list in one check.
    EXPECT_EQ(Encode(back), Encode(v));
    ASSERT_TRUE(Decode(" {\"a\" : \"\\u00e9\\/\"} ", &back, nullptr));
    EXPECT_EQ(back.Find("a")->text, "\xc3\xa9/");

    // Balanced and otherwise valid, so only the depth limit can refuse it: it nests one level more
    // than kMaxDepth.
    const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
    // Numbers must be integers that fit 64 bits, so 1.5, 1e3 and the twenty-digit value fail along
    // with broken syntax. A lone surrogate, text after the value and a key that is not a string
    // are refused as well. Each error must mention an offset.
    for (const std::string bad :
         {"", "{", "{\"a\":}", "{\"a\" 1}", "[1,]", "1.5", "1e3", "99999999999999999999", "\"open", "\"\\x\"",
          "\"\\ud800\"", "tru", "{} x", "{1:2}", deep.c_str()}) {
        std::string error;
        EXPECT_FALSE(Decode(bad, &back, &error)) << bad;
        EXPECT_NE(error.find("offset"), std::string::npos) << bad;
    }
}

TEST(NamedConnectionCodec, FrameReaderReassemblesAtEverySplitAndCapsTheLength)
{
    const std::string stream = Frame("{\"a\":1}") + Frame("");
    // The stream is 7:{"a":1}, followed by 0:, which makes 13 bytes and 14 cut points. Cuts at 0
    // and 13 feed an empty part. Wherever the cut falls, both frames must come out once and in
    // order, the empty payload included.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameReader reader(64);
        std::vector<std::string> frames;
        std::string payload;
        for (const std::string& part : {stream.substr(0, cut), stream.substr(cut)}) {
            reader.Feed(part);
            while (reader.Next(&payload, nullptr) == FrameReader::Status::Frame)
                frames.push_back(payload);
        }
        EXPECT_EQ(frames, (std::vector<std::string>{"{\"a\":1}", ""})) << cut;
    }
    // With a cap of 64, "65:" fails on its length alone, before any payload arrives. The others
    // have a length that is not a number, a wrong end mark, a leading zero and no length at all.
    for (const std::string bad : {"65:", "x:", "3:abc;", "01:a,", ":a,"}) {
        FrameReader reader(64);
        reader.Feed(bad);
        std::string payload, error;
        EXPECT_EQ(reader.Next(&payload, &error), FrameReader::Status::Error) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// Runs a server named test.service in the test's own process, over a scratch folder. Clients and
// raw sockets reach it by name, and Handle answers for it, leaving in lastPeer a trace of who
// called.
class NamedConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder must be set before Register, which creates the socket there.
        qs_settings::Set("NamedConnectionFolder", run.Path() + "/run");
        ASSERT_TRUE(server.Register("test.service", [this](const Peer& peer, const std::string& op,
                                                           const Value& args) {
            return Handle(peer, op, args);
        })) << std::strerror(errno);
    }
    // The registered handler captures this, so the server is stopped while the fixture's members
    // still exist. The timeout is put back because one test lowers it.
    void TearDown() override
    {
        server.Stop();
        qs_settings::Set("NamedConnectionFolder", "");
        qs_settings::Set("NamedConnectionTimeout", "30");
    }

    Value Handle(const Peer& peer, const std::string& op, const Value& args)
    {
        // Recorded before anything can throw or block, so an untouched lastPeer proves that no
        // request got this far. Any operation other than the two named below echoes its arguments.
        lastPeer = peer;
        if (op == "fail")
            throw ConnectionError("it failed");
        if (op == "block") {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting gives up the mutex, so the test can set released. There is no time limit: a
            // test that sends "block" has to release it.
            cv.wait(lock, [this] { return released; });
        }
        return args;
    }

    // A raw connection for sending bytes no client would, opened as a
    // client opens it.
    int RawConnect()
    {
        const int fd = qs_test::OpenNamedRaw(SocketPath("test.service"));
        // EXPECT, not ASSERT: a fatal assertion returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_GE(fd, 0);
        return fd;
    }
    // Collects bytes until the peer closes or an error occurs. It blocks while the connection
    // stays open, so use it only after sending something that makes the server end it.
    std::string ReadAll(int fd)
    {
        std::string out;
        char buffer[512];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

    qs_test::ScratchDir run;
    Server server;
    Peer lastPeer;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
};

TEST_F(NamedConnectionTest, CallReachesTheHandlerWithThePeerAndReturnsItsResult)
{
    Client client;
    std::string error;
    Peer seen;
    // The callback receives the server's identity and decides whether to go on. This one stores it
    // and accepts; the comma expression returns the true.
    ASSERT_TRUE(client.Connect(
        "test.service", [&](const Peer& p) { return seen = p, true; }, &error))
        << error;
    EXPECT_EQ(seen.pid, getpid());

    Value args = Value::Object();
    args.members["x"] = Value::Int(17);
    EXPECT_EQ(client.Call("echo", args).Find("x")->integer, 17);
    EXPECT_EQ(lastPeer.pid, getpid());
    EXPECT_EQ(lastPeer.uid, getuid());
    EXPECT_FALSE(lastPeer.executable.empty());

    // The handler's exception travels back as a reply and is thrown again on the client side.
    EXPECT_THROW(client.Call("fail", args), ConnectionError);
    EXPECT_EQ(client.Call("echo", args).Find("x")->integer, 17) << "an exception reply keeps the connection";
}

// A long name in a deep folder: its path does not fit a socket address, yet
// the socket is made under that path and a client reaches it.
TEST_F(NamedConnectionTest, LongPathsBeyondTheSocketAddressStillConnect)
{
    // Without the scratch path, the folder adds 86 characters and the name 79; with the slash
    // between them that makes 166, against the 108 that sun_path holds on Linux. The assertion
    // below keeps the test meaningful if these strings are shortened.
    const std::string folder = run.Path() + "/" + std::string(60, 'd') + "/var/run/namedconnections";
    const std::string name = "com.example.tunnel.remote-service." + std::string(45, 'n');
    ASSERT_GE(folder.size() + 1 + name.size(), sizeof(sockaddr_un::sun_path));
    // The fixture's server is already registered under the old folder; only names registered or
    // looked up from here on use the new one.
    qs_settings::Set("NamedConnectionFolder", folder);
    Server longServer;
    ASSERT_TRUE(longServer.Register(name, [](const Peer&, const std::string&, const Value& args) {
        return args;
    })) << std::strerror(errno);
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket elsewhere would not pass.
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    Client client;
    std::string error;
    ASSERT_TRUE(client.Connect(
        name, [](const Peer&) { return true; }, &error))
        << error;
    Value args = Value::Object();
    args.members["x"] = Value::Int(5);
    EXPECT_EQ(client.Call("echo", args).Find("x")->integer, 5);
    longServer.Stop();
}

TEST_F(NamedConnectionTest, ClientRefusesAMissingOrUntrustedServer)
{
    Client client;
    std::string error;
    EXPECT_FALSE(client.Connect(
        "other.service", [](const Peer&) { return true; }, &error));
    EXPECT_FALSE(client.Connect(
        "test.service", [](const Peer&) { return false; }, &error));
    EXPECT_NE(error.find("not trusted"), std::string::npos);
    // A refused server leaves the client unconnected, so a call throws and sends nothing to it.
    EXPECT_THROW(client.Call("echo", Value::Object()), ConnectionError);
}

TEST_F(NamedConnectionTest, MalformedRequestsGetAnExceptionAndOversizeFramesEndTheConnection)
{
    const int fd = RawConnect();
    // Three complete frames with bad content: not JSON, an object without an operation, and an
    // array where an object belongs. Each is answered and the connection goes on to the next.
    const std::string requests = Frame("not json") + Frame("{\"arguments\":{}}") + Frame("[1]");
    ASSERT_EQ(send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
    // Only a length, with no payload behind it. The server has to refuse it at once, and its
    // closing of the connection is what lets ReadAll return.
    const std::string oversize = "999999999:";
    ASSERT_EQ(send(fd, oversize.data(), oversize.size(), 0), static_cast<ssize_t>(oversize.size()));
    const std::string replies = ReadAll(fd);
    close(fd);
    FrameReader reader(1 << 20);
    reader.Feed(replies);
    std::string payload;
    int exceptions = 0;
    while (reader.Next(&payload, nullptr) == FrameReader::Status::Frame) {
        Value reply;
        ASSERT_TRUE(Decode(payload, &reply, nullptr));
        exceptions += reply.Find("exception") != nullptr;
    }
    // Three for the malformed requests and one for the oversize length.
    EXPECT_EQ(exceptions, 4);
}

TEST_F(NamedConnectionTest, CallTimesOutAndRaisesWhenTheConnectionBreaks)
{
    qs_settings::Set("NamedConnectionTimeout", "1");
    Client client;
    ASSERT_TRUE(client.Connect(
        "test.service", [](const Peer&) { return true; }, nullptr));
    // The handler is still waiting when the client gives up, so the exception comes from the
    // timeout and not from a reply.
    EXPECT_THROW(client.Call("block", Value::Object()), ConnectionError);
    {
        // Setting the flag under the mutex means the handler either sees it before waiting or is
        // already waiting when notified; the wake-up cannot fall between the two.
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    cv.notify_all();

    Client second;
    ASSERT_TRUE(second.Connect(
        "test.service", [](const Peer&) { return true; }, nullptr));
    // The second client is connected but idle when the server goes away; its next call must throw,
    // not wait for a reply. TearDown stops the server again, so Stop has to bear a second call.
    server.Stop();
    EXPECT_THROW(second.Call("echo", Value::Object()), ConnectionError);
}

} // namespace

namespace {

using namespace qs_platform::named;

// Each way of speaking on a connection other than its opener's own word is
// refused before the handler hears of it, and ends the connection.
TEST_F(NamedConnectionTest, OnlyTheProcessThatOpenedAConnectionSpeaksOnIt)
{
    // The request is valid and the same in every case, so a refusal can only be due to who sent it
    // or to the missing handshake.
    const std::string request = Frame(R"({"operation":"echo","arguments":{}})");
    enum class Way { NoHello, ConfirmedByAnother, RequestByAnother, RequestByAnotherProgram };
    const struct {
        const char* name;
        Way way;
        const char* refused;
    } cases[] = {
        {"a request without the handshake", Way::NoHello, "did not open with a hello"},
        {"a hello confirmed by another process", Way::ConfirmedByAnother, "did not confirm its hello itself"},
        {"a request sent by another process", Way::RequestByAnother, "a request not sent by process"},
        {"a request sent by the opener running another program", Way::RequestByAnotherProgram,
         "as it ran when the connection opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Peer has pid -1. The checks below look for that value to show that the handler
        // was not called in this round.
        lastPeer = Peer();
        // Only RequestByAnother passes true here; the other ways send their own hello below, or
        // none.
        const int fd = qs_test::OpenNamedRaw(SocketPath("test.service"), c.way == Way::RequestByAnother);
        ASSERT_GE(fd, 0);
        FrameReader reader(1 << 16);
        if (c.way == Way::NoHello) {
            ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        } else if (c.way == Way::ConfirmedByAnother) {
            // The handshake goes hello, challenge, confirm, welcome. This process sends the hello
            // and reads the challenge, but the right answer to it comes from a forked child.
            const std::string hello = Frame(R"({"hello":true})");
            ASSERT_EQ(send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
            Value challenge;
            ASSERT_TRUE(Decode(qs_test::ReadNamedFrame(fd, reader), &challenge, nullptr));
            const std::string confirm = Frame("{\"confirm\":\"" + challenge.Find("challenge")->text + "\"}");
            // The child inherits the socket, so its bytes arrive on the same connection from a
            // different process. It leaves through _exit, which skips the exit handlers and
            // buffered output copied from the test program.
            const pid_t child = fork();
            if (child == 0)
                _exit(send(fd, confirm.data(), confirm.size(), 0) == static_cast<ssize_t>(confirm.size())
                          ? 0
                          : 1);
            // Once the child has ended, its send is over and the answer can be read.
            waitpid(child, nullptr, 0);
        } else if (c.way == Way::RequestByAnother) {
            const pid_t child = fork();
            if (child == 0)
                _exit(send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())
                          ? 0
                          : 1);
            waitpid(child, nullptr, 0);
        } else {
            // A child opens the connection, then runs a shell in its place
            // that sends the request.
            int running[2];
            // Nothing is written to this pipe. Close-on-exec shuts the child's copies when the
            // shell replaces it, and that closing is the signal.
            ASSERT_EQ(pipe2(running, O_CLOEXEC), 0);
            const pid_t child = fork();
            if (child == 0) {
                FrameReader own(1 << 16);
                const std::string hello = Frame(R"({"hello":true})");
                Value challenge;
                // The child reports trouble by exit status: a failed assertion here would return
                // into a second copy of the test run.
                if (send(fd, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size()) ||
                    !Decode(qs_test::ReadNamedFrame(fd, own), &challenge, nullptr) ||
                    !challenge.Find("challenge"))
                    _exit(1);
                const std::string confirm =
                    Frame("{\"confirm\":\"" + challenge.Find("challenge")->text + "\"}");
                if (send(fd, confirm.data(), confirm.size(), 0) != static_cast<ssize_t>(confirm.size()) ||
                    qs_test::ReadNamedFrame(fd, own).find("welcome") == std::string::npos)
                    _exit(1);
                // Puts the connection at descriptor 3, the number the shell command writes to.
                dup2(fd, 3);
                // The process id survives exec, so comparing ids alone would accept this request.
                // The request is passed as $1, which keeps the shell from interpreting its quotes,
                // and printf '%s' adds no newline. The final sleep keeps the same process alive
                // while the server examines it.
                execl("/bin/sh", "sh", "-c", "printf '%s' \"$1\" >&3; exec sleep 5", "sh", request.c_str(),
                      static_cast<char*>(nullptr));
                _exit(1);
            }
            // The parent's own write end has to go first, or the read below would never see end of
            // file.
            close(running[1]);
            char b = 0;
            EXPECT_EQ(read(running[0], &b, 1), 0); // the shell runs
            close(running[0]);
            Value answer;
            ASSERT_TRUE(Decode(qs_test::ReadNamedFrame(fd, reader), &answer, nullptr));
            // The answer is in, so the sleeping child is ended early and then reaped.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ASSERT_TRUE(answer.Find("exception")) << Encode(answer);
            EXPECT_NE(answer.Find("exception")->text.find(c.refused), std::string::npos)
                << answer.Find("exception")->text;
            EXPECT_EQ(lastPeer.pid, -1);
            close(fd);
            continue;
        }
        Value answer;
        ASSERT_TRUE(Decode(qs_test::ReadNamedFrame(fd, reader), &answer, nullptr));
        const Value* exception = answer.Find("exception");
        ASSERT_TRUE(exception) << Encode(answer);
        EXPECT_NE(exception->text.find(c.refused), std::string::npos) << exception->text;
        // The connection has ended, and the handler never ran.
        EXPECT_EQ(qs_test::ReadNamedFrame(fd, reader), "");
        EXPECT_EQ(lastPeer.pid, -1);
        close(fd);
    }
}

} // namespace
