// The client's factory: only the screens of its list are made through
// viewcontrollerOfType, each request a new instance (no caching). Other
// screens (the preferences) come from createNewViewcontrollerOfType.
#pragma once

#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/MacUIFactory.h"

namespace Tavio {

class SentrelTavioUIFactory : public MacUIFactory {
public:
    // The client's screens: the two authentication lists, login, XAuth and
    // the logon banner.
    static std::vector<std::string> supportedViewControllerClasses();
    // The process's factory, made on first use.
    static SentrelTavioUIFactory& shared();

    explicit SentrelTavioUIFactory(std::vector<std::string> supported = supportedViewControllerClasses());

    // Null for a class outside the list.
    UIControllerPtr viewcontrollerOfType(const std::string& className) override;
    bool enableViewControllerCaching() const override { return false; }
    const std::vector<std::string>& supported() const { return m_supported; }

private:
    const std::vector<std::string> m_supported;
};

} // namespace Tavio
