#include "VPNkeeperd/RemoteVPNServiceProvider.h"

#include <exception>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"

namespace vpnkeeperd {

using qs_platform::named::Peer;
using qs_platform::named::RequestRefused;
using qs_platform::named::Value;
using Tavio::CFRef;
using Tavio::RemoteVPNOperation;

namespace {

CFRef<VPNConfigurationRef> Lookup(CFStringRef name, bool enable)
{
    if (!name)
        return CFRef<VPNConfigurationRef>();
    return CFRef<VPNConfigurationRef>::Adopt(get_tavio_config_byname(name, enable));
}

// The lookup of operations that report a missing configuration.
CFRef<VPNConfigurationRef> LookupOrLog(CFStringRef name, bool enable)
{
    CFRef<VPNConfigurationRef> config = Lookup(name, enable);
    if (!config)
        TAVIO_LOG(2, "Failed to get tavio config with name - %s", Tavio::Utf8Of(name).c_str());
    return config;
}

void LogName(CFStringRef name)
{
    TAVIO_LOG(5, "%s", Tavio::Utf8Of(name).c_str());
}

// body() with every exception logged and turned into failure.
template <typename R, typename Body> R Guarded(R failure, Body body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        TAVIO_LOG(2, "Exception caught - %s", e.what());
    } catch (...) {
        TAVIO_LOG(2, "Exception caught - %s", "unknown exception");
    }
    return failure;
}

} // namespace

int NarrowStartResult(int code)
{
    if (code == 0)
        return 0;
    const int low = code & 0xFF;
    return low != 0 ? low : 1;
}

RemoteVPNServiceProvider::RemoteVPNServiceProvider()
    : RemoteVPNServiceProvider([](const Peer& peer, std::string* why) {
          return qs_platform::named::TrustedPeer(
              peer, [&](const std::string&) { return Tavio::RunsSignedPeer(peer.pid); }, why);
      })
{
}

Value RemoteVPNServiceProvider::Handle(const Peer& peer, const std::string& operation, const Value& arguments)
{
    std::string why;
    if (!m_trust(peer, &why)) {
        TAVIO_LOG(2, "RemoteVPNService: request from pid %d, uid %u (%s) refused - %s",
                  static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid), peer.executable.c_str(),
                  why.c_str());
        throw RequestRefused("refused");
    }
    const Tavio::RemoteVPNOperationSpec* spec = nullptr;
    std::vector<CFRef<CFTypeRef>> args;
    std::string error;
    if (!Tavio::DecodeRemoteVPNRequest(operation, arguments, &spec, &args, &error)) {
        // The arguments may hold passwords: only their size is logged.
        TAVIO_LOG(2, "RemoteVPNService: request of pid %d refused - %s (arguments of %zu bytes)",
                  static_cast<int>(peer.pid), error.c_str(), qs_platform::named::Encode(arguments).size());
        throw RequestRefused(error);
    }
    std::lock_guard<std::mutex> serial(m_serial);
    return Tavio::PerformRemoteVPNOperation(*this, *spec, args);
}

bool RemoteVPNServiceProvider::enableVPNConfigurations()
{
    return Guarded(false, [] { return enableVPNPlugin(); });
}

int RemoteVPNServiceProvider::getVPNStatusForAdaptor(CFStringRef name)
{
    return Guarded(-1, [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = Lookup(name, false);
        return config ? get_vpn_connection_status(config.get()) : -1;
    });
}

CFRef<CFDataRef> RemoteVPNServiceProvider::getLocalCertificateForAdaptor(CFStringRef name)
{
    return Guarded(CFRef<CFDataRef>(), [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, false);
        return CFRef<CFDataRef>::Adopt(config ? GetVPNConfigurationLocalCertificate(config.get()) : nullptr);
    });
}

CFRef<CFDataRef> RemoteVPNServiceProvider::getECCertificateForAdaptor(CFStringRef name)
{
    return Guarded(CFRef<CFDataRef>(), [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, false);
        return CFRef<CFDataRef>::Adopt(config ? GetVPNConfigurationECCertificate(config.get()) : nullptr);
    });
}

CFRef<CFDictionaryRef> RemoteVPNServiceProvider::getVendorDataForAdaptor(CFStringRef name)
{
    return Guarded(CFRef<CFDictionaryRef>(), [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, false);
        return CFRef<CFDictionaryRef>::Adopt(config ? get_vpn_vendor_directory(config.get()) : nullptr);
    });
}

CFRef<CFDictionaryRef> RemoteVPNServiceProvider::getConfigurationDataForAdaptor(CFStringRef name)
{
    return Guarded(CFRef<CFDictionaryRef>(), [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, false);
        return CFRef<CFDictionaryRef>::Adopt(config ? get_vpn_configuration_dictionary(config.get())
                                                    : nullptr);
    });
}

bool RemoteVPNServiceProvider::createConfigurationWithAdaptorName(CFStringRef name, CFStringRef accountName,
                                                                  CFStringRef password, CFStringRef server,
                                                                  CFStringRef authMethod,
                                                                  CFStringRef dnsSuffix,
                                                                  CFDictionaryRef vendorData)
{
    return Guarded(false, [&] {
        LogName(name);
        return create_tavio_configuration(name, server, authMethod, accountName, password, vendorData,
                                          dnsSuffix);
    });
}

bool RemoteVPNServiceProvider::createConfigurations(CFArrayRef /*configurations*/)
{
    return false;
}

bool RemoteVPNServiceProvider::removeConfigurationForAdaptor(CFStringRef name)
{
    return Guarded(false, [&] {
        LogName(name);
        return name && delete_tavio_configuration(name) == 1;
    });
}

bool RemoteVPNServiceProvider::removeAllConfigurations()
{
    return Guarded(false, [] {
        TAVIO_LOG(5, "%s", "");
        return delete_tavio_all_config() == 1;
    });
}

bool RemoteVPNServiceProvider::setVendorDataForAdaptor(CFDictionaryRef vendorData, CFStringRef name)
{
    return Guarded(false, [&] {
        CFRef<VPNConfigurationRef> config = Lookup(name, false);
        return config && set_vpn_vendor_data(config.get(), vendorData);
    });
}

bool RemoteVPNServiceProvider::setConfigurationDataForAdaptor(CFDictionaryRef configuration, CFStringRef name)
{
    return Guarded(false, [&] {
        CFRef<VPNConfigurationRef> config = Lookup(name, false);
        return config && set_vpn_configuration_data(config.get(), configuration);
    });
}

bool RemoteVPNServiceProvider::setXauthUsernameAndPasswordForAdaptor(CFStringRef, CFStringRef, CFStringRef)
{
    return false;
}

bool RemoteVPNServiceProvider::setXauthCertificateForAdaptor(CFDataRef, CFStringRef)
{
    return false;
}

int RemoteVPNServiceProvider::startConnectionForAdaptor(CFStringRef name)
{
    return Guarded(NarrowStartResult(-1), [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, true);
        return NarrowStartResult(config ? start_vpn_connect(config.get()) : -1);
    });
}

bool RemoteVPNServiceProvider::stopConnectionForAdaptor(CFStringRef name)
{
    return Guarded(false, [&] {
        LogName(name);
        CFRef<VPNConfigurationRef> config = LookupOrLog(name, true);
        return config && stop_vpn_connect(config.get()) == 1;
    });
}

} // namespace vpnkeeperd
