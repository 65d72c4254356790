/*
 * Wraps Core Foundation calls in helpers that report through int32_t codes or bool, and builds on
 * them path lookup and editing in nested dictionaries, property list walking, reading and writing,
 * and string conversion. Creating helpers expect an out pointer that holds null, and the caller
 * owns the object they store there. Values found by a lookup stay owned by their container. The
 * array forms of the path functions unpack their keys into a plain C list and call the list forms.
 * The only state shared between calls is the creation hook, the logger and one lazily built
 * locale.
 */
#include "common/CoreFoundationUtils/MoreCFQ.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include <boost/locale/conversion.hpp>
#include <boost/locale/generator.hpp>

#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/Logging/Log.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logger;

namespace {

Logger s_log("Common.MoreCFQ");

// Process-wide and atomic, so it can be swapped while other threads create objects; null means
// that no creation is held back.
std::atomic<CFQCreateHook> g_createHook{nullptr};

// False when the test seam makes this creation fail.
bool MayCreate(const char* function)
{
    const CFQCreateHook hook = g_createHook.load();
    return hook == nullptr || hook(function);
}

// Error codes of a file read, as the platform's URL loading gives them.
constexpr int32_t kURLUnknownErr = -10;
constexpr int32_t kURLResourceNotFoundErr = -12;
constexpr int32_t kURLResourceAccessViolationErr = -13;

// The copied description is owned here and released once converted. The conversion's ok flag is
// not looked at, because the text only goes into a log line.
std::wstring Describe(CFErrorRef error)
{
    CFStringRef description = CFErrorCopyDescription(error);
    bool ok = false;
    const std::string text = C_STLCFAdapter::CFStringTostring(description, ok);
    CFQRelease(description);
    return VELMAR_COMMON::Logging::Widen(text);
}

const std::locale& NormalisingLocale()
{
    // Built on the first call and kept, so later normalisations do not generate a locale again. If
    // the generator throws, the static stays unset and the next call tries once more;
    // CFQStringNormalize makes this call inside its try block for that reason.
    static const std::locale locale = [] {
        boost::locale::generator generator;
        return generator("en_US.UTF-8");
    }();
    return locale;
}

} // namespace

CFTypeRef CFQRetain(CFTypeRef object)
{
    return object != nullptr ? CFRetain(object) : nullptr;
}

// Accepts null so that clean-up paths can release whatever they hold without tracking which
// creations succeeded.
void CFQRelease(CFTypeRef object)
{
    if (object != nullptr) {
        CFRelease(object);
    }
}

int32_t CFQErrorBoolean(Boolean ok)
{
    return ok ? kCFQNoErr : kCFQCoreFoundationUnknownErr;
}

// Turns a creation's result into a status: the create helpers leave their out pointer null both
// when the hook refuses and when Core Foundation fails, and both cases end here as
// kCFQCoreFoundationUnknownErr.
int32_t CFQError(const void* object)
{
    return object != nullptr ? kCFQNoErr : kCFQCoreFoundationUnknownErr;
}

// A size of 0 still asks for one byte, because malloc(0) may return null and that would be taken
// for exhausted memory. The block is released with CFQDeallocate.
int32_t CFQAllocate(size_t size, void** block)
{
    assert(block != nullptr && *block == nullptr);
    *block = std::malloc(size == 0 ? 1 : size);
    return *block != nullptr ? kCFQNoErr : kCFQMemFullErr;
}

void CFQDeallocate(void* block)
{
    std::free(block);
}

// The type callbacks make the dictionary retain its keys and values and compare keys by equality,
// so callers may release their own references after storing. The capacity of 0 sets no limit on
// growth.
int32_t CFQDictionaryCreateMutable(CFMutableDictionaryRef* result)
{
    assert(result != nullptr && *result == nullptr);
    if (MayCreate(__func__)) {
        *result = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
    }
    return CFQError(*result);
}

int32_t CFQArrayCreateMutable(CFMutableArrayRef* result)
{
    assert(result != nullptr && *result == nullptr);
    if (MayCreate(__func__)) {
        *result = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    }
    return CFQError(*result);
}

