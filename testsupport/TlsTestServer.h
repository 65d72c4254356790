// A small HTTP/1.1 server on a loopback address (127.0.0.1 and an ephemeral
// port unless told otherwise), over TLS (with a test certificate) or plain TCP,
// for tests and benchmarks that need a real peer. Each connection carries one
// request; a handler decides the reply.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/TestPki.h"

namespace qs_test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string version;
    HeaderList headers; // in arrival order, names as sent
    std::string body;
    std::string peerAddress;
    uint16_t peerPort = 0;
    // TLS facts of the connection (empty over plain TCP).
    std::string tlsVersion;
    std::string cipher;
    std::vector<std::string> offeredCiphers; // the client's list, OpenSSL names
    std::vector<std::string> offeredAlpn;    // application protocols the client offered

    // Value of the first header of that name (any case); empty when absent.
    std::string Header(const std::string& name) const;
    size_t HeaderCount(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    // Sent as given, before Content-Length and "Connection: close".
    HeaderList headers;
    std::string body;
    // When above 0 the body is this many bytes of a repeating pattern, sent
    // in pieces without being held in memory (body is then ignored).
    uint64_t streamedLength = 0;
    // Read the request, then send nothing until the server stops.
    bool neverAnswer = false;
    // Declared length to send instead of the real one (-1: the real one).
    int64_t declaredLength = -1;
    // Send no Content-Length: the body ends when the connection closes.
    bool noLength = false;

    static HttpReply Ok(const std::string& body);
    static HttpReply Status(int status, const std::string& reason, const std::string& body = "");
};

// Byte i of a streamed body.
inline char StreamedByte(uint64_t i)
{
    return static_cast<char>('a' + (i % 26));
}

struct ServerOptions {
    bool tls = true;
    // Server certificate and key; its issuers (except a self-signed root) are
    // sent as the chain. Required when tls is set.
    std::shared_ptr<TestIdentity> identity;
    // Off: the certificate alone is sent, without its issuers.
    bool sendIssuers = true;
    int minVersion = TLS1_VERSION;
    int maxVersion = 0;     // 0: the highest OpenSSL offers
    std::string cipherList; // TLS 1.2 and lower; empty: OpenSSL's default
    // Accept connections but never read from them, not even the TLS handshake.
    bool acceptOnly = false;
    // IPv4 address to listen on and port (0: an ephemeral one).
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;
    // When set, a request whose head cannot be read (bad request line or
    // Content-Length, head or body too large) gets this handler's reply; the
    // request passed holds what was read. Otherwise it is closed unanswered.
    std::function<HttpReply(const HttpRequest&)> malformedHandler;
};

class TlsTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    TlsTestServer(ServerOptions options, Handler handler);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    uint16_t Port() const { return m_port; }
    // "<bind address>:<port>"
    std::string HostPort() const;
    // "https://<bind address>:<port>" (or http://)
    std::string BaseUrl() const;

    std::vector<HttpRequest> Requests() const;
    // Connections accepted so far (handshakes that failed included).
    size_t Connections() const;
    size_t HandshakeFailures() const;
    // Waits until at least n connections were accepted; false after timeout
    // (a safety bound for a failing test, not a pacing device).
    bool WaitForConnections(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Closes the listener and every connection and joins all threads.
    void Stop();

private:
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> conn);
    void RecordOffered(SSL* ssl);

    ServerOptions m_options;
    Handler m_handler;
    SSL_CTX* m_ctx = nullptr;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_stopping = false;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_threads;
    std::vector<HttpRequest> m_requests;
    size_t m_connectionCount = 0;
    size_t m_handshakeFailures = 0;

    friend int ClientHelloCallback(SSL*, int*, void*);
};

} // namespace qs_test
