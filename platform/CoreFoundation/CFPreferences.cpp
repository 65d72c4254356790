#include "platform/CoreFoundation/CFPreferences.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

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

constexpr unsigned long long kDefaultPropertyListCap = 1048576;

// A named domain of the current user, by its file.
struct Domain {
    CFMutableDictionaryRef values = nullptr; // owned
    bool dirty = false;
};

std::map<std::string, Domain>& Domains()
{
    static auto* domains = new std::map<std::string, Domain>();
    return *domains;
}

CFMutableDictionaryRef NewDictionary()
{
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}

void SetAside(const std::string& path, const std::string& why)
{
    const std::string aside = path + ".bad";
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        Diagnose("preferences " + path + " " + why + "; cannot be moved aside: " + std::strerror(errno));
        return;
    }
    Diagnose("preferences " + path + " " + why + "; moved to " + aside);
}

// The dictionary in the file; a new empty one when there is none or it is
// not usable (set aside).
CFMutableDictionaryRef ReadDomainFile(const std::string& path)
{
    const unsigned long long cap = qs_settings::GetNumber("PropertyListCap", kDefaultPropertyListCap);
    std::string text;
    switch (qs_posix::ReadFileBounded(path, cap, text, true)) {
    case qs_posix::ReadStatus::Ok:
        break;
    case qs_posix::ReadStatus::NotFound:
        return NewDictionary();
    case qs_posix::ReadStatus::TooLarge:
        SetAside(path, "is larger than " + std::to_string(cap) + " bytes");
        return NewDictionary();
    default:
        Diagnose("preferences " + path + " cannot be read: " + std::strerror(errno));
        return NewDictionary();
    }
    Owned<CFDataRef> data(MakeData(std::move(text)));
    Owned<CFPropertyListRef> plist(CFPropertyListCreateWithData(
        kCFAllocatorDefault, data.get(), kCFPropertyListMutableContainers, nullptr, nullptr));
    if (!plist) {
        SetAside(path, "is not a readable property list");
        return NewDictionary();
    }
    if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) {
        SetAside(path, "does not hold a dictionary");
        return NewDictionary();
    }
    return CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(plist.get()));
}

// The domain of the file, read on first use (the caller holds the lock).
Domain& DomainAt(const std::string& path)
{
    auto it = Domains().find(path);
    if (it == Domains().end()) {
        Domain domain;
        domain.values = ReadDomainFile(path);
        it = Domains().emplace(path, domain).first;
    }
    return it->second;
}

// Domains without a file (no HOME): in the process only, by name.
Domain& LooseDomain(const std::string& name)
{
    return DomainAt(std::string(1, '\0') + name);
}

bool IsCurrentApplication(CFStringRef applicationID)
{
    return CFEqual(applicationID, kCFPreferencesCurrentApplication);
}

Domain* NamedDomain(CFStringRef applicationID)
{
    const std::string name = StringUtf8(applicationID);
    const std::string path = QSCFPreferencesPath(name);
    if (!path.empty()) {
        return &DomainAt(path);
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        return nullptr;
    }
    return &LooseDomain(name);
}

// A deep copy of a value that a property list can hold; null otherwise.
CFPropertyListRef CopyValue(CFPropertyListRef value)
{
    Owned<CFDataRef> data(
        CFPropertyListCreateData(kCFAllocatorDefault, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data) {
        return nullptr;
    }
    return CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr,
                                        nullptr);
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
    if (!IsCurrentApplication(applicationID)) {
        std::lock_guard<std::mutex> lock(StoreMutex());
        Domain* domain = NamedDomain(applicationID);
        if (domain == nullptr) {
            return nullptr;
        }
        const void* value = CFDictionaryGetValue(domain->values, key);
        return value != nullptr ? CFRetain(static_cast<CFTypeRef>(value)) : nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(StoreMutex());
        auto it = Store().find(Key(StringChars(applicationID), StringChars(key)));
        if (it != Store().end()) {
            return CFRetain(it->second);
        }
    }
    if (CFEqual(key, CFSTR("AppleLanguages"))) {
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
    if (!IsCurrentApplication(applicationID)) {
        Owned<CFPropertyListRef> copy(value != nullptr ? CopyValue(value) : nullptr);
        if (value != nullptr && !copy) {
            Diagnose("preference " + StringUtf8(key) + " refused: not a property-list value");
            return;
        }
        std::lock_guard<std::mutex> lock(StoreMutex());
        Domain* domain = NamedDomain(applicationID);
        if (domain == nullptr) {
            return;
        }
        if (copy) {
            CFDictionarySetValue(domain->values, key, copy.get());
        } else {
            CFDictionaryRemoveValue(domain->values, key);
        }
        domain->dirty = true;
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

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID)
{
    if (applicationID == nullptr) {
        return false;
    }
    if (IsCurrentApplication(applicationID)) {
        return true;
    }
    const std::string path = QSCFPreferencesPath(StringUtf8(applicationID));
    if (path.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(StoreMutex());
    Domain& domain = DomainAt(path);
    if (!domain.dirty) {
        // Nothing to write: take up what other processes wrote.
        CFRelease(domain.values);
        domain.values = ReadDomainFile(path);
        return true;
    }
    Owned<CFDataRef> data(CFPropertyListCreateData(kCFAllocatorDefault, domain.values,
                                                   kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!data || !qs_posix::CreateFolders(folder, 0700)) {
        Diagnose("preferences " + path + " cannot be written: " + std::strerror(errno));
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                            static_cast<size_t>(CFDataGetLength(data.get())));
    if (!qs_posix::WriteFileAtomic(path, bytes, qs_posix::AtomicWriteOptions{0600, false, true})) {
        Diagnose("preferences " + path + " cannot be written: " + std::strerror(errno));
        return false;
    }
    domain.dirty = false;
    return true;
}

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef, CFStringRef)
{
    return CFPreferencesCopyAppValue(key, applicationID);
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef,
                           CFStringRef)
{
    CFPreferencesSetAppValue(key, value, applicationID);
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef, CFStringRef)
{
    return CFPreferencesAppSynchronize(applicationID);
}

std::string QSCFPreferencesPath(const std::string& domain)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || domain.empty() || domain == "." || domain == ".." ||
        domain.find('/') != std::string::npos || domain.find('\0') != std::string::npos) {
        return std::string();
    }
    std::string base(home);
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return qs_settings::RootedPath(base + "/Library/Preferences/" + domain + ".plist");
}