namespace {

// Shared by the two public functions below. The name of the caller comes in as a parameter because
// __func__ here would give the hook ArrayOfDictionary instead of the public function being tested.
int32_t ArrayOfDictionary(CFDictionaryRef dict, bool keys, CFArrayRef* result, const char* function)
{
    assert(dict != nullptr && result != nullptr && *result == nullptr);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> items(static_cast<size_t>(count));
    // Only the requested side is fetched; a null buffer tells Core Foundation to skip the other.
    // The pointers are borrowed from dict until CFArrayCreate retains them.
    CFDictionaryGetKeysAndValues(dict, keys ? items.data() : nullptr, keys ? nullptr : items.data());
    if (MayCreate(function)) {
        *result = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const CFTypeRef*>(items.data()), count,
                                &kCFTypeArrayCallBacks);
    }
    return CFQError(*result);
}

} // namespace

int32_t CFQArrayCreateWithDictionaryKeys(CFDictionaryRef dict, CFArrayRef* result)
{
    return ArrayOfDictionary(dict, true, result, __func__);
}

int32_t CFQArrayCreateWithDictionaryValues(CFDictionaryRef dict, CFArrayRef* result)
{
    return ArrayOfDictionary(dict, false, result, __func__);
}

// Pairs the arrays by index: keys [a, b] with values [1, 2] give {a: 1, b: 2}. Arrays of different
// lengths are refused with kCFQParamErr before anything is created, and two empty arrays give an
// empty dictionary.
int32_t CFQDictionaryCreateWithArrayOfKeysAndValues(CFArrayRef keys, CFArrayRef values,
                                                    CFDictionaryRef* result)
{
    assert(keys != nullptr && values != nullptr && result != nullptr && *result == nullptr);
    const CFIndex count = CFArrayGetCount(keys);
    if (count != CFArrayGetCount(values)) {
        return kCFQParamErr;
    }
    std::vector<const void*> k, v;
    for (CFIndex i = 0; i < count; ++i) {
        k.push_back(CFArrayGetValueAtIndex(keys, i));
        v.push_back(CFArrayGetValueAtIndex(values, i));
    }
    if (MayCreate(__func__)) {
        *result = CFDictionaryCreate(kCFAllocatorDefault, k.data(), v.data(), count,
                                     &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    }
    return CFQError(*result);
}

int32_t CFQDictionarySetNumber(CFMutableDictionaryRef dict, CFStringRef key, int64_t value)
{
    assert(dict != nullptr && key != nullptr);
    // Guards the cast below: with a 32-bit long, large values would be cut without notice.
    static_assert(sizeof(long) == sizeof(int64_t), "the platform's long holds 64 bits");
    const long number64 = static_cast<long>(value); // stored as the platform's long type
    CFNumberRef number =
        MayCreate(__func__) ? CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &number64) : nullptr;
    if (number == nullptr) {
        return kCFQCoreFoundationUnknownErr;
    }
    CFDictionarySetValue(dict, key, number);
    // The dictionary has retained the number, so dropping the local reference leaves the
    // dictionary as its owner.
    CFQRelease(number);
    return kCFQNoErr;
}

// Returns true only for an entry that is a number and converts to 64 bits. In every other case, a
// null dictionary or key included, *value keeps what the caller put there, so a default can be set
// beforehand.
bool CFQDictionaryGetNumber(CFDictionaryRef dict, CFStringRef key, int64_t* value)
{
    assert(value != nullptr);
    if (dict == nullptr || key == nullptr) {
        return false;
    }
    CFTypeRef found = static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key));
    if (found == nullptr || CFGetTypeID(found) != CFNumberGetTypeID()) {
        return false;
    }
    // Read into a local first, so that a failed conversion cannot leave a partial result in
    // *value.
    int64_t v = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberSInt64Type, &v)) {
        return false;
    }
    *value = v;
    return true;
}

// Hands out a malloc'd copy that the caller frees with CFQDeallocate. On any error *cString stays
// null.
int32_t CFQStringCopyCString(CFStringRef string, CFStringEncoding encoding, char** cString)
{
    assert(string != nullptr && cString != nullptr && *cString == nullptr);
    // The loss byte of 0 forbids substitution: a character that the encoding cannot express makes
    // the conversion fail, which is reported as kCFQWrongTypeErr.
    CFDataRef bytes = CFStringCreateExternalRepresentation(kCFAllocatorDefault, string, encoding, 0);
    if (bytes == nullptr) {
        return kCFQWrongTypeErr;
    }
    const size_t size = size_t(CFDataGetLength(bytes));
    void* block = nullptr;
    // One byte more than the data for the terminator: "abc" in UTF-8 has size 3, gets 4 bytes, and
    // the zero goes to index 3.
    int32_t err = CFQAllocate(size + 1, &block);
    if (err == kCFQNoErr) {
        std::memcpy(block, CFDataGetBytePtr(bytes), size);
        static_cast<char*>(block)[size] = '\0';
        *cString = static_cast<char*>(block);
    }
    CFQRelease(bytes);
    return err;
}

