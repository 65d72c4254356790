#include "testsupport/agentfakes/FakePostureService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageType.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"

namespace qs_test {

namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FakePostureService::FakePostureService(const std::string& serverName, const std::string& clientId,
                                       bool sendBanner)
    : m_serverName(serverName), m_clientId(clientId), m_sendBanner(sendBanner)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(m_listenFd, 4);
    socklen_t length = sizeof(addr);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Loop(); });
}

FakePostureService::~FakePostureService()
{
    Shutdown();
    if (m_thread.joinable())
        m_thread.join();
}

void FakePostureService::Shutdown()
{
    m_stop = true;
    // The listener first, so a client that sees its link drop finds the port closed.
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    const int fd = m_clientFd.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void FakePostureService::DropConnection()
{
    const int fd = m_clientFd.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void FakePostureService::Script(const std::string& requestName, Answer answer, ReplyFactory reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script[requestName] = {answer, std::move(reply)};
}

bool FakePostureService::SendRaw(const std::string& bytes)
{
    const int fd = m_clientFd.load();
    return fd >= 0 && WriteAll(fd, bytes);
}

std::string FakePostureService::Frame(JSON_WRAPPER::Message& message, int id)
{
    message.Serialize(id);
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(message.m_envelope, &frame, true);
    return frame;
}

int FakePostureService::Push(JSON_WRAPPER::Message& message)
{
    if (m_clientFd.load() < 0)
        return -1;
    const int id = m_nextPushId.fetch_add(2);
    return SendRaw(Frame(message, id)) ? id : -1;
}

std::string FakePostureService::LastPeerAddress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPeer;
}

std::vector<ReceivedRequest> FakePostureService::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FakePostureService::WaitForRequests(std::size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_requests.size() >= count; });
}

bool FakePostureService::WaitForConnections(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_connections >= count; });
}

void FakePostureService::Loop()
{
    while (!m_stop) {
        pollfd pfd{m_listenFd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
    }
    ::close(m_listenFd);
}

void FakePostureService::Serve(int fd)
{
    m_clientFd = fd;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(peer);
    char peerText[INET_ADDRSTRLEN] = {0};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastPeer = peerText;
        ++m_connections;
    }
    m_cond.notify_all();
    if (m_sendBanner) {
        JSON_WRAPPER::CBannerMessage banner;
        banner.SetOS("Linux");
        banner.SetServer(m_serverName);
        banner.SetVersion("1.0");
        banner.SetClientId(m_clientId);
        WriteAll(fd, Frame(banner, 1));
    }
    JSON_WRAPPER::NetstringDecoder decoder;
    char buffer[4096];
    while (!m_stop && m_clientFd.load() == fd) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        decoder.Feed(buffer, static_cast<std::size_t>(n));
        std::string payload;
        while (decoder.Next(&payload) == JSON_WRAPPER::NetstringDecoder::Status::Frame) {
            JSON_WRAPPER::Message envelope;
            if (JSON_WRAPPER::CAgentJSONTransformer().ParseJSON(payload, &envelope, false) != 0)
                continue;
            JSON_WRAPPER::CEncryptedMessage body;
            ReceivedRequest request;
            request.name = envelope.m_name;
            request.id = envelope.m_id;
            request.frameLength = payload.size();
            if (body.Deserialize(envelope.m_content) == 0) {
                request.clientId = body.GetClientId();
                request.content = body.m_contentObj;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            m_cond.notify_all();
            Handle(fd, request);
        }
    }
    int expected = fd;
    m_clientFd.compare_exchange_strong(expected, -1);
    ::close(fd);
}

void FakePostureService::Handle(int fd, const ReceivedRequest& request)
{
    std::pair<Answer, ReplyFactory> entry{Answer::None, ReplyFactory()};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_script.find(request.name);
        if (it != m_script.end())
            entry = it->second;
    }
    switch (entry.first) {
    case Answer::None:
        return;
    case Answer::Close:
        ::shutdown(fd, SHUT_RDWR);
        return;
    case Answer::WrongType: {
        JSON_WRAPPER::CEncryptedMessage other(JSON_WRAPPER::MT_NONE_RESPONSE);
        WriteAll(fd, Frame(other, request.id));
        return;
    }
    case Answer::Reply:
    case Answer::Split: {
        if (!entry.second)
            return;
        std::unique_ptr<JSON_WRAPPER::CEncryptedMessage> reply(entry.second(request));
        const std::string frame = Frame(*reply, request.id);
        if (entry.first == Answer::Reply) {
            WriteAll(fd, frame);
        } else {
            WriteAll(fd, frame.substr(0, frame.size() / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WriteAll(fd, frame.substr(frame.size() / 2));
        }
        return;
    }
    }
}

} // namespace qs_test
