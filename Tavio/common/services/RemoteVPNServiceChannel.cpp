#include "Tavio/common/services/RemoteVPNServiceChannel.h"

#include <chrono>
#include <string>

#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "common/SystemUtils/SignatureVerdictCache.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/CoreFoundation/CFString.h"

namespace Tavio {

using qs_platform::named::ConnectionError;
using qs_platform::named::Value;

namespace {

using K = RemoteVPNKind;
using O = RemoteVPNOperation;

const char* KindName(RemoteVPNKind kind)
{
    switch (kind) {
    case K::Bool:
        return "a boolean";
    case K::Int:
        return "an integer";
    case K::Text:
        return "a text";
    case K::Data:
        return "data";
    case K::Dictionary:
        return "a dictionary";
    case K::Array:
        return "an array";
    }
    return "a value";
}

CFTypeID TypeOf(RemoteVPNKind kind)
{
    switch (kind) {
    case K::Text:
        return CFStringGetTypeID();
    case K::Data:
        return CFDataGetTypeID();
    case K::Dictionary:
        return CFDictionaryGetTypeID();
    case K::Array:
        return CFArrayGetTypeID();
    default:
        return 0;
    }
}

} // namespace

const std::vector<RemoteVPNOperationSpec>& RemoteVPNOperations()
{
    static const std::vector<RemoteVPNOperationSpec> table = {
        {O::EnableVPNConfigurations, "enableVPNConfigurations", 0, {}, K::Bool},
        {O::GetVPNStatus, "getVPNStatusForAdaptor:", 1, {K::Text}, K::Int},
        {O::GetLocalCertificate, "getLocalCertificateForAdaptor:", 1, {K::Text}, K::Data},
        {O::GetECCertificate, "getECCertificateForAdaptor:", 1, {K::Text}, K::Data},
        {O::GetVendorData, "getVendorDataForAdaptor:", 1, {K::Text}, K::Dictionary},
        {O::GetConfigurationData, "getConfigurationDataForAdaptor:", 1, {K::Text}, K::Dictionary},
        {O::CreateConfiguration,
         "createConfigurationWithAdaptorName:accountName:password:server:authMethod:dnsSuffix:vendorData:",
         7,
         {K::Text, K::Text, K::Text, K::Text, K::Text, K::Text, K::Dictionary},
         K::Bool},
        {O::CreateConfigurations, "createConfigurations:", 1, {K::Array}, K::Bool},
        {O::RemoveConfiguration, "removeConfigurationForAdaptor:", 1, {K::Text}, K::Bool},
        {O::RemoveAllConfigurations, "removeAllConfigurations", 0, {}, K::Bool},
        {O::SetVendorData, "setVendorData:forAdaptor:", 2, {K::Dictionary, K::Text}, K::Bool},
        {O::SetConfigurationData, "setConfigurationData:forAdaptor:", 2, {K::Dictionary, K::Text}, K::Bool},
        {O::SetXauthUsernameAndPassword,
         "setXauthUsername:andPassword:forAdaptor:",
         3,
         {K::Text, K::Text, K::Text},
         K::Bool},
        {O::SetXauthCertificate, "setXauthCertificate:forAdaptor:", 2, {K::Data, K::Text}, K::Bool},
        {O::StartConnection, "startConnectionForAdaptor:", 1, {K::Text}, K::Int},
        {O::StopConnection, "stopConnectionForAdaptor:", 1, {K::Text}, K::Bool},
    };
    return table;
}

const RemoteVPNOperationSpec& RemoteVPNOperationSpecOf(RemoteVPNOperation operation)
{
    return RemoteVPNOperations()[static_cast<std::size_t>(operation)];
}

const RemoteVPNOperationSpec* FindRemoteVPNOperation(const std::string& name)
{
    for (const RemoteVPNOperationSpec& spec : RemoteVPNOperations()) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

Value EncodeRemoteVPNValue(CFTypeRef value)
{
    if (!value)
        return Value();
    const auto data = CFRef<CFDataRef>::Adopt(
        CFPropertyListCreateData(kCFAllocatorDefault, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data)
        throw ConnectionError("a value that is no property list");
    Value out = Value::Object();
    out.members["plist"] =
        Value::Text(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                                static_cast<std::size_t>(CFDataGetLength(data.get()))));
    return out;
}

bool DecodeRemoteVPNValue(const Value& value, RemoteVPNKind kind, CFRef<CFTypeRef>* out, std::string* error)
{
    *out = CFRef<CFTypeRef>();
    if (value.kind == Value::Kind::Null)
        return true;
    const Value* plist = value.Find("plist");
    if (!plist || plist->kind != Value::Kind::String || value.members.size() != 1) {
        *error = std::string("expected ") + KindName(kind) + " or nil";
        return false;
    }
    const auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault,
                                                           reinterpret_cast<const UInt8*>(plist->text.data()),
                                                           static_cast<CFIndex>(plist->text.size())));
    CFRef<CFTypeRef> parsed;
    if (data)
        parsed = CFRef<CFTypeRef>::Adopt(CFPropertyListCreateWithData(
            kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (!parsed) {
        *error = "a property list that cannot be read";
        return false;
    }
    if (CFGetTypeID(parsed.get()) != TypeOf(kind)) {
        *error = std::string("expected ") + KindName(kind);
        return false;
    }
    *out = std::move(parsed);
    return true;
}

Value EncodeRemoteVPNArguments(const std::vector<CFTypeRef>& arguments)
{
    Value args;
    args.kind = Value::Kind::Array;
    for (CFTypeRef argument : arguments)
        args.items.push_back(EncodeRemoteVPNValue(argument));
    Value out = Value::Object();
    out.members["args"] = std::move(args);
    return out;
}

bool DecodeRemoteVPNRequest(const std::string& operation, const Value& arguments,
                            const RemoteVPNOperationSpec** spec, std::vector<CFRef<CFTypeRef>>* values,
                            std::string* error)
{
    const RemoteVPNOperationSpec* found = FindRemoteVPNOperation(operation);
    if (!found) {
        *error = "unknown operation";
        return false;
    }
    const Value* args = arguments.Find("args");
    if (!args || args->kind != Value::Kind::Array || arguments.members.size() != 1) {
        *error = std::string(found->name) + ": arguments without an argument list";
        return false;
    }
    if (args->items.size() != found->argumentCount) {
        *error = std::string(found->name) + ": " + std::to_string(args->items.size()) +
                 " arguments, expected " + std::to_string(found->argumentCount);
        return false;
    }
    std::vector<CFRef<CFTypeRef>> decoded(found->argumentCount);
    for (std::size_t i = 0; i < found->argumentCount; ++i) {
        std::string why;
        if (!DecodeRemoteVPNValue(args->items[i], found->arguments[i], &decoded[i], &why)) {
            *error = std::string(found->name) + ": argument " + std::to_string(i + 1) + ": " + why;
            return false;
        }
    }
    *spec = found;
    *values = std::move(decoded);
    return true;
}

namespace {

template <typename Ref> Ref As(const std::vector<CFRef<CFTypeRef>>& args, std::size_t i)
{
    return static_cast<Ref>(args.at(i).get());
}

} // namespace

Value PerformRemoteVPNOperation(RemoteVPNServiceChannel& t, const RemoteVPNOperationSpec& spec,
                                const std::vector<CFRef<CFTypeRef>>& a)
{
    switch (spec.operation) {
    case RemoteVPNOperation::EnableVPNConfigurations:
        return Value::Bool(t.enableVPNConfigurations());
    case RemoteVPNOperation::GetVPNStatus:
        return Value::Int(t.getVPNStatusForAdaptor(As<CFStringRef>(a, 0)));
    case RemoteVPNOperation::GetLocalCertificate:
        return EncodeRemoteVPNValue(t.getLocalCertificateForAdaptor(As<CFStringRef>(a, 0)).get());
    case RemoteVPNOperation::GetECCertificate:
        return EncodeRemoteVPNValue(t.getECCertificateForAdaptor(As<CFStringRef>(a, 0)).get());
    case RemoteVPNOperation::GetVendorData:
        return EncodeRemoteVPNValue(t.getVendorDataForAdaptor(As<CFStringRef>(a, 0)).get());
    case RemoteVPNOperation::GetConfigurationData:
        return EncodeRemoteVPNValue(t.getConfigurationDataForAdaptor(As<CFStringRef>(a, 0)).get());
    case RemoteVPNOperation::CreateConfiguration:
        return Value::Bool(t.createConfigurationWithAdaptorName(
            As<CFStringRef>(a, 0), As<CFStringRef>(a, 1), As<CFStringRef>(a, 2), As<CFStringRef>(a, 3),
            As<CFStringRef>(a, 4), As<CFStringRef>(a, 5), As<CFDictionaryRef>(a, 6)));
    case RemoteVPNOperation::CreateConfigurations:
        return Value::Bool(t.createConfigurations(As<CFArrayRef>(a, 0)));
    case RemoteVPNOperation::RemoveConfiguration:
        return Value::Bool(t.removeConfigurationForAdaptor(As<CFStringRef>(a, 0)));
    case RemoteVPNOperation::RemoveAllConfigurations:
        return Value::Bool(t.removeAllConfigurations());
    case RemoteVPNOperation::SetVendorData:
        return Value::Bool(t.setVendorDataForAdaptor(As<CFDictionaryRef>(a, 0), As<CFStringRef>(a, 1)));
    case RemoteVPNOperation::SetConfigurationData:
        return Value::Bool(
            t.setConfigurationDataForAdaptor(As<CFDictionaryRef>(a, 0), As<CFStringRef>(a, 1)));
    case RemoteVPNOperation::SetXauthUsernameAndPassword:
        return Value::Bool(t.setXauthUsernameAndPasswordForAdaptor(
            As<CFStringRef>(a, 0), As<CFStringRef>(a, 1), As<CFStringRef>(a, 2)));
    case RemoteVPNOperation::SetXauthCertificate:
        return Value::Bool(t.setXauthCertificateForAdaptor(As<CFDataRef>(a, 0), As<CFStringRef>(a, 1)));
    case RemoteVPNOperation::StartConnection:
        return Value::Int(t.startConnectionForAdaptor(As<CFStringRef>(a, 0)));
    case RemoteVPNOperation::StopConnection:
        return Value::Bool(t.stopConnectionForAdaptor(As<CFStringRef>(a, 0)));
    }
    throw qs_platform::named::RequestRefused("unknown operation");
}

namespace {

// Verdicts on the executables of peers: each request of a client comes from
// the same unchanged file, which need not be hashed and verified every time.
VELMAR_COMMON::CSignatureVerdictCache& PeerVerdicts()
{
    static auto* cache = new VELMAR_COMMON::CSignatureVerdictCache(); // outlives every connection thread
    return *cache;
}

} // namespace

namespace {

bool RunsSignedBy(pid_t pid, const std::vector<std::string>& identities)
{
    if (pid <= 0)
        return false;
    // The image itself: its identity is what the verdict is kept for, and a
    // process that runs another file by the end of the check keeps none.
    const std::string image = "/proc/" + std::to_string(pid) + "/exe";
    for (const std::string& identity : identities)
        if (PeerVerdicts().Verdict(
                image, identity,
                [&] {
                    return VELMAR_COMMON::CheckCodeSignWithLeafValidity(image, identity, true, true) ==
                           qs_platform::kCodeSignOk;
                },
                std::chrono::steady_clock::now()))
            return true;
    return false;
}

} // namespace

bool RunsSignedApplication(pid_t pid)
{
    return RunsSignedBy(pid, {qs_platform::CodeSigningApplicationIdentity()});
}

bool RunsSignedPeer(pid_t pid)
{
    return RunsSignedBy(pid, qs_platform::CodeSigningPeerIdentities());
}

} // namespace Tavio
