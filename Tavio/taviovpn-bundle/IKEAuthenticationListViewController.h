// The authentication-profile list of the stored profile: after it has
// dismissed itself, the choice becomes the profile's default authentication
// profile, 0.6 seconds later on the main queue.
#pragma once

#include <string>

#include "Tavio/taviovpn-bundle/WebAuthenticationListViewController.h"

namespace Tavio {

class IKEAuthenticationListViewController : public WebAuthenticationListViewController {
public:
    static constexpr const char* kNibName = "IKEAuthenticationListViewController";

    IKEAuthenticationListViewController();
    std::string className() const override { return "IKEAuthenticationListViewController"; }
    static void registerNib();

    void dismissViewWithResult(CFTypeRef result) override;
};

} // namespace Tavio
