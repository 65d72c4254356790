// The agent's connector and reader against a local listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelPluginManager/connection/AgentConnectionConnector.h"
#include "SentrelPluginManager/connection/AgentConnectionReader.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "testsupport/LogCapture.h"

namespace {

class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int Accept() { return ::accept(m_fd, nullptr, nullptr); }
    unsigned short port = 0;

private:
    int m_fd;
};

struct RecordingHandler : CMessageHandler {
    void ProcessMessage(const std::string& text) override
    {
        texts.push_back(text);
        if (text == "bad")
            throw MessageException("bad text");
    }
    void ProcessResponse(const MessageSPtr&) override {}
    void ProcessNotificationMessage(const MessageSPtr&) override {}
    std::vector<std::string> texts;
};

bool NoDelay(const ConnectionSPtr& connection)
{
    int on = 0;
    socklen_t length = sizeof(on);
    return ::getsockopt(connection->GetHandle(), IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

bool Readable(const ConnectionSPtr& connection)
{
    pollfd pfd{connection->GetHandle(), POLLIN, 0};
    return ::poll(&pfd, 1, 5000) == 1;
}

} // namespace

TEST(AgentConnectionConnector, ConnectsTakesNewIdsAndKeepsTheLastOnFailure)
{
    Listener listener;
    CAgentConnectionConnector connector;
    EXPECT_FALSE(connector.IsConnected());
    ASSERT_EQ(0, connector.Connect(ACE_INET_Addr(listener.port, "127.0.0.1"), 10));
    const int accepted = listener.Accept();
    ConnectionSPtr first = connector.GetConnection();
    EXPECT_TRUE(connector.IsConnected());
    EXPECT_TRUE(NoDelay(first));
    ASSERT_EQ(0, connector.Connect(ACE_INET_Addr(listener.port, "127.0.0.1"),
                                   ACE_INET_Addr(u_short(0), "127.0.0.1"), 10));
    const int second = listener.Accept();
    EXPECT_EQ(first->GetConnId() + 1, connector.GetConnection()->GetConnId());
    EXPECT_EQ(ACE_INVALID_HANDLE, first->GetHandle()) << "the local-address form closes the previous one";
    EXPECT_TRUE(NoDelay(connector.GetConnection())) << "a second small request must not wait for an ack";

    ConnectionSPtr current = connector.GetConnection();
    unsigned short closedPort;
    {
        Listener gone;
        closedPort = gone.port;
    }
    EXPECT_EQ(-1, connector.Connect(ACE_INET_Addr(closedPort, "127.0.0.1"), 1));
    EXPECT_EQ(current.get(), connector.GetConnection().get());
    connector.Close();
    EXPECT_TRUE(connector.GetConnection().null());
    ::close(accepted);
    ::close(second);
}

TEST(AgentConnectionReader, HandsDataToTheHandlerAndReportsAClose)
{
    Listener listener;
    CAgentConnectionConnector connector;
    ASSERT_EQ(0, connector.Connect(ACE_INET_Addr(listener.port, "127.0.0.1"), 10));
    const int peer = listener.Accept();
    RecordingHandler handler;
    CAgentConnectionReader reader(connector.GetConnection(), &handler);

    ::send(peer, "bad", 3, 0);
    ASSERT_TRUE(Readable(reader.GetConnection()));
    EXPECT_EQ(0, reader.handle_input(reader.get_handle())); // the handler's failure stays inside
    ::send(peer, "4:ping,", 7, 0);
    ASSERT_TRUE(Readable(reader.GetConnection()));
    EXPECT_EQ(0, reader.handle_input(reader.get_handle()));
    EXPECT_EQ((std::vector<std::string>{"bad", "4:ping,"}), handler.texts);

    // What is read reaches the handler whole; the log shows an excerpt.
    qs_test::LogCapture log;
    const std::string big(4000, 'p');
    ASSERT_EQ(::send(peer, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
    std::string got;
    while (got.size() < big.size() && Readable(reader.GetConnection())) {
        ASSERT_EQ(0, reader.handle_input(reader.get_handle()));
        got.clear();
        for (std::size_t i = 2; i < handler.texts.size(); ++i)
            got += handler.texts[i];
    }
    EXPECT_EQ(got, big);
    std::size_t readLines = 0;
    for (const qs_test::LogLine& line : log.Lines())
        if (line.message.rfind(L"Read Data = ", 0) == 0) {
            ++readLines;
            EXPECT_LE(line.message.size(), 300u);
        }
    EXPECT_GE(readLines, 1u);

    ::close(peer);
    ASSERT_TRUE(Readable(reader.GetConnection()));
    EXPECT_EQ(-1, reader.handle_input(reader.get_handle()));
    reader.handle_close(reader.get_handle(), ACE_Event_Handler::READ_MASK);
    EXPECT_FALSE(reader.GetConnection()->IsConnected());
}

TEST(AgentConnectionReader, WithoutAConnectionHasNoHandle)
{
    CAgentConnectionReader reader(nullptr);
    EXPECT_EQ(ACE_INVALID_HANDLE, reader.get_handle());
    EXPECT_EQ(1, reader.SetNonBlocking(true));
    EXPECT_EQ(0, reader.handle_input(ACE_INVALID_HANDLE));
}
