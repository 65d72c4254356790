// CAuthServerQueryComponent: the long-lived discovery component. It keeps at
// most one discovery thread per interface name (the pending set) and reports
// through the update receiver, which only queues.
//
// Stopping never waits while holding a lock: StopAuthServerQuery and Close
// take the pending entries and their threads out under the component lock,
// then interrupt and join with no lock held. A finishing thread removes its
// own entry only while it is still the one pending for its name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/authserverquery/AuthServerQueryControl.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryIf.h"
#include "common/Threads/ThreadGroup.h"

class CAuthServerQueryComponent : public IAuthServerQueryComponent, public IAuthServerQueryControl {
public:
    CAuthServerQueryComponent();
    ~CAuthServerQueryComponent() override;
    CAuthServerQueryComponent(const CAuthServerQueryComponent&) = delete;
    CAuthServerQueryComponent& operator=(const CAuthServerQueryComponent&) = delete;

    int Init() override;
    int Close() override;
    void SetUpdateReceiver(IAuthServerUpdateReceiver* receiver) override;

    void FindAuthServer(CClientNetworkInterface nwIf);
    void StopAuthServerQuery(const std::wstring& name) override;
    // Forgets the name and takes its thread out of the group; with interrupt
    // also interrupts the thread and waits for it (no lock held then).
    void RemovePendingInterface(const std::wstring& name, bool interrupt);
    // Called by a discovery thread as it ends: removes the pending entry only
    // when it is still the one of that generation.
    void FinishQuery(const std::wstring& name, uint64_t generation);

    // IAuthServerQueryControl: the mode and IP version are read afresh by the
    // discovery itself.
    void StartAuthServerQuery(const CClientNetworkInterface& nwIf, VELMAR_COMMON::ServerCommunicationModeType,
                              VELMAR_COMMON::IPVersion) override
    {
        FindAuthServer(nwIf);
    }

    bool IsPending(const std::wstring& name) const;
    int ThreadCount();

private:
    static std::wstring ThreadKey(const std::wstring& name, uint64_t generation);
    // Takes the entry and its thread out under the lock; null when none.
    boost::thread* TakePending(const std::wstring& name, uint64_t* generation);

    mutable std::mutex m_Mutex;
    IAuthServerUpdateReceiver* m_pUpdateReceiver = nullptr;
    // Pending interface name → generation of its discovery thread.
    std::map<std::wstring, uint64_t> m_PendingInterfaces;
    std::unique_ptr<CThreadGroup> m_pThreadGroup;
    uint64_t m_uNextGeneration = 1;
};
