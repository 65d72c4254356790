// Error values and the exception type of the VPN client. An error is a
// domain, a code and a user-information dictionary; an exception a name, a
// reason and a user-information dictionary.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// Keys of the user information.
#define kTavioLocalizedDescriptionKey CFSTR("NSLocalizedDescription")
#define kTavioLocalizedRecoverySuggestionKey CFSTR("NSLocalizedRecoverySuggestion")
// Domain of platform status codes.
#define kTavioOSStatusErrorDomain "NSOSStatusErrorDomain"

struct TavioError {
    std::string domain;
    long code = 0;
    CFRef<CFDictionaryRef> userInfo; // null when there is none

    // The text of a user-information key; empty when it is missing.
    std::string Text(CFStringRef key) const;
};
using TavioErrorPtr = std::shared_ptr<const TavioError>;

TavioErrorPtr MakeTavioError(std::string domain, long code, CFDictionaryRef userInfo = nullptr);
// An error whose user information holds only the description (empty when it
// is not valid UTF-8).
TavioErrorPtr MakeTavioErrorWithDescription(std::string domain, long code, const std::string& description);

class TavioException : public std::runtime_error {
public:
    TavioException(std::string name, const std::string& reason, CFDictionaryRef userInfo = nullptr)
        : std::runtime_error(reason), m_name(std::move(name)),
          m_userInfo(CFRef<CFDictionaryRef>::Retain(userInfo))
    {
    }
    const std::string& name() const { return m_name; }
    std::string reason() const { return what(); }
    CFDictionaryRef userInfo() const { return m_userInfo.get(); }

private:
    std::string m_name;
    CFRef<CFDictionaryRef> m_userInfo;
};

} // namespace Tavio
