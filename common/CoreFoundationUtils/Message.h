// One user-interface message being assembled: a mutable dictionary with
// string keys, read directly by whoever posts it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

class C_Message {
public:
    // Creates the empty dictionary; when it cannot be made the record holds
    // none and every SetMessage does nothing.
    C_Message();
    ~C_Message();
    C_Message(const C_Message&) = delete;
    C_Message& operator=(const C_Message&) = delete;

    // Stores the number under key, replacing an earlier value; a number that
    // cannot be made is not stored.
    void SetMessage(CFStringRef key, int64_t value);
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    void SetMessage(CFStringRef key, T value)
    {
        SetMessage(key, static_cast<int64_t>(value));
    }
    // Stores the value (retained) under key, replacing an earlier value.
    void SetMessage(CFStringRef key, CFTypeRef value);

    CFMutableDictionaryRef m_messageDict = nullptr;
};