// Replaces *string by its canonically decomposed form (NFD), so that an e with acute accent,
// U+00E9, becomes U+0065 U+0301. On success the old string is released and the caller owns the new
// one; on failure *string is left as it was and still belongs to the caller.
int32_t CFQStringNormalize(CFStringRef* string)
{
    assert(string != nullptr && *string != nullptr);
    bool ok = false;
    const std::string text = C_STLCFAdapter::CFStringTostring(*string, ok);
    // An unsuccessful conversion counts as an error only when the string has content; an empty
    // string goes on and is normalised as empty text.
    if (!ok && CFStringGetLength(*string) != 0) {
        return kCFQCoreFoundationUnknownErr;
    }
    std::string nfd;
    try {
        nfd = boost::locale::normalize(text, boost::locale::norm_nfd, NormalisingLocale());
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"CFQStringNormalize: normalisation failed - " << e.what());
        return kCFQCoreFoundationUnknownErr;
    }
    CFStringRef normalised = MayCreate(__func__) ? C_STLCFAdapter::stringToCFString(nfd, ok) : nullptr;
    if (normalised == nullptr) {
        return kCFQCoreFoundationUnknownErr;
    }
    // Released only once the replacement exists, which is what keeps the caller's string valid on
    // the error returns above.
    CFQRelease(*string);
    *string = normalised;
    return kCFQNoErr;
}

int32_t CFQCopyLocalisedNormalisedString(CFStringRef key, CFStringRef, CFStringRef* result)
{
    assert(key != nullptr && result != nullptr && *result == nullptr);
    // The key is also passed as the default value, so a key without a translation yields its own
    // text. The table name is null, which selects the default table.
    CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
    if (text == nullptr) {
        return kCFQCoreFoundationUnknownErr;
    }
    const int32_t err = CFQStringNormalize(&text);
    if (err != kCFQNoErr) {
        // CFQStringNormalize left the original in place when it failed, so this is the one
        // reference to drop.
        CFQRelease(text);
        return err;
    }
    *result = text;
    return kCFQNoErr;
}

int32_t CFQStringCreateWithHFSUniStr255(const HFSUniStr255* name, CFStringRef* result)
{
    assert(name != nullptr && result != nullptr && *result == nullptr);
    // The array holds 255 units, so a larger length field, such as 300, is cut to 255 and never
    // read past the end.
    const size_t length = std::min<size_t>(name->length, 255);
    std::string bytes;
    for (size_t i = 0; i < length; ++i) {
        // Each unit is written low byte first to match the UTF16LE encoding named below, whatever
        // the machine's byte order: 0x0301 becomes 01 03.
        bytes.push_back(char(name->unicode[i] & 0xFF));
        bytes.push_back(char(name->unicode[i] >> 8));
    }
    if (MayCreate(__func__)) {
        *result = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                          CFIndex(bytes.size()), kCFStringEncodingUTF16LE, false);
    }
    return CFQError(*result);
}

