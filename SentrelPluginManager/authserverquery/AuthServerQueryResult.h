// CAuthServerQueryResult: the outcome of one reachability probe: the server
// as the probe was given it and whether it answered.
#pragma once

#include <memory>
#include <string>

class CAuthServerQueryResult {
public:
    CAuthServerQueryResult(std::string server, signed char reachable)
        : m_sServer(std::move(server)), m_bReachable(reachable)
    {
    }
    virtual ~CAuthServerQueryResult() = default;

    const std::string& GetServer() const { return m_sServer; }
    bool IsReachable() const { return m_bReachable != 0; }

private:
    std::string m_sServer;
    signed char m_bReachable;
};

typedef std::shared_ptr<CAuthServerQueryResult> CAuthServerQueryResultSPtr;
