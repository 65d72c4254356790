// The calls on system VPN configurations that code outside the VPN service
// needs, behind one interface so tests can put a fake in their place. By
// default they are the real calls of VPNConfigurationCalls.h.
#pragma once

#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

class VPNConfigurationFace {
public:
    virtual ~VPNConfigurationFace() = default;
    // As the free functions of the same names; a configuration returned is
    // retained for the caller, who releases it with CFRelease.
    virtual VPNConfigurationRef get_tavio_config_byname(CFStringRef name, bool enable) = 0;
    virtual int get_user_usernam_password(VPNConfigurationRef config, CFStringRef* userName,
                                          CFStringRef* password) = 0;
};

// The face in use: the real calls unless SetVPNConfigurationFace installed
// another (not owned; null restores the real calls).
VPNConfigurationFace& GetVPNConfigurationFace();
void SetVPNConfigurationFace(VPNConfigurationFace* face);

} // namespace Tavio
