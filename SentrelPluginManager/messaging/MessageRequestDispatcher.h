// CMessageRequestDispatcher: sends messages on a client's connection and
// matches answers to waiting requests. Ids come from one process-wide
// counter (0, 2, 4, ...); a request's slot exists before it is sent, so an
// answer can never arrive first. Answers are delivered on the reactor thread
// by ProcessResponse; the waiter checks the type. Every failure of a wait
// gives an empty message; only a thread interruption reaches the caller.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/ConnectionFwd.h"

class CMessageRequestDispatcher {
public:
    CMessageRequestDispatcher();
    virtual ~CMessageRequestDispatcher();
    CMessageRequestDispatcher(const CMessageRequestDispatcher&) = delete;
    CMessageRequestDispatcher& operator=(const CMessageRequestDispatcher&) = delete;

    // The connection to send on; empty when not connected.
    virtual ConnectionSPtr GetConnection() = 0;

    // ClientException when not connected or the send fails.
    void SendNotification(const MessageSPtr& message);
    // expectedType -1: sent, nothing awaited, empty result. ClientException
    // when not connected or the send fails (the slot is then removed).
    MessageSPtr SendRequest(const MessageSPtr& request, int expectedType, int timeoutMs);
    MessageSPtr WaitForResponse(const MessageSPtr& request, int timeoutMs);
    void AddPendingResponse(int id, int expectedType);
    void RemovePendingResponse(int id);
    void ProcessResponse(const MessageSPtr& response);

    // Takes the current id and advances the counter by step, atomically.
    static int GetNextId(int step = 2);
    // The counter (for tests).
    static int PeekNextId() { return m_iMessageId.load(); }
    std::size_t PendingCount();

    // The longest wait for a writable socket, in milliseconds (a setting).
    static int SendWaitMs();

protected:
    void SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message);

private:
    struct Response;
    static std::atomic<int> m_iMessageId;

    std::mutex m_tableMutex;
    std::map<int, std::shared_ptr<Response>> m_pending;
};
