/*
 * Exercises the CFQ helpers over Core Foundation objects: typed dictionary access, key paths,
 * apply functions, merging, string normalisation, framework loading and data comparison. Most
 * results come back through an out parameter next to a status code, so the tests check both the
 * code and what a failed call leaves in the output. Held owns the created references, and its ref
 * member doubles as the out parameter. Two tests change state outside their own objects, the
 * creation hook and the RootFolder setting, and put it back at their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

namespace {

// Releases at the end of the scope.
template <typename T> struct Held {
    // Starts null so that &ref can be passed as an out parameter and a failed call can be
    // recognised by the null that remains.
    T ref = nullptr;
    // Drops exactly one reference, so ref must be one the scope owns. A Held must not be copied,
    // since both copies would release the same reference.
    ~Held() { CFQRelease(ref); }
};

// The caller owns the result; v may live on the stack because CFNumberCreate copies the value.
CFNumberRef Number(int64_t v)
{
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
}

std::string Utf8(const void* s)
{
    bool ok = false;
    // ok is not looked at, so a failed conversion shows up as a text that differs from the
    // expected one.
    return C_STLCFAdapter::CFStringTostring(static_cast<CFStringRef>(s), ok);
}

CFStringRef Str(const std::string& utf8)
{
    bool ok = false;
    return C_STLCFAdapter::stringToCFString(utf8, ok);
}

// Creation hook for StatusCodes: answering false makes the creation fail, which tests the error
// paths without exhausting memory.
bool FailEveryCreation(const char*)
{
    return false;
}

// {"A": {"B": 1}} with immutable inner dictionaries.
CFMutableDictionaryRef Nested()
{
    CFMutableDictionaryRef root = nullptr;
    CFQDictionaryCreateMutable(&root);
    // The type callbacks let the containers retain what they hold, so one and inner may be
    // released at the end of this function while root lives on. The caller owns root.
    Held<CFNumberRef> one{Number(1)};
    const void* k[] = {CFSTR("B")};
    const void* v[] = {one.ref};
    Held<CFDictionaryRef> inner{CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks)};
    CFDictionarySetValue(root, CFSTR("A"), inner.ref);
    // A string beside the inner dictionary, for paths that wrongly try to step through a value
    // that is not a dictionary.
    CFDictionarySetValue(root, CFSTR("Text"), CFSTR("t"));
    return root;
}

} // namespace

TEST(MoreCFQ, NumbersAreReadOnlyFromNumbers)
{
    Held<CFMutableDictionaryRef> d;
    ASSERT_EQ(CFQDictionaryCreateMutable(&d.ref), kCFQNoErr);
    for (int64_t v : {INT64_MIN, int64_t(-1), int64_t(0), INT64_MAX}) {
        ASSERT_EQ(CFQDictionarySetNumber(d.ref, CFSTR("n"), v), kCFQNoErr);
        // 7 is not among the tested values, so a call that returned true without writing would be
        // noticed.
        int64_t got = 7;
        EXPECT_TRUE(CFQDictionaryGetNumber(d.ref, CFSTR("n"), &got));
        EXPECT_EQ(got, v);
    }
    CFDictionarySetValue(d.ref, CFSTR("text"), CFSTR("12"));
    // 0.5 has no exact integer form. The getter has to refuse it instead of truncating it to 0.
    const double half = 0.5;
    Held<CFNumberRef> fraction{CFNumberCreate(nullptr, kCFNumberDoubleType, &half)};
    CFDictionarySetValue(d.ref, CFSTR("fraction"), fraction.ref);
    for (CFStringRef key : {CFSTR("missing"), CFSTR("text"), CFSTR("fraction")}) {
        int64_t untouched = 42;
        EXPECT_FALSE(CFQDictionaryGetNumber(d.ref, key, &untouched)) << Utf8(key);
        EXPECT_EQ(untouched, 42);
    }
}

TEST(MoreCFQ, StatusCodes)
{
    // -50: key and value counts differ.
    const CFTypeRef two[] = {CFSTR("a"), CFSTR("b")};
    Held<CFArrayRef> keys{CFArrayCreate(nullptr, two, 2, &kCFTypeArrayCallBacks)};
    Held<CFArrayRef> one{CFArrayCreate(nullptr, two, 1, &kCFTypeArrayCallBacks)};
    // Built from the same C array with a count of 1, so it holds just "a" against two keys.
    Held<CFDictionaryRef> paired;
    // The failed call leaves paired.ref null, so the next call can reuse it without leaking a
    // reference.
    EXPECT_EQ(CFQDictionaryCreateWithArrayOfKeysAndValues(keys.ref, one.ref, &paired.ref), kCFQParamErr);
    EXPECT_EQ(paired.ref, nullptr);
    EXPECT_EQ(CFQDictionaryCreateWithArrayOfKeysAndValues(keys.ref, keys.ref, &paired.ref), kCFQNoErr);
    EXPECT_EQ(Utf8(CFDictionaryGetValue(paired.ref, CFSTR("b"))), "b");

    // -37: 256 UTF-16 units do not fit; 255 do.
    HFSUniStr255 name;
    Held<CFStringRef> longName{Str(std::string(256, 'x'))};
    EXPECT_EQ(CFQStringGetHFSUniStr255(longName.ref, &name), kCFQNameTooLongErr);
    // 254 letters and one é make 256 UTF-8 bytes but 255 UTF-16 units, which shows that the limit
    // counts units and not bytes.
    Held<CFStringRef> fits{Str(std::string(254, 'x') + "\xC3\xA9")};
    ASSERT_EQ(CFQStringGetHFSUniStr255(fits.ref, &name), kCFQNoErr);
    EXPECT_EQ(name.length, 255);
    // Index 254 is the last unit. It holds the composed é, so the conversion does not decompose
    // the text.
    EXPECT_EQ(name.unicode[254], 0xE9);
    Held<CFStringRef> back;
    ASSERT_EQ(CFQStringCreateWithHFSUniStr255(&name, &back.ref), kCFQNoErr);
    EXPECT_TRUE(CFEqual(back.ref, fits.ref));

    // 5400 and 5401 on paths.
    Held<CFMutableDictionaryRef> d{Nested()};
    // The first path fails at its last step, because A exists but has no Z. The second fails in
    // the middle, because Text is a string and B cannot be looked up in it.
    const void* missing[] = {CFSTR("A"), CFSTR("Z")};
    const void* throughText[] = {CFSTR("Text"), CFSTR("B")};
    const void* found = nullptr;
    EXPECT_EQ(CFQDictionaryGetValueAtPath(d.ref, missing, 2, &found), kCFQKeyNotFoundErr);
    EXPECT_EQ(CFQDictionaryGetValueAtPath(d.ref, throughText, 2, &found), kCFQWrongTypeErr);
    EXPECT_EQ(CFQDictionarySetValueAtPath(d.ref, throughText, 2, CFSTR("v")), kCFQWrongTypeErr);
    EXPECT_EQ(CFQDictionaryRemoveValueAtPath(d.ref, missing, 2), kCFQKeyNotFoundErr);

    // 5401: a text that does not convert completely.
    char* ascii = nullptr;
    Held<CFStringRef> accented{Str("\xC3\xA9")};
    EXPECT_EQ(CFQStringCopyCString(accented.ref, kCFStringEncodingASCII, &ascii), kCFQWrongTypeErr);
    EXPECT_EQ(ascii, nullptr);
    ASSERT_EQ(CFQStringCopyCString(accented.ref, kCFStringEncodingUTF8, &ascii), kCFQNoErr);
    EXPECT_STREQ(ascii, "\xC3\xA9");
    // The successful copy belongs to the caller and is freed with CFQDeallocate.
    CFQDeallocate(ascii);

    // -4960: creations that fail.
    CFQSetCreateHook(FailEveryCreation);
    CFMutableDictionaryRef dict = nullptr;
    CFMutableArrayRef array = nullptr;
    EXPECT_EQ(CFQDictionaryCreateMutable(&dict), kCFQCoreFoundationUnknownErr);
    EXPECT_EQ(CFQArrayCreateMutable(&array), kCFQCoreFoundationUnknownErr);
    EXPECT_EQ(dict, nullptr);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(CFQDictionarySetNumber(d.ref, CFSTR("n"), 1), kCFQCoreFoundationUnknownErr);
    // The number could not be created, so the dictionary must be left without the key.
    EXPECT_FALSE(CFDictionaryContainsKey(d.ref, CFSTR("n")));
    const void* ab[] = {CFSTR("A"), CFSTR("B")};
    // The dictionary under A is immutable, so a set below it first needs a mutable copy, and that
    // creation is what fails here.
    EXPECT_EQ(CFQDictionarySetValueAtPath(d.ref, ab, 2, CFSTR("v")), kCFQCoreFoundationUnknownErr);
    CFQSetCreateHook(nullptr);
}

TEST(MoreCFQ, SetThroughAnImmutableDictionaryReplacesItByAMutableCopy)
{
    Held<CFMutableDictionaryRef> d{Nested()};
    // The extra reference keeps the inner dictionary alive once d lets go of it. It also keeps its
    // address from being reused, which the pointer comparison below depends on.
    CFTypeRef before = CFQRetain(static_cast<CFTypeRef>(CFDictionaryGetValue(d.ref, CFSTR("A"))));
    ASSERT_FALSE(QSCFDictionaryIsMutable(static_cast<CFDictionaryRef>(before)));

    const void* ab[] = {CFSTR("A"), CFSTR("B")};
    ASSERT_EQ(CFQDictionarySetValueAtPath(d.ref, ab, 2, CFSTR("new")), kCFQNoErr);
    auto a = static_cast<CFDictionaryRef>(CFDictionaryGetValue(d.ref, CFSTR("A")));
    EXPECT_NE(a, before);
    EXPECT_TRUE(QSCFDictionaryIsMutable(a));
    EXPECT_EQ(Utf8(CFDictionaryGetValue(a, CFSTR("B"))), "new");
    // The original inner dictionary is unchanged.
    int64_t one = 0;
    EXPECT_TRUE(CFQDictionaryGetNumber(static_cast<CFDictionaryRef>(before), CFSTR("B"), &one));
    EXPECT_EQ(one, 1);
    CFQRelease(before);

    // The same through key arrays, then removal.
    const CFTypeRef path[] = {CFSTR("A"), CFSTR("C")};
    Held<CFArrayRef> keys{CFArrayCreate(nullptr, path, 2, &kCFTypeArrayCallBacks)};
    ASSERT_EQ(CFQDictionarySetValueAtPathArray(d.ref, keys.ref, CFSTR("c")), kCFQNoErr);
    const void* got = nullptr;
    ASSERT_EQ(CFQDictionaryGetValueAtPathArray(d.ref, keys.ref, &got), kCFQNoErr);
    EXPECT_EQ(Utf8(got), "c");
    EXPECT_EQ(CFQDictionaryRemoveValueAtPathArray(d.ref, keys.ref), kCFQNoErr);
    EXPECT_EQ(CFQDictionaryGetValueAtPathArray(d.ref, keys.ref, &got), kCFQKeyNotFoundErr);
}

TEST(MoreCFQ, ApplyFunctionsVisitInOrder)
{
    Held<CFMutableDictionaryRef> d;
    CFQDictionaryCreateMutable(&d.ref);
    // The insertion order differs from the expected visiting order, so the walk has to sort the
    // keys itself.
    for (const char* key : {"pear", "Zebra", "apple", "\xC3\xA9t\xC3\xA9", "mango"}) {
        Held<CFStringRef> k{Str(key)};
        CFDictionarySetValue(d.ref, k.ref, k.ref);
    }
    std::vector<std::string> seen;
    CFQPropertyListShallowApplyFunction(
        d.ref,
        [](const void* key, const void*, void* ctx) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(Utf8(static_cast<CFTypeRef>(key)));
        },
        &seen);
    // The order follows character codes, not a dictionary's alphabet: Z (0x5A) comes before a
    // (0x61), and é (0xE9) after the ASCII letters.
    EXPECT_EQ(seen, (std::vector<std::string>{"Zebra", "apple", "mango", "pear", "\xC3\xA9t\xC3\xA9"}));

    // Arrays: the index as a number; deep walk: node first, then below.
    Held<CFMutableArrayRef> array;
    CFQArrayCreateMutable(&array.ref);
    CFArrayAppendValue(array.ref, CFSTR("x"));
    CFArrayAppendValue(array.ref, d.ref);
    std::vector<int64_t> indexes;
    CFQPropertyListShallowApplyFunction(
        array.ref,
        [](const void* index, const void*, void* ctx) {
            int64_t i = -1;
            CFNumberGetValue(static_cast<CFNumberRef>(index), kCFNumberSInt64Type, &i);
            static_cast<std::vector<int64_t>*>(ctx)->push_back(i);
        },
        &indexes);
    EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1}));
    size_t leaves = 0;
    CFQPropertyListDeepApplyFunction(
        array.ref,
        [](CFTypeRef node, void* ctx) { *static_cast<size_t*>(ctx) += CFQPropertyListIsLeaf(node); },
        &leaves);
    // The walk meets the array, "x", the dictionary and its five values. The two containers add 0,
    // so the sum is 1 + 5 = 6; visiting the dictionary keys as nodes would give 11.
    EXPECT_EQ(leaves, 6u); // "x" and the five values
}

TEST(MoreCFQ, MergeKeysAndValues)
{
    Held<CFMutableDictionaryRef> dest{Nested()};
    Held<CFMutableDictionaryRef> src;
    CFQDictionaryCreateMutable(&src.ref);
    CFDictionarySetValue(src.ref, CFSTR("Text"), CFSTR("replaced"));
    CFDictionarySetValue(src.ref, CFSTR("New"), CFSTR("n"));
    EXPECT_EQ(CFQDictionaryMerge(dest.ref, src.ref), kCFQNoErr);
    // A and Text were there and New is added, while the shared key Text is overwritten: three
    // keys, not four.
    EXPECT_EQ(CFDictionaryGetCount(dest.ref), 3);
    EXPECT_EQ(Utf8(CFDictionaryGetValue(dest.ref, CFSTR("Text"))), "replaced");

    Held<CFArrayRef> keys, values;
    ASSERT_EQ(CFQArrayCreateWithDictionaryKeys(src.ref, &keys.ref), kCFQNoErr);
    ASSERT_EQ(CFQArrayCreateWithDictionaryValues(src.ref, &values.ref), kCFQNoErr);
    ASSERT_EQ(CFArrayGetCount(keys.ref), 2);
    // The two arrays come from separate calls, yet entry i of one must belong to entry i of the
    // other.
    for (CFIndex i = 0; i < 2; ++i) {
        EXPECT_TRUE(CFEqual(
            static_cast<CFTypeRef>(CFDictionaryGetValue(src.ref, CFArrayGetValueAtIndex(keys.ref, i))),
            CFArrayGetValueAtIndex(values.ref, i)));
    }
}

TEST(MoreCFQ, NormalisationFormDAndComparison)
{
    bool ok = false;
    CFStringRef s = C_STLCFAdapter::stringToCFString("caf\xC3\xA9 \xE2\x84\xAB", ok); // é, Angstrom sign
    // The call takes the address of s and puts the normalised string in its place, so s is
    // released by hand at the end.
    ASSERT_EQ(CFQStringNormalize(&s), kCFQNoErr);
    // é becomes e plus U+0301, and the Angstrom sign U+212B becomes A plus U+030A.
    EXPECT_EQ(Utf8(s), "cafe\xCC\x81 A\xCC\x8A");
    Held<CFStringRef> decomposed{C_STLCFAdapter::stringToCFString("cafe\xCC\x81 A\xCC\x8A", ok)};
    EXPECT_TRUE(CFQStringCompare(s, decomposed.ref, 0));
    CFQRelease(s);

    EXPECT_TRUE(
        CFQStringCompare(CFSTR("\xC3\x89t\xC3\xA9"), CFSTR("\xC3\xA9T\xC3\x89"), kCFCompareCaseInsensitive));
    // Without the flag, case counts.
    EXPECT_FALSE(CFQStringCompare(CFSTR("Abc"), CFSTR("abc"), 0));

    // Without a table entry the key itself comes back, normalised.
    Held<CFStringRef> text;
    ASSERT_EQ(CFQCopyLocalisedNormalisedString(CFSTR("No such key \xC3\xA9"), nullptr, &text.ref), kCFQNoErr);
    EXPECT_EQ(Utf8(text.ref), "No such key e\xCC\x81");
}

TEST(MoreCFQ, FrameworkBundleIsLoadedFromTheRootFolder)
{
    qs_test::ScratchDir root;
    const std::string framework = root / "System/Library/Frameworks/Tiny.framework";
    // Writing a file below Resources makes the framework folder exist before cp puts the library
    // into it.
    root.Write("System/Library/Frameworks/Tiny.framework/Resources/x", "");
    root.Write("System/Library/Frameworks/Broken.framework/Broken", "not a library");
    ASSERT_EQ(std::system(("cp '" QS_TINY_FRAMEWORK "' '" + framework + "/Tiny'").c_str()), 0);
    qs_settings::Set("RootFolder", root.Path());

    Held<CFBundleRef> bundle;
    ASSERT_EQ(CFQBundleCreateFromFrameworkName(CFSTR("Tiny.framework"), &bundle.ref), kCFQNoErr);
    auto answer =
        reinterpret_cast<int (*)()>(CFBundleGetFunctionPointerForName(bundle.ref, CFSTR("TinyAnswer")));
    // ASSERT, because the next line calls through the pointer.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // The three names fail differently: no such folder, a file that is not a library, and a name
    // that climbs out and back to a folder that does exist.
    for (CFStringRef bad : {CFSTR("Missing.framework"), CFSTR("Broken.framework"), CFSTR("../Frameworks")}) {
        CFBundleRef none = nullptr;
        EXPECT_EQ(CFQBundleCreateFromFrameworkName(bad, &none), kCFQCoreFoundationUnknownErr) << Utf8(bad);
        EXPECT_EQ(none, nullptr);
    }
    // The setting would outlive this test, while the scratch folder it names does not.
    qs_settings::Set("RootFolder", "");
}

TEST(MoreCFQ, DataCompare)
{
    Held<CFDataRef> a{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abc"), 3)};
    Held<CFDataRef> same{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abc"), 3)};
    Held<CFDataRef> other{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abd"), 3)};
    Held<CFDataRef> shorter{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("ab"), 2)};
    EXPECT_TRUE(CFQCFDataCompare(a.ref, same.ref));
    EXPECT_FALSE(CFQCFDataCompare(a.ref, other.ref));
    // "ab" is a prefix of "abc", so comparing just the common bytes would wrongly report a match.
    EXPECT_FALSE(CFQCFDataCompare(a.ref, shorter.ref));
    EXPECT_FALSE(CFQCFDataCompare(a.ref, nullptr));
}
