#include "Base/App/ExternalCommandHandler.h"

#include <algorithm>
#include <exception>

#include "Tavio/common/services/TunnelPlugin.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "platform/CoreFoundation/CFArray.h"

namespace {

const char* const kPrepareUninstall = "PrepareUninstall";

std::string Describe(const std::vector<std::string>& arguments)
{
    std::string out = "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        out += (i ? ", " : "") + arguments[i];
    return out + ")";
}

std::string NameOf(VPNConfigurationRef config)
{
    const CFStringRef name = VPNConfigurationGetName(config);
    if (name == nullptr)
        return std::string();
    bool ok = true;
    return C_STLCFAdapter::CFStringTostring(name, ok);
}

void PrepareUninstall()
{
    const CFArrayRef all = VPNConfigurationCopyAll(CFSTR(kTavioVPNPluginType));
    enableVPNPlugin();
    KNLOG(5, "Stopping vpn connection");
    const CFIndex count = all != nullptr ? CFArrayGetCount(all) : 0;
    for (CFIndex i = 0; i < count; ++i) {
        const auto config = static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, i));
        if (get_vpn_connection_status(config) == kVPNStatusConnected && stop_vpn_connect(config) != 1)
            KNLOG(5, "Failed to stop vpn connection - %s", NameOf(config).c_str());
    }
    if (all != nullptr)
        CFRelease(all);
    if (count > 0) {
        KNLOG(5, "Removing all vpn configurations");
        delete_tavio_all_config();
    }
}

} // namespace

bool ExternalCommandHandler::handleCommands(const std::vector<std::string>& arguments)
{
    KNLOG(5, "Arguments - %s", Describe(arguments).c_str());
    if (arguments.empty()) {
        KNLOG(2, "Can't process external command. Empty argument list");
        return false;
    }
    if (std::find(arguments.begin(), arguments.end(), kPrepareUninstall) == arguments.end())
        return false;
    try {
        PrepareUninstall();
    } catch (const std::exception& e) {
        KNLOG(5, "Exception caught - %s", e.what());
    } catch (...) {
        KNLOG(5, "Exception caught - %s", "unknown exception");
    }
    return true;
}
