#include "common/Connection/Connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.Connection");

// The smallest receive cap, and the size of one read.
constexpr std::size_t kReadSize = 1024;
constexpr std::size_t kBufferSize = 16 * 1024;
std::atomic<std::size_t> g_maxReceiveChunk{64 * 1024};
std::atomic<int> g_sendTimeoutMs{10000};
// A connection is pinged only once this long after its registration.
constexpr std::chrono::nanoseconds kPingDelay = std::chrono::seconds(60);

std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               VELMAR_COMMON::GetClock().SteadyNow().time_since_epoch())
        .count();
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

std::atomic<int> Connection::m_iNumConnections{0};

Connection::Connection(const ACE_SOCK_Stream_SPtr& stream)
    : m_bConnected(false), m_bRegistered(false), m_registrationTime(0), m_pSockStream(stream),
      m_iConnId(++m_iNumConnections)
{
}

Connection::~Connection()
{
    Close();
}

void Connection::SetMaxReceiveChunk(std::size_t bytes)
{
    g_maxReceiveChunk.store(bytes < kReadSize ? kReadSize : bytes);
}

std::size_t Connection::GetMaxReceiveChunk()
{
    return g_maxReceiveChunk.load();
}

void Connection::SetSendTimeoutMs(int milliseconds)
{
    g_sendTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds);
}

int Connection::GetSendTimeoutMs()
{
    return g_sendTimeoutMs.load();
}

int Connection::Close()
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (m_pSockStream.null())
        return 0;
    if (m_pSockStream->get_handle() == ACE_INVALID_HANDLE)
        return 0;
    return m_pSockStream->close();
}

void Connection::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    const ACE_HANDLE handle = HandleLocked();
    if (handle != ACE_INVALID_HANDLE)
        ::shutdown(handle, SHUT_RDWR);
}

ACE_SOCK_Stream_SPtr Connection::GetSockStream() const
{
    return m_pSockStream;
}

ACE_HANDLE Connection::GetHandle() const
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    return HandleLocked();
}

ACE_HANDLE Connection::HandleLocked() const
{
    if (m_pSockStream.null())
        return ACE_INVALID_HANDLE;
    return m_pSockStream->get_handle();
}

ssize_t Connection::ReceiveSome(char* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    const ACE_HANDLE handle = HandleLocked();
    if (handle == ACE_INVALID_HANDLE) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        // MSG_DONTWAIT: the lock is never held across a wait, so a close from
        // another thread is not held up.
        n = ::recv(handle, data, length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

const std::string& Connection::ReceiveData()
{
    // The memory of a large read does not stay with the connection.
    if (m_receiveBuffer.capacity() > kBufferSize)
        std::string().swap(m_receiveBuffer);
    m_receiveBuffer.clear();
    // One read takes what is queued, up to the buffer; a read that comes back
    // short has drained the socket, so no further read is made (it would only
    // find nothing and contend with a send on the same socket). Only a full
    // buffer is followed by another read, up to the cap.
    char buffer[kBufferSize];
    const std::size_t cap = g_maxReceiveChunk.load();
    std::size_t want = std::min(sizeof(buffer), cap);
    const ssize_t n = ReceiveSome(buffer, want);
    const int error = errno; // before the log line can change it
    QS_LOG_DEBUG(s_log, L"Outer sock->recv() returned " << n);
    if (n <= 0) {
        // A readiness that finds nothing (another reader was first, or a
        // spurious wake-up) is not a closed connection.
        if (n < 0 && WouldBlock(error))
            return m_receiveBuffer;
        QS_LOG_WARN(s_log, L"Last error value = " << (n == 0 ? 0 : error) << L" rc = " << n);
        throw ConnectionException("Remote server shutdown, cause=" + std::to_string(n));
    }
    m_receiveBuffer.append(buffer, static_cast<std::size_t>(n));
    std::size_t got = static_cast<std::size_t>(n);
    while (got == want && m_receiveBuffer.size() < cap) {
        want = std::min(sizeof(buffer), cap - m_receiveBuffer.size());
        const ssize_t m = ReceiveSome(buffer, want);
        QS_LOG_DEBUG(s_log, L"Inner sock->recv() returned " << m);
        if (m < 1)
            break;
        got = static_cast<std::size_t>(m);
        m_receiveBuffer.append(buffer, got);
    }
    return m_receiveBuffer;
}

ssize_t Connection::SendSome(const char* data, std::size_t length, ACE_HANDLE& handle)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    handle = HandleLocked();
    if (handle == ACE_INVALID_HANDLE) {
        errno = EBADF;
        return -1;
    }
    // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the
    // sending process. MSG_DONTWAIT: the wait for room runs outside the lock.
    return ::send(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::size_t Connection::SendAll(const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // One text at a time per connection; a sender stuck behind a peer that
    // does not read holds up this connection only, and the others waiting
    // for their turn give up at their own deadline.
    {
        std::unique_lock<std::mutex> lock(m_turnMutex);
        if (!m_turnFree.wait_until(lock, deadline, [this] { return !m_bSending; })) {
            errno = ETIMEDOUT;
            return 0;
        }
        m_bSending = true;
    }
    struct Turn {
        Connection& self;
        ~Turn()
        {
            {
                std::lock_guard<std::mutex> lock(self.m_turnMutex);
                self.m_bSending = false;
            }
            self.m_turnFree.notify_one();
        }
    } turn{*this};
    std::size_t sent = 0;
    while (sent < text.size()) {
        ACE_HANDLE handle = ACE_INVALID_HANDLE;
        const ssize_t n = SendSome(text.data() + sent, text.size() - sent, handle);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !WouldBlock(errno))
            return sent;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return sent;
        }
        // The wait runs without the lock, so a close from another thread is
        // not held up; the next send looks at the handle again.
        pollfd pfd{handle, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 200)));
        if (ready < 0 && errno != EINTR)
            return sent;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pfd.revents & POLLOUT)) {
            errno = EPIPE;
            return sent;
        }
    }
    return sent;
}

void Connection::SendData(const std::string& text)
{
    const std::size_t sent = SendAll(text, g_sendTimeoutMs.load());
    if (sent < text.size()) {
        const int error = errno;
        Shutdown();
        QS_LOG_WARN(s_log, L"Last error value = " << error << L" rc = " << sent);
        QS_LOG_ERROR(s_log, L"SendData: Sent " << sent << L" of " << text.size() << L" bytes on ConnId="
                                               << m_iConnId << L". Closing the connection.");
    }
}

int Connection::SendData(const std::string& text, int timeoutSecs)
{
    const std::size_t sent = SendAll(text, timeoutSecs < 0 ? 0 : timeoutSecs * 1000);
    if (sent == text.size())
        return static_cast<int>(sent);
    if (sent > 0) {
        const int error = errno;
        Shutdown();
        errno = error;
    }
    return -1;
}

int Connection::SetNonBlocking(bool on)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (m_pSockStream.null())
        return -1;
    return on ? m_pSockStream->enable(ACE_NONBLOCK) : m_pSockStream->disable(ACE_NONBLOCK);
}

void Connection::SetIsRegistered(bool registered)
{
    m_bRegistered.store(registered);
    m_registrationTime.store(SteadyNanoseconds());
}

bool Connection::IsReadyForPing() const
{
    const std::int64_t registered = m_registrationTime.load();
    if (registered > 0 && SteadyNanoseconds() - registered > kPingDelay.count())
        return true;
    QS_LOG_DEBUG(s_log, L"IsReadyForPing: Connection Not ready for Ping");
    return false;
}
