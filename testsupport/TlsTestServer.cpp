#include "testsupport/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace qs_test {

namespace {

constexpr size_t kMaxHead = 1024 * 1024;
constexpr size_t kMaxBody = 64 * 1024 * 1024;

std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& h : headers)
        if (Lower(h.first) == Lower(name))
            return h.second;
    return std::string();
}

size_t HttpRequest::HeaderCount(const std::string& name) const
{
    size_t n = 0;
    for (const auto& h : headers)
        if (Lower(h.first) == Lower(name))
            ++n;
    return n;
}

HttpReply HttpReply::Ok(const std::string& body)
{
    HttpReply r;
    r.body = body;
    return r;
}

HttpReply HttpReply::Status(int status, const std::string& reason, const std::string& body)
{
    HttpReply r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    return r;
}

struct TlsTestServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peerAddress;
    uint16_t peerPort = 0;
    std::vector<std::string> offered;
    std::vector<std::string> alpn;

    ~Connection()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }

    // Bytes read, 0 at the end of the stream or on failure.
    size_t Read(char* buf, size_t n)
    {
        if (ssl) {
            int r = SSL_read(ssl, buf, static_cast<int>(n));
            return r > 0 ? static_cast<size_t>(r) : 0;
        }
        for (;;) {
            ssize_t r = ::recv(fd, buf, n, 0);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 ? static_cast<size_t>(r) : 0;
        }
    }

    bool Write(const char* data, size_t n)
    {
        while (n > 0) {
            if (ssl) {
                int w = SSL_write(ssl, data, static_cast<int>(n));
                if (w <= 0)
                    return false;
                data += w;
                n -= static_cast<size_t>(w);
            } else {
                ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                data += w;
                n -= static_cast<size_t>(w);
            }
        }
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
};

int ClientHelloCallback(SSL* ssl, int* alert, void* arg)
{
    (void)alert;
    (void)arg;
    auto* conn = static_cast<TlsTestServer::Connection*>(SSL_get_app_data(ssl));
    const unsigned char* ids = nullptr;
    size_t len = SSL_client_hello_get0_ciphers(ssl, &ids);
    for (size_t i = 0; conn && i + 1 < len; i += 2) {
        const SSL_CIPHER* c = SSL_CIPHER_find(ssl, ids + i);
        if (c)
            conn->offered.push_back(SSL_CIPHER_get_name(c));
    }
    const unsigned char* ext = nullptr;
    size_t extLen = 0;
    if (conn &&
        SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &ext, &extLen) ==
            1 &&
        extLen >= 2) {
        for (size_t i = 2; i < extLen;) {
            size_t n = ext[i];
            if (i + 1 + n > extLen)
                break;
            conn->alpn.emplace_back(reinterpret_cast<const char*>(ext + i + 1), n);
            i += 1 + n;
        }
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

TlsTestServer::TlsTestServer(ServerOptions options, Handler handler)
    : m_options(std::move(options)), m_handler(std::move(handler))
{
    std::signal(SIGPIPE, SIG_IGN);
    if (m_options.tls) {
        if (!m_options.identity)
            throw std::runtime_error("TlsTestServer: a TLS server needs an identity");
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx)
            throw std::runtime_error("TlsTestServer: SSL_CTX_new failed");
        if (m_options.maxVersion != 0 && m_options.maxVersion < TLS1_2_VERSION) {
            SSL_CTX_set_security_level(m_ctx, 0);
            if (m_options.cipherList.empty())
                SSL_CTX_set_cipher_list(m_ctx, "DEFAULT:@SECLEVEL=0");
        }
        SSL_CTX_set_min_proto_version(m_ctx, m_options.minVersion);
        SSL_CTX_set_max_proto_version(m_ctx, m_options.maxVersion);
        if (!m_options.cipherList.empty() &&
            SSL_CTX_set_cipher_list(m_ctx, m_options.cipherList.c_str()) != 1)
            throw std::runtime_error("TlsTestServer: bad cipher list");
        SSL_CTX_set_dh_auto(m_ctx, 1);
        SSL_CTX_set_client_hello_cb(m_ctx, ClientHelloCallback, this);
        if (SSL_CTX_use_certificate(m_ctx, m_options.identity->Cert()) != 1 ||
            SSL_CTX_use_PrivateKey(m_ctx, m_options.identity->Key()) != 1)
            throw std::runtime_error("TlsTestServer: certificate or key rejected");
        for (const auto& issuer : m_options.identity->Issuers())
            if (m_options.sendIssuers && X509_check_issued(issuer.get(), issuer.get()) != X509_V_OK)
                SSL_CTX_add1_chain_cert(m_ctx, issuer.get());
    }

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("TlsTestServer: socket failed");
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &addr.sin_addr) != 1) {
        ::close(m_listenFd);
        throw std::runtime_error("TlsTestServer: bad bind address " + m_options.bindAddress);
    }
    addr.sin_port = htons(m_options.port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        const std::string why = std::strerror(errno);
        ::close(m_listenFd);
        throw std::runtime_error("TlsTestServer: bind/listen failed: " + why);
    }
    socklen_t len = sizeof(addr);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TlsTestServer::~TlsTestServer()
{
    Stop();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

std::string TlsTestServer::HostPort() const
{
    return m_options.bindAddress + ":" + std::to_string(m_port);
}

std::string TlsTestServer::BaseUrl() const
{
    return (m_options.tls ? "https://" : "http://") + HostPort();
}

std::vector<HttpRequest> TlsTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t TlsTestServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionCount;
}

