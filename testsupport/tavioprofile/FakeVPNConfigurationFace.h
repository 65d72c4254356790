// A VPN configuration face over a table: configuration names and the login
// name and stored password each one holds. It records the names asked for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Tavio/common/services/VPNConfigurationFace.h"
#include "Tavio/common/utils/CFRef.h"

namespace qs_tavio {

class FakeVPNConfigurationFace : public Tavio::VPNConfigurationFace {
public:
    struct Entry {
        std::string userName;
        std::string password;      // as stored (enciphered)
        bool credentialsOk = true; // false: reading them fails
    };
    std::map<std::string, Entry> configurations;
    std::vector<std::string> asked;
    int released = 0;

    VPNConfigurationRef get_tavio_config_byname(CFStringRef name, bool enable) override
    {
        const std::string text = Tavio::Utf8Of(name);
        asked.push_back(text + (enable ? " enable" : ""));
        if (configurations.count(text) == 0)
            return nullptr;
        return new Config(this, text);
    }
    int get_user_usernam_password(VPNConfigurationRef config, CFStringRef* userName,
                                  CFStringRef* password) override
    {
        const auto* fake = static_cast<const Config*>(config);
        const Entry& entry = configurations.at(fake->name);
        if (!entry.credentialsOk)
            return 0;
        if (userName)
            *userName = CFStringCreateWithCString(nullptr, entry.userName.c_str(), kCFStringEncodingUTF8);
        if (password)
            *password = CFStringCreateWithCString(nullptr, entry.password.c_str(), kCFStringEncodingUTF8);
        return 1;
    }

private:
    struct Config : QSVPNConfiguration {
        Config(FakeVPNConfigurationFace* owner, std::string n) : owner(owner), name(std::move(n)) {}
        ~Config() override { ++owner->released; }
        FakeVPNConfigurationFace* owner;
        std::string name;
    };
};

} // namespace qs_tavio
