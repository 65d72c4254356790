// COesisJsonInstallationDirectories: the reply to an installation-directories
// request, its "main" directory and "directories" list lower-cased (ASCII
// letters only; every other byte stays as it is).
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonInstallationDirectories : public COesisJsonResult {
public:
    OesisAppInstallationDirectories GetInstallationDirectories() const { return m_directories; }
    void SetInstallationDirectories(const OesisAppInstallationDirectories& directories)
    {
        m_directories = directories;
    }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    OesisAppInstallationDirectories m_directories;
};

} // namespace JSON_WRAPPER