size_t TlsTestServer::HandshakeFailures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handshakeFailures;
}

bool TlsTestServer::WaitForConnections(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_connectionCount >= n; });
}

bool TlsTestServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

void TlsTestServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping && m_listenFd < 0)
            return;
        m_stopping = true;
        for (const auto& c : m_connections)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    m_cv.notify_all();
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_connections)
            ::shutdown(c->fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.clear();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void TlsTestServer::AcceptLoop()
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_stopping)
                    continue;
            }
            return;
        }
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        conn->peerAddress = text;
        conn->peerPort = ntohs(peer.sin_port);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return; // conn closes the socket
        m_connections.push_back(conn);
        ++m_connectionCount;
        m_threads.emplace_back([this, conn] { Serve(conn); });
        m_cv.notify_all();
    }
}

void TlsTestServer::Serve(std::shared_ptr<Connection> conn)
{
    auto waitForStop = [this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_stopping; });
    };
    if (m_options.acceptOnly) {
        waitForStop();
        return;
    }
    HttpRequest req;
    if (m_ctx) {
        conn->ssl = SSL_new(m_ctx);
        SSL_set_fd(conn->ssl, conn->fd);
        SSL_set_app_data(conn->ssl, conn.get());
        if (SSL_accept(conn->ssl) != 1) {
            ERR_clear_error();
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_handshakeFailures;
            m_cv.notify_all();
            return;
        }
        req.tlsVersion = SSL_get_version(conn->ssl);
        req.cipher = SSL_get_cipher_name(conn->ssl);
        req.offeredCiphers = conn->offered;
        req.offeredAlpn = conn->alpn;
    }
    req.peerAddress = conn->peerAddress;
    req.peerPort = conn->peerPort;

    // A request that cannot be read: the malformed handler's reply, if any.
    auto refuse = [&] {
        if (!m_options.malformedHandler)
            return;
        const HttpReply reply = m_options.malformedHandler(req);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& h : reply.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        if (conn->Write(out) && conn->ssl)
            SSL_shutdown(conn->ssl);
        ::shutdown(conn->fd, SHUT_WR);
    };

    // Request head.
    std::string data;
    char buf[16384];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        size_t n = conn->Read(buf, sizeof(buf));
        if (n == 0)
            return;
        if (data.size() > kMaxHead) {
            refuse();
            return;
        }
        data.append(buf, n);
    }
    std::string head = data.substr(0, headEnd);
    std::string rest = data.substr(headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t s1 = requestLine.find(' ');
    size_t s2 = requestLine.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) {
        refuse();
        return;
    }
    req.method = requestLine.substr(0, s1);
    req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    req.version = requestLine.substr(s2 + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos)
            e = head.size();
        std::string line = head.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            req.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        pos = e + 2;
    }

    // Body.
    size_t length = 0;
    const std::string cl = req.Header("Content-Length");
    if (!cl.empty()) {
        if (cl.size() > 12 || cl.find_first_not_of("0123456789") != std::string::npos) {
            refuse();
            return;
        }
        length = std::stoul(cl);
    }
    if (length > kMaxBody) {
        refuse();
        return;
    }
    if (Lower(req.Header("Expect")) == "100-continue" && rest.size() < length)
        conn->Write("HTTP/1.1 100 Continue\r\n\r\n");
    while (rest.size() < length) {
        size_t n = conn->Read(buf, sizeof(buf));
        if (n == 0)
            return;
        rest.append(buf, n);
    }
    req.body = rest.substr(0, length);

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }
    m_cv.notify_all();

    HttpReply reply = m_handler ? m_handler(req) : HttpReply::Ok("");
    if (reply.neverAnswer) {
        waitForStop();
        return;
    }
    bool noBody = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    uint64_t bodyLength = reply.streamedLength > 0 ? reply.streamedLength : reply.body.size();
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!noBody && !reply.noLength)
        out += "Content-Length: " +
               std::to_string(reply.declaredLength >= 0 ? static_cast<uint64_t>(reply.declaredLength)
                                                        : bodyLength) +
               "\r\n";
    out += "Connection: close\r\n\r\n";
    bool ok = conn->Write(out);
    if (ok && !noBody && req.method != "HEAD") {
        if (reply.streamedLength > 0) {
            // A multiple of the pattern period, so one buffer serves every piece.
            static const std::string piece = [] {
                std::string p(26 * 2521, '\0');
                for (size_t i = 0; i < p.size(); ++i)
                    p[i] = StreamedByte(i);
                return p;
            }();
            uint64_t left = reply.streamedLength;
            while (ok && left > 0) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
                ok = conn->Write(piece.data(), n);
                left -= n;
            }
        } else {
            ok = conn->Write(reply.body);
        }
    }
    if (conn->ssl && ok)
        SSL_shutdown(conn->ssl);
    ::shutdown(conn->fd, SHUT_WR);
    // Let the client read everything before the socket closes.
    while (conn->Read(buf, sizeof(buf)) > 0) {
    }
}

} // namespace qs_test
