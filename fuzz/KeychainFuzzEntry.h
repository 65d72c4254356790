// Entry function of the keychain fuzz target: the first byte picks the
// reader, the rest is its input. 0: DER certificate bytes through the
// certificate-values reader; otherwise: the text of an access-list file
// through the access-list reader. The libFuzzer target and the corpus replay
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Keychain/Keychain.h"

namespace qs_fuzz {

namespace keychain_detail {
inline size_t Walk(CFTypeRef value, int depth)
{
    if (!value || depth > 8)
        return 0;
    size_t n = 1;
    if (CFGetTypeID(value) == CFArrayGetTypeID()) {
        const CFArrayRef a = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(a); ++i)
            n += Walk(CFArrayGetValueAtIndex(a, i), depth + 1);
    } else if (CFGetTypeID(value) == CFDictionaryGetTypeID()) {
        const CFDictionaryRef d = static_cast<CFDictionaryRef>(value);
        for (CFStringRef key : {kSecPropertyKeyType, kSecPropertyKeyLabel, kSecPropertyKeyValue})
            n += Walk(static_cast<CFTypeRef>(CFDictionaryGetValue(d, key)), depth + 1);
    } else if (CFGetTypeID(value) == CFStringGetTypeID()) {
        n += size_t(CFStringGetLength(static_cast<CFStringRef>(value)));
    }
    return n;
}
} // namespace keychain_detail

inline int FuzzKeychain(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    volatile size_t sink = 0;
    if (data[0] == 0) {
        CFDataRef der = CFDataCreate(nullptr, data + 1, CFIndex(size - 1));
        SecCertificateRef cert = SecCertificateCreateWithData(nullptr, der);
        CFRelease(der);
        if (!cert)
            return 0;
        CFErrorRef error = nullptr;
        CFDictionaryRef values = SecCertificateCopyValues(cert, nullptr, &error);
        if (values) {
            const size_t count = static_cast<size_t>(CFDictionaryGetCount(values));
            std::vector<const void*> keys(count);
            std::vector<const void*> items(count);
            CFDictionaryGetKeysAndValues(values, keys.data(), items.data());
            for (const void* item : items)
                sink = sink + keychain_detail::Walk(static_cast<CFTypeRef>(item), 0);
            CFRelease(values);
        }
        if (error)
            CFRelease(error);
        if (CFStringRef summary = SecCertificateCopySubjectSummary(cert)) {
            sink = sink + size_t(CFStringGetLength(summary));
            CFRelease(summary);
        }
        CFRelease(cert);
        return 0;
    }
    SecAccessRef access = nullptr;
    if (qs_platform::KeychainAccessCreateFromJSON(
            std::string(reinterpret_cast<const char*>(data + 1), size - 1), &access) != errSecSuccess)
        return 0;
    CFArrayRef lists = nullptr;
    if (SecAccessCopyACLList(access, &lists) == errSecSuccess && lists) {
        for (CFIndex i = 0; i < CFArrayGetCount(lists); ++i) {
            const SecACLRef acl = static_cast<SecACLRef>(CFArrayGetValueAtIndex(lists, i));
            CFArrayRef apps = nullptr;
            CFStringRef description = nullptr;
            SecKeychainPromptSelector prompt = 0;
            if (SecACLCopyContents(acl, &apps, &description, &prompt) == errSecSuccess) {
                for (CFIndex j = 0; apps && j < CFArrayGetCount(apps); ++j) {
                    CFDataRef path = nullptr;
                    if (SecTrustedApplicationCopyData(
                            static_cast<SecTrustedApplicationRef>(CFArrayGetValueAtIndex(apps, j)), &path) ==
                        errSecSuccess) {
                        sink = sink + size_t(CFDataGetLength(path));
                        CFRelease(path);
                    }
                }
                sink = sink + prompt + keychain_detail::Walk(description, 0);
                if (apps)
                    CFRelease(apps);
                if (description)
                    CFRelease(description);
            }
            if (CFArrayRef auths = SecACLCopyAuthorizations(acl)) {
                sink = sink + keychain_detail::Walk(auths, 0);
                CFRelease(auths);
            }
        }
        CFRelease(lists);
    }
    CFRelease(access);
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
