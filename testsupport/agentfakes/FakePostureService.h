// A loopback fake of a local service for the agent's clients: listens on a
// free 127.0.0.1 port, greets each connection with a Banner carrying its
// server name and client id, records every decrypted request and answers by
// request name from a script: a reply, nothing, a reply of another type, a
// reply split over two writes, or closing the connection. It also pushes
// notifications of its own, numbered 3, 5, 7, ... One instance serves one
// port; a test that needs both services starts two.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JSONWrapper/messaging/MessageObj.h"

namespace JSON_WRAPPER {
class CEncryptedMessage;
class Message;
} // namespace JSON_WRAPPER

namespace qs_test {

struct ReceivedRequest {
    std::string name;
    int id = -1;
    std::string clientId;
    JSON_WRAPPER::MessageObj content; // the decrypted content object
    std::size_t frameLength = 0;
};

class FakePostureService {
public:
    enum class Answer { Reply, None, WrongType, Split, Close };
    // Builds the reply body for a request; the fake serialises it with the
    // request's id.
    typedef std::function<JSON_WRAPPER::CEncryptedMessage*(const ReceivedRequest&)> ReplyFactory;

    explicit FakePostureService(const std::string& serverName = "Quillgate Agent",
                                const std::string& clientId = "fake-client-id", bool sendBanner = true);
    ~FakePostureService();

    unsigned short Port() const { return m_port; }
    void Script(const std::string& requestName, Answer answer, ReplyFactory reply = ReplyFactory());
    // Raw bytes to the current connection.
    bool SendRaw(const std::string& bytes);
    // Serialises message with the next odd id (3, 5, 7, ...) and sends it
    // framed to the current connection; the id, or -1 when none is open.
    int Push(JSON_WRAPPER::Message& message);
    // The netstring frame of message serialised with id.
    static std::string Frame(JSON_WRAPPER::Message& message, int id);
    // Closes the current connection and keeps listening.
    void DropConnection();
    // Closes the current connection and stops listening.
    void Shutdown();

    std::vector<ReceivedRequest> Requests();
    bool WaitForRequests(std::size_t count, int timeoutMs = 10000);
    bool WaitForConnections(int count, int timeoutMs = 10000);
    int Connections() const { return m_connections.load(); }
    // The client address of the last connection.
    std::string LastPeerAddress();

private:
    void Loop();
    void Serve(int fd);
    void Handle(int fd, const ReceivedRequest& request);

    std::string m_serverName;
    std::string m_clientId;
    bool m_sendBanner;
    int m_listenFd = -1;
    std::atomic<int> m_clientFd{-1};
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_nextPushId{3};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<ReceivedRequest> m_requests;
    std::string m_lastPeer;
    std::map<std::string, std::pair<Answer, ReplyFactory>> m_script;
};

} // namespace qs_test
