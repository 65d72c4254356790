/*
 * Checks for null before each store, since CFQDictionarySetNumber asserts on a null dictionary or
 * key; numbers go through that helper, other objects straight into the dictionary.
 */
#include "common/CoreFoundationUtils/Message.h"

#include "common/CoreFoundationUtils/MoreCFQ.h"

C_Message::C_Message()
{
    if (CFQDictionaryCreateMutable(&m_messageDict) != kCFQNoErr) {
        m_messageDict = nullptr;
    }
}

C_Message::~C_Message()
{
    // CFQRelease ignores null, which is what a failed creation leaves here.
    CFQRelease(m_messageDict);
}

void C_Message::SetMessage(CFStringRef key, int64_t value)
{
    if (m_messageDict != nullptr && key != nullptr) {
        CFQDictionarySetNumber(m_messageDict, key, value);
    }
}

void C_Message::SetMessage(CFStringRef key, CFTypeRef value)
{
    if (m_messageDict != nullptr && key != nullptr && value != nullptr) {
        CFDictionarySetValue(m_messageDict, key, value);
    }
}