int32_t CFQStringGetHFSUniStr255(CFStringRef string, HFSUniStr255* name)
{
    assert(string != nullptr && name != nullptr);
    const CFIndex length = CFStringGetLength(string);
    // The length counts UTF-16 units, not characters, so a character outside the basic plane takes
    // two of the 255 places. The check comes before name is touched and keeps the loop below
    // within the array.
    if (length > 255) {
        return kCFQNameTooLongErr;
    }
    CFDataRef units =
        CFStringCreateExternalRepresentation(kCFAllocatorDefault, string, kCFStringEncodingUTF16LE, 0);
    if (units == nullptr) {
        return kCFQCoreFoundationUnknownErr;
    }
    const UInt8* p = CFDataGetBytePtr(units);
    name->length = uint16_t(length);
    for (CFIndex i = 0; i < length; ++i) {
        // Reverses the byte split of CFQStringCreateWithHFSUniStr255: bytes 01 03 give 0x01 | 0x03
        // << 8 = 0x0301. The shift binds tighter than the or.
        name->unicode[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    }
    CFQRelease(units);
    return kCFQNoErr;
}

int32_t CFQBundleCreateFromFrameworkName(CFStringRef frameworkName, CFBundleRef* bundle)
{
    assert(frameworkName != nullptr && bundle != nullptr && *bundle == nullptr);
    bool ok = false;
    const std::string name = C_STLCFAdapter::CFStringTostring(frameworkName, ok);
    // The name must be a single path component, because it is appended to the frameworks
    // directory: a slash or ".." would lead somewhere else, and an empty name or "." would give
    // the directory itself.
    if (!ok || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        QS_LOG_ERROR(s_log, L"CFQBundleCreateFromFrameworkName: not a framework name");
        return kCFQCoreFoundationUnknownErr;
    }
    const std::string path = qs_settings::RootedPath("/System/Library/Frameworks/" + name);
    CFStringRef cfPath = C_STLCFAdapter::stringToCFString(path, ok);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, cfPath, kCFURLPOSIXPathStyle, true);
    CFBundleRef found = url != nullptr ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    CFQRelease(url);
    CFQRelease(cfPath);
    // A bundle whose executable does not load counts as a failure too, so a bundle returned to the
    // caller has its code loaded. The release below covers both cases, as found may be null.
    if (found == nullptr || !CFBundleLoadExecutable(found)) {
        QS_LOG_ERROR(s_log, L"CFQBundleCreateFromFrameworkName: framework not loaded - "
                                << VELMAR_COMMON::Logging::Widen(path));
        CFQRelease(found);
        return kCFQCoreFoundationUnknownErr;
    }
    *bundle = found;
    return kCFQNoErr;
}

// Walks down one dictionary per key: for the path {a, b} it looks up a in dict, then b in the
// result. The value is borrowed, not retained, and may be of any type. On failure *value is not
// written.
int32_t CFQDictionaryGetValueAtPath(CFDictionaryRef dict, const void* keys[], CFIndex keyCount,
                                    const void** value)
{
    assert(dict != nullptr && keys != nullptr && keyCount > 0 && value != nullptr);
    CFTypeRef node = dict;
    for (CFIndex i = 0; i < keyCount; ++i) {
        // Tested at the top of each round, so it applies to every node that is about to be
        // searched but not to the final value. A number in the middle of a path ends here.
        if (node == nullptr || CFGetTypeID(node) != CFDictionaryGetTypeID()) {
            return kCFQWrongTypeErr;
        }
        const void* next = nullptr;
        if (!CFDictionaryGetValueIfPresent(static_cast<CFDictionaryRef>(node), keys[i], &next)) {
            return kCFQKeyNotFoundErr;
        }
        node = static_cast<CFTypeRef>(next);
    }
    *value = node;
    return kCFQNoErr;
}

// Copies the array's pointers into a block that the caller frees with CFQDeallocate. The keys are
// not retained, so path must outlive the list. On failure neither out parameter is changed.
int32_t PathArrayHelper(CFArrayRef path, CFIndex* count, const void*** keys)
{
    assert(path != nullptr && count != nullptr && keys != nullptr && *keys == nullptr);
    const CFIndex n = CFArrayGetCount(path);
    assert(n > 0);
    void* block = nullptr;
    const int32_t err = CFQAllocate(size_t(n) * sizeof(const void*), &block);
    if (err != kCFQNoErr) {
        return err;
    }
    auto* list = static_cast<const void**>(block);
    for (CFIndex i = 0; i < n; ++i) {
        list[i] = CFArrayGetValueAtIndex(path, i);
    }
    *keys = list;
    *count = n;
    return kCFQNoErr;
}

namespace {

// Runs f on the plain key list of an array path.
template <typename F> int32_t WithPath(CFArrayRef path, F f)
{
    const void** keys = nullptr;
    CFIndex count = 0;
    int32_t err = PathArrayHelper(path, &count, &keys);
    if (err == kCFQNoErr) {
        err = f(keys, count);
    }
    // Runs whether or not f succeeded; after a failed allocation keys is still null, which free
    // accepts.
    CFQDeallocate(keys);
    return err;
}

} // namespace

