#include "testsupport/policyserver/ControlChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "JSONWrapper/utils/NetstringDecoder.h"
#include "platform/Posix/Posix.h"

namespace qs_policy {

struct ControlChannel::Connection {
    int fd = -1; // closed by its thread when it ends
    std::mutex sendMutex;
    std::atomic<bool> closed{false};
    std::atomic<bool> finished{false};
    std::thread thread;

    void Close()
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        if (!closed.exchange(true) && fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
};

ControlChannel::ControlChannel(const std::string& address, const ControlScenario& scenario, Journal& journal,
                               std::function<long long()> nextId)
    : m_address(address), m_scenario(scenario), m_journal(journal), m_nextId(std::move(nextId))
{
    std::signal(SIGPIPE, SIG_IGN); // a peer that went away is seen as a failed write
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(scenario.port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("control channel: bad address " + address);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("control channel: socket failed");
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        ::close(m_listenFd);
        throw std::runtime_error("control channel: cannot listen on " + address + ":" +
                                 std::to_string(scenario.port) + ": " + why);
    }
    socklen_t len = sizeof(addr);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

ControlChannel::~ControlChannel()
{
    Stop();
}

void ControlChannel::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        for (auto& conn : m_connections)
            conn->Close();
    }
    const char byte = 1;
    (void)!::write(m_wake[1], &byte, 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The accept thread is gone, so nothing adds connections any more.
    for (auto& conn : m_connections)
        conn->thread.join();
    m_connections.clear();
    ::close(m_listenFd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void ControlChannel::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // Connections whose thread has ended are let go here.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->finished) {
                (*it)->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        m_connections.push_back(conn);
        conn->thread = std::thread([this, conn] { Serve(conn); });
    }
}

void ControlChannel::Record(const std::string& endpoint, const std::string& method, const std::string& error,
                            long long id, bool requestAck, const std::string& opaque)
{
    JournalEntry e;
    e.server = m_address;
    e.channel = "control";
    e.endpoint = endpoint;
    e.method = method;
    e.error = error;
    e.frameId = id;
    e.requestAck = requestAck;
    e.opaqueState = opaque;
    m_journal.Add(std::move(e));
}

void ControlChannel::Serve(std::shared_ptr<Connection> conn)
{
    Record("connect", "", "");
    if (m_scenario.mode == "close") {
        Record("closed", "", "closed by the scenario");
        Finish(*conn);
        return;
    }
    JSON_WRAPPER::NetstringDecoder decoder(kFrameCap);
    int frames = 0;
    char buffer[16384];
    while (!conn->closed) {
        pollfd fds[2] = {{conn->fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        const ssize_t n = ::recv(conn->fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (!conn->closed)
                Record("closed", "", "");
            break;
        }
        decoder.Feed(buffer, static_cast<std::size_t>(n));
        std::string payload;
        JSON_WRAPPER::NetstringDecoder::Status status;
        while ((status = decoder.Next(&payload)) == JSON_WRAPPER::NetstringDecoder::Status::Frame) {
            HandleFrame(*conn, payload);
            if (m_scenario.closeAfterFrames > 0 && ++frames >= m_scenario.closeAfterFrames) {
                Record("closed", "", "closed by the scenario");
                conn->Close();
                break;
            }
            if (conn->closed)
                break;
        }
        if (status == JSON_WRAPPER::NetstringDecoder::Status::Malformed) {
            Record("malformed", "", decoder.ErrorMessage());
            conn->Close();
        }
    }
    Finish(*conn);
}

void ControlChannel::Finish(Connection& conn)
{
    conn.Close();
    {
        std::lock_guard<std::mutex> lock(conn.sendMutex);
        ::close(conn.fd);
        conn.fd = -1;
    }
    conn.finished = true;
}

void ControlChannel::HandleFrame(Connection& conn, const std::string& payload)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 32;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    std::string errors;
    if (!reader->parse(payload.data(), payload.data() + payload.size(), &message, &errors) ||
        !message.isObject() || !message["name"].isString() || !message["id"].isIntegral()) {
        Record("malformed", "", "not a message: " + payload.substr(0, 80));
        conn.Close();
        return;
    }
    const std::string name = message["name"].asString();
    const long long id = message["id"].asInt64();
    const Json::Value& content = message["content"];
    const bool requestAck =
        content.isObject() && content["requestAck"].isBool() && content["requestAck"].asBool();
    const std::string opaque = content.isObject() && content["opaqueAuthState"].isString()
                                   ? content["opaqueAuthState"].asString()
                                   : "";
    Record("received", name, "", id, requestAck, opaque);
    if (m_scenario.mode == "silent")
        return;

    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (name == "Register")
            count = ++m_registers;
        else if (name == "KeepAlive")
            count = ++m_keepAlives;
    }
    if (count == 0)
        return;
    if (requestAck && m_scenario.ack)
        Send(conn, name + "Ack", Json::Value(""));
    for (const ControlPush& push : m_scenario.pushes) {
        if (push.after != name || push.count != count)
            continue;
        Json::Value body(Json::objectValue);
        body["message"] = push.message;
        body["infoUrl"] = push.infoUrl;
        Send(conn, push.name, body);
    }
}

bool ControlChannel::Send(Connection& conn, const std::string& name, const Json::Value& content)
{
    Json::Value message(Json::objectValue);
    const long long id = m_nextId();
    message["id"] = Json::Int64(id);
    message["name"] = name;
    message["content"] = content;
    const std::string json = CompactJson(message);
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    bool sent;
    {
        std::lock_guard<std::mutex> lock(conn.sendMutex);
        sent = !conn.closed && qs_posix::WriteAll(conn.fd, frame);
    }
    Record("sent", name, sent ? "" : "not sent: connection closed", id);
    return sent;
}

std::size_t ControlChannel::Push(const std::string& name, const Json::Value& content)
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& conn : m_connections)
            if (!conn->closed)
                open.push_back(conn);
    }
    std::size_t reached = 0;
    for (auto& conn : open)
        if (Send(*conn, name, content))
            ++reached;
    return reached;
}

std::size_t ControlChannel::CloseAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (auto& conn : m_connections)
        if (!conn->closed) {
            conn->Close();
            ++n;
        }
    return n;
}

} // namespace qs_policy
