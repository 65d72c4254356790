// Access to the insides of the stand-in's objects, for the stand-in's own
// files only.
#pragma once

#include <string>

#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFString.h"

namespace qs_platform {
namespace cf {

// New string (one reference) of scalar values that the caller has checked.
CFStringRef MakeString(std::u32string text);
CFStringRef MakeStringFromUtf8(const std::string& utf8); // null when invalid
const std::u32string& StringChars(CFStringRef string);
std::string StringUtf8(CFStringRef string);

CFDataRef MakeData(std::string bytes);

// Releases its object at the end of the scope.
template <typename Ref> class Owned {
public:
    explicit Owned(Ref ref = nullptr) : m_ref(ref) {}
    ~Owned() { CFRelease(m_ref); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Ref get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    Ref m_ref;
};

} // namespace cf
} // namespace qs_platform

#include <vector>

namespace qs_platform {
namespace cf {

// The entries of the "AppleLanguages" preference, in order of preference.
std::vector<std::string> PreferredLanguages();

// Hands a message about bad input (an unreadable strings file) to the
// diagnostic handler.
void Diagnose(const std::string& message);

} // namespace cf
} // namespace qs_platform