int32_t CFQDictionaryGetValueAtPathArray(CFDictionaryRef dict, CFArrayRef keys, const void** value)
{
    return WithPath(keys, [&](const void** list, CFIndex count) {
        return CFQDictionaryGetValueAtPath(dict, list, count, value);
    });
}

// Finds the dictionary that holds the last key, replacing each dictionary on the way by a mutable
// copy, since a nested one may be immutable. For {a, b, c} it copies a, then b inside that copy,
// and returns the copy of b; c is not looked up. With one key the parent is dict itself. Missing
// levels are reported, not created. The parent is borrowed from the tree, and copies made before
// an error stay in place.
int32_t CFQMutableDictionaryGetParentForPath(CFMutableDictionaryRef dict, const void* keys[],
                                             CFIndex keyCount, CFMutableDictionaryRef* parent)
{
    assert(dict != nullptr && keys != nullptr && keyCount > 0 && parent != nullptr);
    CFMutableDictionaryRef node = dict;
    for (CFIndex i = 0; i + 1 < keyCount; ++i) {
        const void* child = nullptr;
        if (!CFDictionaryGetValueIfPresent(node, keys[i], &child)) {
            return kCFQKeyNotFoundErr;
        }
        if (CFGetTypeID(static_cast<CFTypeRef>(child)) != CFDictionaryGetTypeID()) {
            return kCFQWrongTypeErr;
        }
        CFMutableDictionaryRef copy =
            MayCreate(__func__)
                ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(child))
                : nullptr;
        if (copy == nullptr) {
            return kCFQCoreFoundationUnknownErr;
        }
        CFDictionarySetValue(node, keys[i], copy);
        CFQRelease(copy); // node holds it
        // The next round must work on the copy now in the tree; storing into child would change
        // the old dictionary, which other holders may still share.
        node = copy;
    }
    *parent = node;
    return kCFQNoErr;
}

int32_t CFQDictionarySetValueAtPath(CFMutableDictionaryRef dict, const void* keys[], CFIndex keyCount,
                                    const void* value)
{
    CFMutableDictionaryRef parent = nullptr;
    const int32_t err = CFQMutableDictionaryGetParentForPath(dict, keys, keyCount, &parent);
    if (err == kCFQNoErr) {
        // Adds the last key or replaces its value; only the levels above it have to exist
        // beforehand.
        CFDictionarySetValue(parent, keys[keyCount - 1], value);
    }
    return err;
}

int32_t CFQDictionarySetValueAtPathArray(CFMutableDictionaryRef dict, CFArrayRef keys, const void* value)
{
    return WithPath(keys, [&](const void** list, CFIndex count) {
        return CFQDictionarySetValueAtPath(dict, list, count, value);
    });
}

int32_t CFQDictionaryRemoveValueAtPath(CFMutableDictionaryRef dict, const void* keys[], CFIndex keyCount)
{
    CFMutableDictionaryRef parent = nullptr;
    int32_t err = CFQMutableDictionaryGetParentForPath(dict, keys, keyCount, &parent);
    if (err == kCFQNoErr) {
        // Removing an absent key does nothing in Core Foundation, so it is looked for first to let
        // the caller learn that the path did not exist.
        if (!CFDictionaryContainsKey(parent, keys[keyCount - 1])) {
            return kCFQKeyNotFoundErr;
        }
        CFDictionaryRemoveValue(parent, keys[keyCount - 1]);
    }
    return err;
}

int32_t CFQDictionaryRemoveValueAtPathArray(CFMutableDictionaryRef dict, CFArrayRef keys)
{
    return WithPath(keys, [&](const void** list, CFIndex count) {
        return CFQDictionaryRemoveValueAtPath(dict, list, count);
    });
}

// Dictionaries and arrays are the containers of a property list; strings, numbers, dates, data and
// booleans count as leaves. The node must not be null.
bool CFQPropertyListIsLeaf(CFTypeRef node)
{
    const CFTypeID type = CFGetTypeID(node);
    return type != CFDictionaryGetTypeID() && type != CFArrayGetTypeID();
}

namespace {

struct DeepContext {
    CFQPropertyListDeepApplierFunction function;
    void* context;
};

// Adapts the shallow walk's callback to the deep one: the key or index is dropped and the walk
// goes on below the value with the original function and context.
void DeepStep(const void*, const void* value, void* context)
{
    auto* deep = static_cast<DeepContext*>(context);
    CFQPropertyListDeepApplyFunction(static_cast<CFTypeRef>(value), deep->function, deep->context);
}

} // namespace

