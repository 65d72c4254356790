// The plug-in's client of keeperd's remote-service connection: relays the
// agent-update request (and offers the relaunch request) to the root daemon.
// One per process, created on first use. The listener must be root and run
// the maker's signed code; every call checks the stored connection first and
// reconnects once when it is gone. A call whose connection breaks is logged
// and dropped, and the connection counts as gone.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/NamedConnection/NamedConnection.h"

#define kRemoteSentrelServiceName                                                                            \
    "com.korvelnetworks.QuillgateSentrelRemoteService.590816274039518264071952836"

class RemoteSentrelServiceConnection {
public:
    static RemoteSentrelServiceConnection& sharedService();
    // Replaces the check of the listening process (null: the maker's
    // signature); the stored connection is dropped.
    static void setServerCheck(qs_platform::named::ServerCheck check);

    // (Re)connects.
    void initialize();
    bool checkAndConnectToService();
    bool isRemoteSentrelServiceRunning() const;

    void relaunchUIAgentForUser(const std::string& user, int64_t delay);
    // Numbers and texts of the message are sent; other items are left out.
    void handleAutoUpdateMessage(CFDictionaryRef message);

private:
    RemoteSentrelServiceConnection() = default;
    // Calls the operation on a valid connection; false when there is none.
    bool Forward(const char* operation, const qs_platform::named::Value& arguments, const char* what);

    mutable std::mutex m_mutex;
    qs_platform::named::ServerCheck m_check;
    std::unique_ptr<qs_platform::named::Client> m_connection;
    bool m_valid = false;
};
