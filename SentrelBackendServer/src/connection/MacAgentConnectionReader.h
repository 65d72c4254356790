// CMacAgentConnectionReader: the reactor handler of one registered
// connection. When the socket is readable it drains it and posts a read
// event; when the connection fails it posts a read event with status -1 and
// lets the reactor close it.
#pragma once

#include <atomic>
#include <string>

#include <ace/Event_Handler.h>

#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "common/Connection/Connection.h"

namespace MAC_AGENT {

class IConnectionEventSink;

class CMacAgentConnectionReader : public ACE_Event_Handler {
public:
    // The sink receives the read events; it outlives the reader.
    CMacAgentConnectionReader(const ConnectionSPtr& connection, IConnectionEventSink& sink);
    ~CMacAgentConnectionReader() override;

    int SetNonBlocking(bool on);
    void SetMask(unsigned long& mask) { m_mask = mask; }
    unsigned long& GetMask() { return m_mask; }
    ACE_SOCK_Stream* GetSockStream();
    const ConnectionSPtr& GetConnection() const { return m_connection; }

    ACE_HANDLE get_handle() const override;
    int handle_input(ACE_HANDLE handle) override;
    int handle_output(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    // Most bytes of one connection that may wait undecoded; a peer that
    // sends faster than the service decodes is disconnected (a setting).
    static void SetMaxPendingBytes(std::size_t bytes);
    static std::size_t GetMaxPendingBytes();

    // True once the connection's close event is posted: from then on the
    // event worker forgets its client id.
    bool ClosePosted() const { return m_bClosed; }

private:
    // Queues a read event (status -1: the close); false without a processor.
    bool Post(int status, const std::string& data);

    IConnectionEventSink& m_sink;
    unsigned long m_mask;
    ConnectionSPtr m_connection;
    PendingBytesSPtr m_pending;
    std::atomic<bool> m_bClosed;
};

} // namespace MAC_AGENT