// Visits a node before its children, depth first. For {a: 1, b: [2, 3]} the function gets the
// dictionary, 1, the array, 2 and 3, in that order. Recursion goes as deep as the nesting.
void CFQPropertyListDeepApplyFunction(CFPropertyListRef node, CFQPropertyListDeepApplierFunction function,
                                      void* context)
{
    assert(node != nullptr && function != nullptr);
    function(node, context);
    if (!CFQPropertyListIsLeaf(node)) {
        DeepContext deep{function, context};
        // The children are collected after function has seen the node, so changes it made to a
        // mutable container are part of the walk. The address of deep is good here because the
        // walk ends before this scope does.
        CFQPropertyListShallowApplyFunction(node, DeepStep, &deep);
    }
}

// Calls the function once per direct child: for a dictionary with key and value, for an array with
// a CFNumber index in place of the key. A leaf gets no call.
void CFQPropertyListShallowApplyFunction(CFPropertyListRef node, CFDictionaryApplierFunction function,
                                         void* context)
{
    assert(node != nullptr && function != nullptr);
    const CFTypeID type = CFGetTypeID(node);
    if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(node);
        const CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        // Retained for the walk: the function may change the dictionary.
        std::vector<size_t> order;
        for (size_t i = 0; i < keys.size(); ++i) {
            CFRetain(static_cast<CFTypeRef>(keys[i]));
            CFRetain(static_cast<CFTypeRef>(values[i]));
            order.push_back(i);
        }
        // Sorting makes the visiting order independent of the dictionary's hashing. The comparison
        // casts keys to CFStringRef, so they must be strings; without flags digits are compared as
        // characters, which puts "a10" before "a2".
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return CFStringCompare(static_cast<CFStringRef>(keys[a]), static_cast<CFStringRef>(keys[b]), 0) ==
                   kCFCompareLessThan;
        });
        for (size_t i : order) {
            function(keys[i], values[i], context);
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            CFRelease(static_cast<CFTypeRef>(keys[i]));
            CFRelease(static_cast<CFTypeRef>(values[i]));
        }
    } else if (type == CFArrayGetTypeID()) {
        // The walk runs over a copy, so the function may change the original array without
        // shifting indexes or freeing elements still to be visited.
        CFArrayRef array = CFArrayCreateCopy(kCFAllocatorDefault, static_cast<CFArrayRef>(node));
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            CFNumberRef index = CFNumberCreate(kCFAllocatorDefault, kCFNumberCFIndexType, &i);
            function(index, CFArrayGetValueAtIndex(array, i), context);
            // The index lives only for the one call; a function that wants to keep it has to
            // retain it.
            CFQRelease(index);
        }
        CFQRelease(array);
    }
}

int32_t CFQPropertyListCreateFromXMLCFURL(CFURLRef url, CFPropertyListMutabilityOptions options,
                                          CFPropertyListRef* result)
{
    assert(url != nullptr && result != nullptr && *result == nullptr);
    CFStringRef cfPath = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    bool ok = false;
    const std::string path = C_STLCFAdapter::CFStringTostring(cfPath, ok);
    CFQRelease(cfPath);
    // The size limit comes from the settings, with 1u << 20 = 1048576 bytes as the fallback. A
    // larger file is refused with kCFQCoreFoundationUnknownErr.
    const size_t cap = size_t(qs_settings::GetNumber("PropertyListCap", 1u << 20));
    std::string bytes;
    const qs_posix::ReadStatus status = qs_posix::ReadFileBounded(path, cap, bytes);
    if (status != qs_posix::ReadStatus::Ok) {
        // errno is read before the log line, which could change it, and only for a Failed status.
        const bool denied = status == qs_posix::ReadStatus::Failed && errno == EACCES;
        QS_LOG_ERROR(s_log, L"CFQPropertyListCreateFromXMLCFURL: property list not read - "
                                << VELMAR_COMMON::Logging::Widen(path));
        // A missing file gives -12, a denied or non-regular one -13, and other read failures -10,
        // so callers can tell an absent list from one they may not read.
        return status == qs_posix::ReadStatus::NotFound               ? kURLResourceNotFoundErr
               : denied || status == qs_posix::ReadStatus::NotRegular ? kURLResourceAccessViolationErr
               : status == qs_posix::ReadStatus::TooLarge             ? kCFQCoreFoundationUnknownErr
                                                                      : kURLUnknownErr;
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                  CFIndex(bytes.size()));
    CFErrorRef error = nullptr;
    *result = CFPropertyListCreateWithData(kCFAllocatorDefault, data, options, nullptr, &error);
    CFQRelease(data);
    if (*result == nullptr) {
        QS_LOG_ERROR(s_log, L"CFQPropertyListCreateFromXMLCFURL: " << VELMAR_COMMON::Logging::Widen(path)
                                                                   << L" - " << Describe(error));
    }
    // Null after a successful parse, which CFQRelease accepts.
    CFQRelease(error);
    return CFQError(*result);
}

