// A bus message: a type string and a dictionary of items, plain or
// enciphered. The type is mirrored in the item "MessageType". Copies of a
// message share its item dictionary, so an item set through one is seen
// through the other.
#pragma once

#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

#define kTavioMessageTypeKey CFSTR("MessageType")

// Every object the bus carries or addresses.
class TavioObject {
public:
    virtual ~TavioObject() = default;
};

class Message {
public:
    Message();
    static Message messageWithType(CFStringRef type);
    static Message messageWithType(const char* type);

    void setMessageType(CFStringRef type);
    CFStringRef messageType() const { return m_type.get(); }

    // False, with two log lines, for a null object or key or a key that is not
    // a copyable value; the message keeps its earlier items.
    bool setItem(CFTypeRef object, CFTypeRef key);
    CFTypeRef item(CFTypeRef key) const;
    // Only strings, stored enciphered; false when enciphering gives nothing.
    bool setSecureItem(CFTypeRef value, CFTypeRef key);
    // The deciphered item; null when missing or empty.
    CFRef<CFStringRef> secureItem(CFTypeRef key) const;

    bool isSameMessage(CFStringRef type) const;
    bool isSameMessage(const char* type) const;
    CFDictionaryRef items() const { return m_items.get(); }
    std::string description() const;

private:
    CFRef<CFStringRef> m_type;
    CFRef<CFMutableDictionaryRef> m_items;
};

// Receivers of component and broadcast messages.
class KNMessageHandler : public virtual TavioObject {
public:
    // sender: the receiver object given by a component sender, or the sender
    // of a broadcast. The result may be null.
    virtual CFRef<CFTypeRef> MessageHandler(const void* sender, Message& message, bool broadcast) = 0;
};

} // namespace Tavio
