#include "common/TextStore/TextStore.h"

#include <cstdarg>
#include <exception>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextFormat.h"
#include "common/TextStore/TextIdTable.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/CFURL.h"

namespace VELMAR_COMMON {

namespace {

Logger s_log("SentrelPlugin.TextStore");

const std::wstring kEmpty;

struct Language {
    const char* code;
    const wchar_t* name;
};

// The language folders, in the order they are opened.
const Language kLanguages[] = {
    {"en", L"English"}, {"ja", L"Japanese"}, {"ko", L"Korean"}, {"fr", L"French"},
    {"de", L"German"},  {"es", L"Spanish"},  {"pl", L"Polish"},
};

// The language rule: the first of ja, ko, fr, de, es, pl that prefixes the
// lower-cased language, else en.
const char* LanguageCode(const std::string& language)
{
    const std::string lower = StringUtils::toLower(language);
    for (const char* code : {"ja", "ko", "fr", "de", "es", "pl"}) {
        if (StringUtils::beginsWith(lower, code)) {
            return code;
        }
    }
    return "en";
}

const std::wstring& Lookup(const std::map<TextId, std::wstring>& map, TextId id)
{
    auto it = map.find(id);
    return it == map.end() ? kEmpty : it->second;
}

} // namespace

CTextStore* CTextStore::m_pInstance = nullptr;
std::map<TextId, std::wstring> CTextStore::m_mTextIdStoreMap;
std::map<TextId, std::wstring> CTextStore::m_mDefaultTextMap;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheEn;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheJa;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheKo;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheFr;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheDe;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCacheEs;
std::map<TextId, std::wstring> CTextStore::m_mTextFromResourceCachePl;
std::map<std::string, CFBundleRef> CTextStore::m_mResourceFromText;
std::mutex CTextStore::m_MutexResourceText;
std::shared_mutex CTextStore::m_MutexInstance;
std::string CTextStore::m_sCurrentActiveLanguage = "en";

CTextStore::CTextStore(bool) : m_pEnglishBundle(nullptr)
{
    if (m_mTextIdStoreMap.empty() || m_mDefaultTextMap.empty()) {
        BuildTextMap();
    }
}

CTextStore::CTextStore(const std::wstring& bundlePath) : m_pEnglishBundle(nullptr)
{
    QS_LOG_INFO(s_log, L"CTextStore: Base bundle path - " << bundlePath);
    bool ok = false;
    CFStringRef path = C_STLCFAdapter::wstringToCFString(bundlePath, ok);
    CFURLRef baseUrl = nullptr;
    CFBundleRef base = nullptr;
    if (!ok || path == nullptr) {
        QS_LOG_ERROR(s_log, L"CTextStore: Failed to convert bundlePath to CFString - " << bundlePath);
    } else if ((baseUrl = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle,
                                                        false)) == nullptr) {
        QS_LOG_ERROR(s_log, L"CTextStore: Failed to create bundle URL");
    } else if ((base = CFBundleCreate(kCFAllocatorDefault, baseUrl)) == nullptr) {
        QS_LOG_ERROR(s_log, L"CTextStore: Failed to create resource bundle URL");
    } else {
        for (const Language& language : kLanguages) {
            CFStringRef code =
                CFStringCreateWithCString(kCFAllocatorDefault, language.code, kCFStringEncodingUTF8);
            CFURLRef url = CFBundleCopyResourceURL(base, code, CFSTR("lproj"), nullptr);
            CFBundleRef bundle = url == nullptr ? nullptr : CFBundleCreate(kCFAllocatorDefault, url);
            if (bundle != nullptr) {
                m_mResourceFromText[language.code] = bundle;
                if (std::string(language.code) == "en") {
                    m_pEnglishBundle = bundle;
                }
                QS_LOG_DEBUG(s_log, L"CTextStore: Created " << language.name << L" resource bundle");
            } else if (std::string(language.code) == "en") {
                QS_LOG_ERROR(s_log,
                             L"CTextStore: Failed to create " << language.name << L" resource bundle URL");
            } else {
                // A language the bundle does not carry: its texts come from English.
                QS_LOG_INFO(s_log, L"CTextStore: No " << language.name << L" resource bundle");
            }
            CFQRelease(url);
            CFQRelease(code);
        }
    }
    CFQRelease(base);
    CFQRelease(baseUrl);
    CFQRelease(path);
    if (m_mTextIdStoreMap.empty() || m_mDefaultTextMap.empty()) {
        BuildTextMap();
    }
}

CTextStore::~CTextStore()
{
    // The language bundles are the store's own; the tables and caches go
    // with it.
    for (auto& entry : m_mResourceFromText) {
        CFQRelease(entry.second);
    }
    m_mResourceFromText.clear();
    m_pEnglishBundle = nullptr;
    m_mTextIdStoreMap.clear();
    m_mDefaultTextMap.clear();
    std::lock_guard<std::mutex> lock(m_MutexResourceText);
    for (auto* cache : {&m_mTextFromResourceCacheEn, &m_mTextFromResourceCacheJa, &m_mTextFromResourceCacheKo,
                        &m_mTextFromResourceCacheFr, &m_mTextFromResourceCacheDe, &m_mTextFromResourceCacheEs,
                        &m_mTextFromResourceCachePl}) {
        cache->clear();
    }
}

