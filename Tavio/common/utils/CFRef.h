// A counted reference to a Core Foundation value: copies retain, the last one
// releases. Plus UTF-8 conversions for the client's texts.
#pragma once

#include <string>
#include <utility>

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

namespace Tavio {

template <typename Ref> class CFRef {
public:
    CFRef() = default;
    // Takes over a reference of the Create rule.
    static CFRef Adopt(Ref ref)
    {
        CFRef r;
        r.m_ref = ref;
        return r;
    }
    // Adds a reference of its own (the Get rule).
    static CFRef Retain(Ref ref)
    {
        if (ref)
            CFRetain(ref);
        return Adopt(ref);
    }
    CFRef(const CFRef& other) : m_ref(other.m_ref)
    {
        if (m_ref)
            CFRetain(m_ref);
    }
    CFRef(CFRef&& other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    CFRef& operator=(CFRef other) noexcept
    {
        std::swap(m_ref, other.m_ref);
        return *this;
    }
    ~CFRef()
    {
        if (m_ref)
            CFRelease(m_ref);
    }
    Ref get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    Ref m_ref = nullptr;
};

// The string's text; empty for null.
std::string Utf8Of(CFStringRef string);
// A new string of the UTF-8 text; null when it is not valid UTF-8.
CFRef<CFStringRef> StringOf(const std::string& utf8);

} // namespace Tavio
