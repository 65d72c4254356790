#include "Tavio/common/services/VPNConfigurationFace.h"

#include <atomic>

#include "Tavio/common/services/VPNConfigurationCalls.h"

namespace Tavio {

namespace {

class RealVPNConfigurationFace : public VPNConfigurationFace {
public:
    VPNConfigurationRef get_tavio_config_byname(CFStringRef name, bool enable) override
    {
        return ::get_tavio_config_byname(name, enable);
    }
    int get_user_usernam_password(VPNConfigurationRef config, CFStringRef* userName,
                                  CFStringRef* password) override
    {
        return ::get_user_usernam_password(config, userName, password);
    }
};

RealVPNConfigurationFace s_real;
std::atomic<VPNConfigurationFace*> s_face{nullptr};

} // namespace

VPNConfigurationFace& GetVPNConfigurationFace()
{
    VPNConfigurationFace* face = s_face.load();
    return face != nullptr ? *face : s_real;
}

void SetVPNConfigurationFace(VPNConfigurationFace* face)
{
    s_face.store(face);
}

} // namespace Tavio
