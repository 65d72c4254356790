#include "Tavio/common/services/RemoteVPNServiceHelper.h"

#include <utility>

#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

using qs_platform::named::ConnectionError;
using qs_platform::named::Value;

namespace {

std::mutex s_checkLock;
qs_platform::named::ServerCheck s_check;

bool DefaultServerCheck(const qs_platform::named::Peer& server)
{
    return server.uid == 0 && RunsSignedApplication(server.pid);
}

} // namespace

bool RemoteVPNConnection::isValid() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_failed && m_client && m_client->Alive();
}

void RemoteVPNConnection::invalidate()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failed = true;
}

Value RemoteVPNConnection::call(const std::string& operation, const Value& arguments)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failed || !m_client)
        throw ConnectionError("the connection is no longer valid");
    try {
        return m_client->Call(operation, arguments);
    } catch (...) {
        // A reply that never came or came broken leaves the stream at an
        // unknown place: the next call makes a new connection.
        m_failed = true;
        throw;
    }
}

Value RemoteVPNServiceProxy::call(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments)
{
    if (!m_connection)
        throw ConnectionError("no connection");
    return m_connection->call(RemoteVPNOperationSpecOf(operation).name, EncodeRemoteVPNArguments(arguments));
}

bool RemoteVPNServiceProxy::callBool(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments)
{
    const Value result = call(operation, arguments);
    if (result.kind != Value::Kind::Bool)
        throw ConnectionError(std::string(RemoteVPNOperationSpecOf(operation).name) +
                              ": reply is no boolean");
    return result.boolean;
}

int RemoteVPNServiceProxy::callInt(RemoteVPNOperation operation, const std::vector<CFTypeRef>& arguments)
{
    const Value result = call(operation, arguments);
    if (result.kind != Value::Kind::Int || result.integer < INT32_MIN || result.integer > INT32_MAX)
        throw ConnectionError(std::string(RemoteVPNOperationSpecOf(operation).name) +
                              ": reply is no integer");
    return static_cast<int>(result.integer);
}

CFRef<CFTypeRef> RemoteVPNServiceProxy::callValue(RemoteVPNOperation operation,
                                                  const std::vector<CFTypeRef>& arguments)
{
    const RemoteVPNOperationSpec& spec = RemoteVPNOperationSpecOf(operation);
    CFRef<CFTypeRef> value;
    std::string error;
    if (!DecodeRemoteVPNValue(call(operation, arguments), spec.result, &value, &error))
        throw ConnectionError(std::string(spec.name) + ": reply: " + error);
    return value;
}

namespace {

template <typename Ref> CFRef<Ref> As(CFRef<CFTypeRef> value)
{
    return CFRef<Ref>::Retain(static_cast<Ref>(value.get()));
}

} // namespace

bool RemoteVPNServiceProxy::enableVPNConfigurations()
{
    return callBool(RemoteVPNOperation::EnableVPNConfigurations, {});
}

int RemoteVPNServiceProxy::getVPNStatusForAdaptor(CFStringRef name)
{
    return callInt(RemoteVPNOperation::GetVPNStatus, {name});
}

CFRef<CFDataRef> RemoteVPNServiceProxy::getLocalCertificateForAdaptor(CFStringRef name)
{
    return As<CFDataRef>(callValue(RemoteVPNOperation::GetLocalCertificate, {name}));
}

CFRef<CFDataRef> RemoteVPNServiceProxy::getECCertificateForAdaptor(CFStringRef name)
{
    return As<CFDataRef>(callValue(RemoteVPNOperation::GetECCertificate, {name}));
}

CFRef<CFDictionaryRef> RemoteVPNServiceProxy::getVendorDataForAdaptor(CFStringRef name)
{
    return As<CFDictionaryRef>(callValue(RemoteVPNOperation::GetVendorData, {name}));
}

CFRef<CFDictionaryRef> RemoteVPNServiceProxy::getConfigurationDataForAdaptor(CFStringRef name)
{
    return As<CFDictionaryRef>(callValue(RemoteVPNOperation::GetConfigurationData, {name}));
}

bool RemoteVPNServiceProxy::createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                               CFStringRef password, CFStringRef server,
                                                               CFStringRef authMethod, CFStringRef dnsSuffix,
                                                               CFDictionaryRef vendorData)
{
    return callBool(RemoteVPNOperation::CreateConfiguration,
                    {name, accountName, password, server, authMethod, dnsSuffix, vendorData});
}

bool RemoteVPNServiceProxy::createConfigurations(CFArrayRef configurations)
{
    return callBool(RemoteVPNOperation::CreateConfigurations, {configurations});
}

bool RemoteVPNServiceProxy::removeConfigurationForAdaptor(CFStringRef name)
{
    return callBool(RemoteVPNOperation::RemoveConfiguration, {name});
}

bool RemoteVPNServiceProxy::removeAllConfigurations()
{
    return callBool(RemoteVPNOperation::RemoveAllConfigurations, {});
}

bool RemoteVPNServiceProxy::setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name)
{
    return callBool(RemoteVPNOperation::SetVendorData, {vendorData, name});
}

bool RemoteVPNServiceProxy::setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name)
{
    return callBool(RemoteVPNOperation::SetConfigurationData, {configuration, name});
}

bool RemoteVPNServiceProxy::setXauthUsernameAndPasswordForAdaptor(CFStringRef userName, CFStringRef password,
                                                                  CFStringRef name)
{
    return callBool(RemoteVPNOperation::SetXauthUsernameAndPassword, {userName, password, name});
}

bool RemoteVPNServiceProxy::setXauthCertificateForAdaptor(CFDataRef certificate, CFStringRef name)
{
    return callBool(RemoteVPNOperation::SetXauthCertificate, {certificate, name});
}

int RemoteVPNServiceProxy::startConnectionForAdaptor(CFStringRef name)
{
    return callInt(RemoteVPNOperation::StartConnection, {name});
}

bool RemoteVPNServiceProxy::stopConnectionForAdaptor(CFStringRef name)
{
    return callBool(RemoteVPNOperation::StopConnection, {name});
}

std::shared_ptr<RemoteVPNConnection> RemoteVPNServiceHelper::remoteServiceForName(const std::string& name)
{
    return connectWithRemoteService(name);
}

std::shared_ptr<RemoteVPNConnection> RemoteVPNServiceHelper::connectWithRemoteService(const std::string& name)
{
    qs_platform::named::ServerCheck check;
    {
        std::lock_guard<std::mutex> lock(s_checkLock);
        check = s_check ? s_check : qs_platform::named::ServerCheck(DefaultServerCheck);
    }
    auto client = std::make_unique<qs_platform::named::Client>();
    std::string error;
    if (!client->Connect(name, check, &error)) {
        TAVIO_LOG(kTavioLogTrace, "No vpn service daemon - %s", error.c_str());
        return nullptr;
    }
    return std::make_shared<RemoteVPNConnection>(std::move(client));
}

void RemoteVPNServiceHelper::setServerCheck(qs_platform::named::ServerCheck check)
{
    std::lock_guard<std::mutex> lock(s_checkLock);
    s_check = std::move(check);
}

} // namespace Tavio