CTextStore* CTextStore::CreateInstance(const std::wstring* bundlePath)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_MutexInstance);
        if (m_pInstance != nullptr) {
            return m_pInstance;
        }
    }
    std::unique_lock<std::shared_mutex> lock(m_MutexInstance);
    if (m_pInstance != nullptr) {
        return m_pInstance; // another thread was first
    }
    try {
        m_pInstance = bundlePath == nullptr ? new CTextStore(false) : new CTextStore(*bundlePath);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log,
                     L"GetInstance: Cannot create Text Store object. Error - " << Logging::Widen(e.what()));
    } catch (const char* message) {
        QS_LOG_ERROR(s_log, L"GetInstance: Cannot create Text Store object. Error - "
                                << Logging::Widen(message == nullptr ? "" : message));
    } catch (const std::string& message) {
        QS_LOG_ERROR(s_log,
                     L"GetInstance: Cannot create Text Store object. Error - " << Logging::Widen(message));
    }
    return m_pInstance;
}

CTextStore* CTextStore::GetInstance(bool)
{
    return CreateInstance(nullptr);
}

CTextStore* CTextStore::GetInstance(std::wstring bundlePath)
{
    return CreateInstance(&bundlePath);
}

CTextStore* CTextStore::GetInstance(const wchar_t* bundlePath)
{
    return GetInstance(std::wstring(bundlePath == nullptr ? L"" : bundlePath));
}

void CTextStore::FreeInstance()
{
    std::unique_lock<std::shared_mutex> lock(m_MutexInstance);
    delete m_pInstance;
    m_pInstance = nullptr;
}

void CTextStore::BuildTextMap()
{
    for (size_t i = 0; i < kTextIdTableSize; ++i) {
        if (kTextIdTable[i].key != nullptr) {
            m_mTextIdStoreMap[TextId(kTextIdTable[i].id)] = kTextIdTable[i].key;
        }
    }
    for (size_t i = 0; i < kTextIdTableSize; ++i) {
        m_mDefaultTextMap[TextId(kTextIdTable[i].id)] = kTextIdTable[i].text;
    }
}

const std::wstring& CTextStore::GetTextId(TextId id) const
{
    return Lookup(m_mTextIdStoreMap, id);
}

const std::wstring& CTextStore::GetDefaultText(TextId id) const
{
    return Lookup(m_mDefaultTextMap, id);
}

std::map<TextId, std::wstring>& CTextStore::CacheFor(const std::string& language)
{
    const std::string code = LanguageCode(language);
    if (code == "ja")
        return m_mTextFromResourceCacheJa;
    if (code == "ko")
        return m_mTextFromResourceCacheKo;
    if (code == "fr")
        return m_mTextFromResourceCacheFr;
    if (code == "de")
        return m_mTextFromResourceCacheDe;
    if (code == "es")
        return m_mTextFromResourceCacheEs;
    if (code == "pl")
        return m_mTextFromResourceCachePl;
    return m_mTextFromResourceCacheEn;
}

std::wstring CTextStore::GetTextFromCache(TextId id, const std::string& language)
{
    std::lock_guard<std::mutex> lock(m_MutexResourceText);
    return Lookup(CacheFor(language), id);
}

void CTextStore::AddTextToCache(TextId id, const std::wstring& text, const std::string& language)
{
    if (text.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_MutexResourceText);
    CacheFor(language)[id] = text;
}

CFBundleRef CTextStore::GetResourceBundleFromMap(const std::string& language)
{
    const char* code = LanguageCode(language);
    QS_LOG_DEBUG(s_log, L"GetResourceBundleFromMap: Language - " << Logging::Widen(language) << L", folder - "
                                                                 << Logging::Widen(code));
    auto it = m_mResourceFromText.find(code);
    return it == m_mResourceFromText.end() ? nullptr : it->second;
}

