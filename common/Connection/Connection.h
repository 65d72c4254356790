// Connection: one connected TCP stream of a local link, shared through
// ConnectionSPtr by connectors, readers, clients and the service's registry.
// It has a process-wide id (1, 2, 3, ... never reused), a connected flag, a
// registered flag with its registration time, a draining receive and
// complete-or-fail sends. The last holder's release closes the socket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/SOCK_Stream.h>
#include <ace/Thread_Mutex.h>

#include "common/Connection/ConnectionFwd.h"

typedef ACE_Refcounted_Auto_Ptr<ACE_SOCK_Stream, ACE_Thread_Mutex> ACE_SOCK_Stream_SPtr;

class ConnectionException : public std::runtime_error {
public:
    explicit ConnectionException(const std::string& text) : std::runtime_error(text) {}
};

class Connection {
public:
    explicit Connection(const ACE_SOCK_Stream_SPtr& stream);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Result of the socket close (0 or -1); the object and its id stay.
    int Close();
    // Ends both directions without releasing the handle, from any thread: the
    // reactor that watches the socket then sees it closed and runs the normal
    // disconnect road.
    void Shutdown();
    ACE_SOCK_Stream_SPtr GetSockStream() const;
    ACE_HANDLE GetHandle() const;

    // Drains what is queued on the socket without waiting, at most
    // GetMaxReceiveChunk() bytes per call; a level-triggered reactor reports
    // the rest at once. A read that would block gives an empty text. The peer
    // closed (first read 0), a read error or a closed connection:
    // ConnectionException "Remote server shutdown, cause=<n>".
    const std::string& ReceiveData();

    // Sends every byte, waiting for writability up to the send time-out. A
    // send that cannot complete is logged and the connection shut down, so a
    // frame is never silently cut or lost.
    //
    // Sends on one connection run one at a time, each text whole and in the
    // order the senders got their turn; the wait for the turn counts against
    // the same time-out. Sends on different connections never wait for each
    // other.
    void SendData(const std::string& text);
    // The same within timeoutSecs; the byte count when all was sent, else -1
    // (errno tells why) and the connection is shut down when part of the text
    // went out.
    int SendData(const std::string& text, int timeoutSecs);

    // 0 on success, -1 on failure.
    int SetNonBlocking(bool on);

    void SetIsConnected(bool connected) { m_bConnected.store(connected); }
    bool IsConnected() const { return m_bConnected.load(); }
    int GetConnId() const { return m_iConnId; }
    // Sets the flag and, whatever the argument, the registration time to now.
    void SetIsRegistered(bool registered);
    bool IsRegistered() const { return m_bRegistered.load(); }
    // Registered more than 60 seconds ago, on the monotonic clock.
    bool IsReadyForPing() const;

    // Process-wide limits (settings): the most bytes one ReceiveData returns,
    // and the longest wait of the untimed SendData for a full send buffer.
    static void SetMaxReceiveChunk(std::size_t bytes);
    static std::size_t GetMaxReceiveChunk();
    static void SetSendTimeoutMs(int milliseconds);
    static int GetSendTimeoutMs();

    static std::atomic<int> m_iNumConnections;

private:
    // Bytes sent before the deadline (all of them on success); errno is set
    // when fewer went out.
    std::size_t SendAll(const std::string& text, int timeoutMs);
    ACE_HANDLE HandleLocked() const;
    // One send call under the handle lock; -1 with EBADF once closed.
    ssize_t SendSome(const char* data, std::size_t length, ACE_HANDLE& handle);
    // One recv call under the handle lock that never waits; -1 with EBADF
    // once closed.
    ssize_t ReceiveSome(char* data, std::size_t length);

    std::atomic<bool> m_bConnected;
    std::atomic<bool> m_bRegistered;
    // Steady-clock nanoseconds of the last SetIsRegistered; 0 before it.
    std::atomic<std::int64_t> m_registrationTime;
    // Guards the handle against a close while another thread sends or
    // receives, so neither reaches a descriptor number that was closed and
    // reused. Held only for one non-blocking call at a time.
    mutable std::mutex m_handleMutex;
    // The send turn: set for the whole of one text's send, so frames of
    // concurrent senders do not interleave. A flag under a mutex rather than
    // a timed mutex, whose timed lock ThreadSanitizer cannot follow.
    std::mutex m_turnMutex;
    std::condition_variable m_turnFree;
    bool m_bSending = false;
    ACE_SOCK_Stream_SPtr m_pSockStream;
    std::string m_receiveBuffer;
    int m_iConnId;
};
