/*
 * Sends requests to a root daemon over one shared named connection. A request packs its arguments
 * into a Value object and goes through Forward, which first makes sure of a connection and then
 * calls the operation under m_mutex. m_connection and m_valid are guarded by that mutex, and
 * m_valid tells whether the connection may be used. A call that throws clears m_valid, which makes
 * the next request connect again.
 */
#include "Sentrel/UIControllers/RemoteSentrelServiceConnection.h"

#include "Sentrel/UIControllers/UINotificationBroker.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"

using qs_platform::named::Value;
using VELMAR_COMMON::Logging::Widen;

namespace {

const VELMAR_COMMON::Logger& Log()
{
    static const VELMAR_COMMON::Logger s_log("SentrelPlugin.RemoteSentrelServiceConnection");
    return s_log;
}

bool SignedDaemon(const qs_platform::named::Peer& server)
{
    return CSystemSenderCheck().TrustsListener(server);
}

struct EntryContext {
    Value* object;
};

// CFDictionaryApplyFunction runs this for each pair. The context is an EntryContext on the
// caller's stack, good only during that call. A CFBoolean has a type of its own, so it is dropped
// and not sent as 0 or 1.
void AddEntry(const void* key, const void* value, void* context)
{
    auto* out = static_cast<EntryContext*>(context)->object;
    const auto k = static_cast<CFTypeRef>(key);
    const auto v = static_cast<CFTypeRef>(value);
    if (k == nullptr || v == nullptr || CFGetTypeID(k) != CFStringGetTypeID())
        return;
    bool ok = true;
    const std::string name = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(k), ok);
    if (!ok)
        return;
    if (CFGetTypeID(v) == CFStringGetTypeID()) {
        const std::string text = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(v), ok);
        if (ok)
            out->members[name] = Value::Text(text);
    } else if (CFGetTypeID(v) == CFNumberGetTypeID()) {
        int64_t number = 0;
        // False also when the value does not convert exactly: 2.5 is left out, not sent as 2.
        if (CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &number))
            out->members[name] = Value::Int(number);
    }
}

} // namespace

RemoteSentrelServiceConnection& RemoteSentrelServiceConnection::sharedService()
{
    // Made once, thread-safe; connected on creation.
    static RemoteSentrelServiceConnection* s_service = [] {
        // Never deleted, so the returned reference stays good until the process ends.
        auto* service = new RemoteSentrelServiceConnection();
        service->initialize();
        return service;
    }();
    return *s_service;
}

void RemoteSentrelServiceConnection::setServerCheck(qs_platform::named::ServerCheck check)
{
    // If this is the first use, sharedService() has already tried to connect with the default
    // check. That connection is dropped below, and the next request connects with the new check.
    RemoteSentrelServiceConnection& service = sharedService();
    std::lock_guard<std::mutex> lock(service.m_mutex);
    service.m_check = std::move(check);
    service.m_connection.reset();
    service.m_valid = false;
}

void RemoteSentrelServiceConnection::initialize()
{
    QS_LOG_INFO(Log(), L"initialize: Connecting to remote sentrel service");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto connection = std::make_unique<qs_platform::named::Client>();
    std::string why;
    const qs_platform::named::ServerCheck check = m_check ? m_check : SignedDaemon;
    m_valid = connection->Connect(kRemoteSentrelServiceName, check, &why);
    // Stored even when Connect failed, so a non-null m_connection alone proves nothing; m_valid
    // decides.
    m_connection = std::move(connection);
    if (m_valid)
        QS_LOG_INFO(Log(), L"initialize: Successfully connected to sentrel service daemon");
    else
        QS_LOG_ERROR(Log(), L"initialize: Failed to connect sentrel service daemon - " << Widen(why));
}

bool RemoteSentrelServiceConnection::isRemoteSentrelServiceRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connection && m_valid;
}

bool RemoteSentrelServiceConnection::checkAndConnectToService()
{
    // Takes no lock here: both callees lock m_mutex, which is not recursive.
    if (isRemoteSentrelServiceRunning())
        return true;
    QS_LOG_INFO(Log(), L"checkAndConnectToService: Connecting to remote sentrel service");
    initialize();
    return isRemoteSentrelServiceRunning();
}

// True means that a connection was there, not that the operation succeeded. When Call throws, the
// error is logged and true is still returned, so the callers' "not running" message is kept for a
// failed connect.
bool RemoteSentrelServiceConnection::Forward(const char* operation, const Value& arguments, const char* what)
{
    if (!checkAndConnectToService())
        return false;
    QS_LOG_INFO(Log(), Widen(what));
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        m_connection->Call(operation, arguments);
    } catch (const std::exception& e) {
        // A broken connection is made again by the next call.
        m_valid = false;
        QS_LOG_ERROR(Log(), Widen(operation) << L" Exception caught - " << Widen(e.what()));
    }
    return true;
}

void RemoteSentrelServiceConnection::relaunchUIAgentForUser(const std::string& user, int64_t delay)
{
    QS_LOG_INFO(Log(), L"relaunchUIAgentForUser: Relaunch UI for user " << Widen(user));
    Value arguments = Value::Object();
    arguments.members["user"] = Value::Text(user);
    arguments.members["delay"] = Value::Int(delay);
    if (!Forward("relaunchUIAgentForUser:ReloadDelay:", arguments,
                 "relaunchUIAgentForUser: Sending relaunch ui agent request to sentrel service"))
        QS_LOG_ERROR(Log(),
                     L"relaunchUIAgentForUser: Can't relaunch UI. Remote sentrel service is not running");
}

void RemoteSentrelServiceConnection::handleAutoUpdateMessage(CFDictionaryRef message)
{
    Value body = Value::Object();
    // A null message still goes out, as an empty "message" object.
    if (message != nullptr) {
        EntryContext context{&body};
        CFDictionaryApplyFunction(message, AddEntry, &context);
    }
    Value arguments = Value::Object();
    arguments.members["message"] = body;
    if (!Forward("handleAutoUpdateMessage:", arguments,
                 "handleAutoUpdateMessage: Sending auto update agent request to sentrel service"))
        QS_LOG_ERROR(Log(),
                     L"handleAutoUpdateMessage: Can't upgrade Agent. Remote sentrel service is not running");
}
