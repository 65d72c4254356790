#include "Base/Commom/KnPreferences.h"

#include <string>

#include "Base/Commom/KNOCMessage.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPreferences.h"

const char* const kKNPreferencesDomain = "com.korvelnetworks.quillgatesentrel";

namespace {

CFStringRef Domain()
{
    return QSCFStringMakeConstant(kKNPreferencesDomain);
}

void SetNumber(CFStringRef key, int32_t value)
{
    const KNItem number = KNItem::Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
    KnSetValueInPreference(key, number.object());
}

bool GetNumber(CFStringRef key, int32_t* out)
{
    if (out == nullptr) {
        return false;
    }
    const KNItem value = KNItem::Adopt(KnCopyValueFromPreference(key));
    if (!value || CFGetTypeID(value.object()) != CFNumberGetTypeID()) {
        return false;
    }
    return CFNumberGetValue(static_cast<CFNumberRef>(value.object()), kCFNumberSInt32Type, out);
}

void SetText(CFStringRef key, CFStringRef text)
{
    if (text != nullptr) {
        KnSetValueInPreference(key, text);
    }
}

// The text under key; empty when absent, empty or not a text.
std::string Text(CFStringRef key)
{
    return KNItem::Adopt(KnCopyValueFromPreference(key)).text().value_or(std::string());
}

} // namespace

bool KnSetValueInPreference(CFStringRef key, CFPropertyListRef value)
{
    if (key == nullptr) {
        return false;
    }
    CFPreferencesSetValue(key, value, Domain(), kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    return CFPreferencesSynchronize(Domain(), kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

CFPropertyListRef KnCopyValueFromPreference(CFStringRef key)
{
    if (key == nullptr) {
        return nullptr;
    }
    return CFPreferencesCopyValue(key, Domain(), kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

void KnSetSaveCredOption(int32_t option)
{
    SetNumber(CFSTR("SaveCredOptionKey"), option);
}

bool KnGetSaveCredOption(int32_t* option)
{
    return GetNumber(CFSTR("SaveCredOptionKey"), option);
}

void KNSetEmailId(CFStringRef address)
{
    SetText(CFSTR("SupportMailId"), address);
}

void KNSetSentrelEmailId(CFStringRef address)
{
    SetText(CFSTR("SentrelSupportMailId"), address);
}

CFStringRef KNCopyeMailId()
{
    const std::string support = Text(CFSTR("SupportMailId"));
    const std::string agent = Text(CFSTR("SentrelSupportMailId"));
    if (support.empty() && agent.empty()) {
        return nullptr;
    }
    const std::string answer = support.empty() ? agent : agent.empty() ? support : agent + "," + support;
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(answer.data()),
                                   static_cast<CFIndex>(answer.size()), kCFStringEncodingUTF8, false);
}

void KNSetApplicationMode(int32_t mode)
{
    SetNumber(CFSTR("ApplicationMode"), mode);
}

bool KNGetApplicationMode(int32_t* mode)
{
    return GetNumber(CFSTR("ApplicationMode"), mode);
}