std::wstring CTextStore::GetTextFromResourceMac(TextId id, const std::string& language) const
{
    auto keyIt = m_mTextIdStoreMap.find(id);
    if (keyIt == m_mTextIdStoreMap.end()) {
        return std::wstring();
    }
    const std::wstring& key = keyIt->second;
    const std::wstring& defaultText = GetDefaultText(id);
    std::wstring text;
    bool ok = false;
    CFStringRef cfKey = C_STLCFAdapter::wstringToCFString(key, ok);
    if (!ok || cfKey == nullptr) {
        QS_LOG_ERROR(s_log, L"GetTextFromResourceMac: Failed to create key from text id - " << key);
    } else {
        CFStringRef found = nullptr;
        CFBundleRef bundle =
            m_pEnglishBundle == nullptr ? nullptr : GetResourceBundleFromMap(StringUtils::toLower(language));
        if (bundle != nullptr) {
            QS_LOG_DEBUG(s_log, L"GetTextFromResourceMac: Looking up " << key << L" in the language bundle");
            found = CFBundleCopyLocalizedString(bundle, cfKey, cfKey, CFSTR(""));
        } else {
            QS_LOG_DEBUG(s_log, L"GetTextFromResourceMac: Looking up " << key << L" in the main bundle");
            found = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), cfKey, cfKey, nullptr);
        }
        if (found != nullptr) {
            text = C_STLCFAdapter::CFStringTowstring(found, ok);
            QS_LOG_DEBUG(s_log, L"GetTextFromResourceMac: Text for " << key << L" - " << text);
        } else {
            QS_LOG_ERROR(s_log,
                         L"GetTextFromResourceMac: Failed to fetch text from resource for text id - " << key);
        }
        CFQRelease(found);
        CFQRelease(cfKey);
    }
    if (text.empty() || StringUtils::caseIgnoreCmpW(text, key)) {
        QS_LOG_DEBUG(s_log, L"GetTextFromResourceMac: No translation for " << key << L", default text - "
                                                                           << defaultText);
        text = defaultText;
    } else if (TextFormat::FormatConversions(text) != TextFormat::FormatConversions(defaultText)) {
        // A translation is used as a printf format: it must ask for exactly the
        // arguments that the callers of its default pass.
        QS_LOG_ERROR(s_log, L"GetTextFromResourceMac: Translation of "
                                << key
                                << L" does not have the conversions of its default text; using the default - "
                                << defaultText);
        text = defaultText;
    }
    return text;
}

std::wstring CTextStore::GetTextFromResource(TextId id)
{
    // One language for the whole lookup, so that a concurrent change of the
    // active language cannot file a text under another language.
    const std::string language = GetCurrentActiveLanguage();
    std::wstring text = GetTextFromCache(id, language);
    if (!text.empty()) {
        return text;
    }
    std::shared_lock<std::shared_mutex> lock(m_MutexInstance);
    while (m_pInstance == nullptr) {
        // Another thread may free the new store before the lock is back.
        lock.unlock();
        if (GetInstance(false) == nullptr) {
            return text; // the store cannot be created
        }
        lock.lock();
    }
    text = m_pInstance->GetTextFromResourceMac(id, language);
    if (text.empty()) {
        text = Lookup(m_mDefaultTextMap, id);
        QS_LOG_INFO(s_log,
                    L"GetTextFromResource: Text for id - " << int32_t(id) << L" not found in resource.");
        QS_LOG_INFO(s_log, L"GetTextFromResource: Returning default text - " << text);
    }
    AddTextToCache(id, text, language);
    return text;
}

std::wstring CTextStore::FormatTextFromResource(int32_t id, ...)
{
    const std::wstring format = GetTextFromResource(static_cast<TextId>(id));
    if (format.empty()) {
        return std::wstring();
    }
    bool truncated = false;
    va_list args;
    va_start(args, id);
    std::wstring text = TextFormat::FormatBounded(format, args, &truncated);
    va_end(args);
    QS_LOG_DEBUG(s_log, L"GetFormattedTextFromResource: Formatted text length - " << text.size());
    if (truncated) {
        QS_LOG_WARN(s_log, L"GetFormattedTextFromResource: Text of id " << int32_t(id) << L" truncated to "
                                                                        << text.size() << L" characters");
    }
    return text.empty() ? format : text;
}

std::string CTextStore::GetCurrentLanguage()
{
    std::string language;
    CFPropertyListRef value =
        CFPreferencesCopyAppValue(CFSTR("AppleLanguages"), kCFPreferencesCurrentApplication);
    if (value != nullptr && CFGetTypeID(value) == CFArrayGetTypeID()) {
        auto list = static_cast<CFArrayRef>(value);
        CFTypeRef first = CFArrayGetCount(list) > 0 ? CFArrayGetValueAtIndex(list, 0) : nullptr;
        if (first != nullptr && CFGetTypeID(first) == CFStringGetTypeID()) {
            bool ok = false;
            language = C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(first), ok);
            if (!ok) {
                language.clear();
            }
        }
    }
    CFQRelease(value);
    return language.empty() ? "en" : language;
}

void CTextStore::SetCurrentActiveLanguage(const std::string& language)
{
    if (language.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_MutexResourceText);
        if (StringUtils::caseIgnoreCmp(language, m_sCurrentActiveLanguage)) {
            return;
        }
        m_sCurrentActiveLanguage = StringUtils::toLower(language);
    }
    QS_LOG_DEBUG(s_log, L"SetCurrentActiveLanguage: Active language - "
                            << Logging::Widen(StringUtils::toLower(language)));
}

std::string CTextStore::GetCurrentActiveLanguage()
{
    std::lock_guard<std::mutex> lock(m_MutexResourceText);
    return m_sCurrentActiveLanguage;
}

} // namespace VELMAR_COMMON
