#include "Tavio/taviovpn-bundle/ScreenSupport.h"

#include <openssl/crypto.h>

#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"

namespace Tavio {

void WipeSecret(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

void WipeField(NSTextField* field)
{
    if (field)
        field->wipeStringValue();
}

CFRef<CFDictionaryRef> AuthProfileResult(const AuthProfilePtr& profile)
{
    return profile ? profile->toDictionary() : CFRef<CFDictionaryRef>();
}

AuthProfilePtr AuthProfileOfResult(CFTypeRef result)
{
    if (!result || CFGetTypeID(result) != CFDictionaryGetTypeID())
        return nullptr;
    // An empty name is kept: list screens tell profiles apart by position.
    auto profile = std::make_shared<AuthProfile>();
    profile->initializeWithAttributes(static_cast<CFDictionaryRef>(result));
    return profile;
}

ApplicationManager* ScreenManager(const char* asker)
{
    ApplicationManager* manager = ApplicationManager::sharedManager();
    if (!manager)
        TAVIO_LOG(kTavioLogError, "No application manager for %s", asker);
    return manager;
}

void AddStateLine(std::vector<std::string>& lines, int depth, const std::string& text)
{
    lines.push_back(QSDescribeIndent(depth) + text);
}

} // namespace Tavio
