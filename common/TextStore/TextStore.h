// The text catalogue: turns a text id into the text the user reads, in the
// active language. Every id has an English default (TextIdTable.h); ids with a
// resource key are translated from the strings tables of the agent
// application bundle's language folders (en, ja, ko, fr, de, es, pl .lproj)
// or, without those, of the running program's main bundle. A text is resolved
// once per language and then served from that language's cache.
//
// Thread safety: every static operation may be called from any thread, also
// while another thread creates or frees the store or changes the language.
// A pointer or reference obtained from the store stays valid only until
// FreeInstance.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/CoreFoundation/CFBundle.h"

namespace VELMAR_COMMON {

// Text ids of the catalogue (values 102 to 987, see TextIdTable.inc); the
// values carry no names of their own, each is known by its resource key.
enum TextId : int32_t {};

class CTextStore {
public:
    // The store; created without a bundle path when there is none (the
    // argument has no effect). Null when it cannot be created.
    static CTextStore* GetInstance(bool unused);
    // The store; created with the path of the agent application bundle when
    // there is none. An existing store is returned unchanged.
    static CTextStore* GetInstance(std::wstring bundlePath);
    // So that a literal path does not pick the bool overload.
    static CTextStore* GetInstance(const wchar_t* bundlePath);
    static void FreeInstance();

    // The text of the id in the active language; the English default when no
    // translation is found; "" for an id that is not in the table.
    static std::wstring GetTextFromResource(TextId id);
    // The text used as a wide printf format with the further arguments
    // (zero-terminated wide strings for "%ls"). At most 10239 characters: a
    // longer result is truncated. "" for an id that is not in the table.
    template <typename... Args> static std::wstring GetFormattedTextFromResource(TextId id, Args... args)
    {
        return FormatTextFromResource(static_cast<int32_t>(id), args...);
    }

    // Resource key and English default of the id; "" when it has none.
    const std::wstring& GetTextId(TextId id) const;
    const std::wstring& GetDefaultText(TextId id) const;

    // The user's first preferred language, "en" when there is none.
    static std::string GetCurrentLanguage();
    // Makes the language active (stored lower-cased); "" changes nothing.
    static void SetCurrentActiveLanguage(const std::string& language);
    static std::string GetCurrentActiveLanguage();

private:
    // The variadic form behind GetFormattedTextFromResource: va_start needs a
    // last named parameter that is not promoted, so the id comes as int32_t.
    static std::wstring FormatTextFromResource(int32_t id, ...);

    explicit CTextStore(bool unused);
    explicit CTextStore(const std::wstring& bundlePath);
    virtual ~CTextStore();
    CTextStore(const CTextStore&) = delete;
    CTextStore& operator=(const CTextStore&) = delete;

    static CTextStore* CreateInstance(const std::wstring* bundlePath);
    static void BuildTextMap();
    static std::map<TextId, std::wstring>& CacheFor(const std::string& language);
    static std::wstring GetTextFromCache(TextId id, const std::string& language);
    static void AddTextToCache(TextId id, const std::wstring& text, const std::string& language);
    static CFBundleRef GetResourceBundleFromMap(const std::string& language);
    std::wstring GetTextFromResourceMac(TextId id, const std::string& language) const;

    CFBundleRef m_pEnglishBundle;

    static CTextStore* m_pInstance;
    static std::map<TextId, std::wstring> m_mTextIdStoreMap;
    static std::map<TextId, std::wstring> m_mDefaultTextMap;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheEn;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheJa;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheKo;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheFr;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheDe;
    static std::map<TextId, std::wstring> m_mTextFromResourceCacheEs;
    static std::map<TextId, std::wstring> m_mTextFromResourceCachePl;
    static std::map<std::string, CFBundleRef> m_mResourceFromText;
    // Guards the seven caches and the active language.
    static std::mutex m_MutexResourceText;
    // Shared by lookups, exclusive while the store is created or destroyed:
    // guards m_pInstance, the two tables and the bundle map.
    static std::shared_mutex m_MutexInstance;
    static std::string m_sCurrentActiveLanguage;
};

} // namespace VELMAR_COMMON