int32_t CFQPropertyListCreateFromXMLFSRef(const FSRef* ref, CFPropertyListMutabilityOptions options,
                                          CFPropertyListRef* result)
{
    assert(ref != nullptr);
    CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, ref);
    if (url == nullptr) {
        return kCFQCoreFoundationUnknownErr;
    }
    const int32_t err = CFQPropertyListCreateFromXMLCFURL(url, options, result);
    CFQRelease(url);
    return err;
}

// Applier callback for CFQDictionaryMerge, with the destination dictionary passed as context.
void MergeOne(const void* key, const void* value, void* context)
{
    auto dest = static_cast<CFMutableDictionaryRef>(context);
    if (dest != nullptr && CFGetTypeID(dest) == CFDictionaryGetTypeID()) {
        CFDictionarySetValue(dest, key, value);
    }
}

// Source entries win, at the top level only: {a: 1, b: 2} merged with {b: 3, c: 4} becomes {a: 1,
// b: 3, c: 4}. A nested dictionary under the same key is replaced whole, not combined.
int32_t CFQDictionaryMerge(CFMutableDictionaryRef destination, CFDictionaryRef source)
{
    assert(destination != nullptr && source != nullptr);
    CFDictionaryApplyFunction(source, MergeOne, destination);
    return kCFQNoErr;
}

// Returns an immutable dictionary that the caller releases, or null for null input, data that does
// not parse, or a list whose root is something else, such as an array.
CFDictionaryRef CFQCFDictionaryFromCFData(CFDataRef data)
{
    if (data == nullptr) {
        return nullptr;
    }
    CFErrorRef error = nullptr;
    CFPropertyListRef plist =
        CFPropertyListCreateWithData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr, &error);
    if (plist == nullptr) {
        QS_LOG_ERROR(s_log, L"CFQCFDictionaryFromCFData: " << Describe(error));
        CFQRelease(error);
        return nullptr;
    }
    // Has to precede the cast below, which checks nothing itself.
    if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
        QS_LOG_ERROR(s_log, L"CFQCFDictionaryFromCFData: the property list is not a dictionary");
        CFQRelease(plist);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(plist);
}

// Writes the dictionary as an XML property list. The caller owns the data; null means null input
// or content that could not be written, the latter logged.
CFDataRef CFQCFDataFromCFDictionary(CFDictionaryRef dict)
{
    if (dict == nullptr) {
        return nullptr;
    }
    CFErrorRef error = nullptr;
    CFDataRef data =
        CFPropertyListCreateData(kCFAllocatorDefault, dict, kCFPropertyListXMLFormat_v1_0, 0, &error);
    if (data == nullptr) {
        QS_LOG_ERROR(s_log, L"CFQCFDataFromCFDictionary: " << Describe(error));
    }
    CFQRelease(error);
    return data;
}

// Null is equal to nothing here, not even to another null. Lengths are compared first, so memcmp
// stays within both buffers, and two empty blocks are equal without their byte pointers being
// used.
bool CFQCFDataCompare(CFDataRef a, CFDataRef b)
{
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const CFIndex n = CFDataGetLength(a);
    return n == CFDataGetLength(b) &&
           (n == 0 || std::memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), size_t(n)) == 0);
}

// Reduces the ordering to equality under the given flags: with kCFCompareCaseInsensitive "Name"
// equals "name", with 0 it does not.
bool CFQStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    return CFStringCompare(a, b, options) == kCFCompareEqualTo;
}

// The hook receives the name of the creating function and returns false to make that creation
// fail; null restores normal creation. It applies to every thread.
void CFQSetCreateHook(CFQCreateHook hook)
{
    g_createHook.store(hook);
}
