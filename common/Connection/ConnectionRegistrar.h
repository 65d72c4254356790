// IConnectionRegistrar: registers readers and connections with a reactor.
// Socket clients implement it on the agent side, the loopback server on the
// service side.
#pragma once

#include <functional>

#include "common/Connection/ConnectionFwd.h"

class ACE_Event_Handler;

class IConnectionRegistrar {
public:
    virtual ~IConnectionRegistrar() {}
    // 0 on success, 1 on failure; the mask is an ACE_Reactor_Mask.
    virtual int RegisterHandler(ACE_Event_Handler* handler, unsigned long mask) = 0;
    virtual int UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask) = 0;
    virtual int RegisterConnection(const ConnectionSPtr& connection) = 0;
    // Registers the connection and runs greet() on it once it counts as
    // registered, before its reader is watched: a server's greeting need not
    // wait for the reactor's turn. On failure (1) greet() may have run and
    // the connection is closed. This default greets after the registration.
    virtual int RegisterGreetedConnection(const ConnectionSPtr& connection,
                                          const std::function<void()>& greet)
    {
        const int result = RegisterConnection(connection);
        if (result == 0)
            greet();
        return result;
    }
    virtual int UnregisterConnection(const ConnectionSPtr& connection) = 0;
};
