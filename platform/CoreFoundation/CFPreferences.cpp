#include "platform/CoreFoundation/CFPreferences.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFInternal.h"

using namespace qs_platform::cf;

namespace {

constexpr size_t kMaxLanguages = 32;
constexpr size_t kMaxTagLength = 64;

using Key = std::pair<std::u32string, std::u32string>;

// Both live as long as the process, so that values stay reachable at exit.
std::mutex& StoreMutex()
{
    static auto* m = new std::mutex();
    return *m;
}

std::map<Key, CFTypeRef>& Store()
{
    static auto* store = new std::map<Key, CFTypeRef>(); // one reference per value
    return *store;
}

// "fr_CA.UTF-8@euro" -> "fr-CA"; "" for C, POSIX and anything that is not a
// plain tag.
std::string TagFromLocaleName(std::string name)
{
    const size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos) {
        name.resize(cut);
    }
    if (name.empty() || name == "C" || name == "POSIX" || name.size() > kMaxTagLength) {
        return std::string();
    }
    for (char& c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) {
            return std::string();
        }
        if (c == '_') {
            c = '-';
        }
    }
    return name;
}

std::vector<std::string> LanguagesFromEnvironment()
{
    std::vector<std::string> tags;
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr) {
        std::string list(language);
        size_t start = 0;
        while (start <= list.size() && tags.size() < kMaxLanguages) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            std::string tag = TagFromLocaleName(list.substr(start, end - start));
            if (!tag.empty()) {
                tags.push_back(std::move(tag));
            }
            start = end + 1;
        }
    }
    if (tags.empty()) {
        const char* lang = std::getenv("LANG");
        if (lang != nullptr) {
            std::string tag = TagFromLocaleName(lang);
            if (!tag.empty()) {
                tags.push_back(std::move(tag));
            }
        }
    }
    return tags;
}

CFArrayRef MakeStringArray(const std::vector<std::string>& items)
{
    std::vector<CFTypeRef> values;
    for (const std::string& item : items) {
        CFStringRef s = MakeStringFromUtf8(item);
        if (s != nullptr) {
            values.push_back(s);
        }
    }
    CFArrayRef array =
        CFArrayCreate(kCFAllocatorDefault, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    for (CFTypeRef v : values) {
        CFRelease(v);
    }
    return array;
}

} // namespace

namespace qs_platform {
namespace cf {

std::vector<std::string> PreferredLanguages()
{
    std::vector<std::string> tags;
    Owned<CFPropertyListRef> value(
        CFPreferencesCopyAppValue(CFSTR("AppleLanguages"), kCFPreferencesCurrentApplication));
    if (value && CFGetTypeID(value.get()) == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value.get());
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            CFTypeRef item = CFArrayGetValueAtIndex(array, i);
            if (CFGetTypeID(item) == CFStringGetTypeID()) {
                tags.push_back(StringUtf8(static_cast<CFStringRef>(item)));
            }
        }
    }
    return tags;
}

} // namespace cf
} // namespace qs_platform

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    if (key == nullptr || applicationID == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(StoreMutex());
        auto it = Store().find(Key(StringChars(applicationID), StringChars(key)));
        if (it != Store().end()) {
            return CFRetain(it->second);
        }
    }
    if (CFEqual(key, CFSTR("AppleLanguages")) && CFEqual(applicationID, kCFPreferencesCurrentApplication)) {
        const std::vector<std::string> tags = LanguagesFromEnvironment();
        return tags.empty() ? nullptr : MakeStringArray(tags);
    }
    return nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    if (key == nullptr || applicationID == nullptr) {
        return;
    }
    CFTypeRef old = nullptr;
    {
        std::lock_guard<std::mutex> lock(StoreMutex());
        const Key k(StringChars(applicationID), StringChars(key));
        auto it = Store().find(k);
        if (it != Store().end()) {
            old = it->second;
            Store().erase(it);
        }
        if (value != nullptr) {
            Store().emplace(k, CFRetain(value));
        }
    }
    CFRelease(old);
}
