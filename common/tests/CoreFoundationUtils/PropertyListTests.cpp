/*
 * Tests the property list reader and writer against Python's plistlib as an independent judge.
 * BuildValue and kPythonValue describe the same dictionary, which is written here and read there,
 * then the other way round. The remaining tests cover malformed input with its log lines, the size
 * cap, values XML cannot hold, and reading from files. The Python tests need python3 on the path
 * and exchange data through a scratch folder or standard output.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

namespace {

template <typename T> struct Held {
    // Stays null when a reader or writer fails, which many tests here expect, so CFQRelease has to
    // accept null.
    T ref = nullptr;
    ~Held() { CFQRelease(ref); }
};

// For text outside ASCII, passed as UTF-8 bytes; the caller owns the result.
CFStringRef Str(const std::string& utf8)
{
    bool ok = false;
    return C_STLCFAdapter::stringToCFString(utf8, ok);
}

CFDataRef Bytes(const std::string& bytes)
{
    // The explicit length carries zero bytes and empty input through unchanged, and CFDataCreate
    // copies, so the string may be a temporary.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

std::string BytesOf(CFDataRef data)
{
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

// Runs a Python snippet with plistlib, datetime and the scratch folder's
// path in `here`; its standard output.
std::string Python(const qs_test::ScratchDir& dir, const std::string& code)
{
    // Python gets the folder inside single quotes, so the scratch path must not contain one
    // itself.
    const std::string script =
        dir.Write("run.py", "import plistlib, datetime, sys\nhere = '" + dir.Path() + "'\n" + code + "\n");
    int status = 0;
    std::string out = qs_test::ShellRun("python3 '" + script + "'", &status);
    // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. The output is shown on failure.
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The value both sides build: every kind, the characters that need escaping,
// non-ASCII text, int64 extremes, nesting and empty containers.
const char* kPythonValue =
    "{'text': 'a & b < c > d \"q\" \\'s\\'', 'utf8': '\\u00e9t\\u00e9 \\u65e5\\u672c \\U0001F600',"
    " 'lines': 'one\\r\\ntwo\\rthree\\n', 'min': -9223372036854775808, 'max': 9223372036854775807,"
    " 'real': 1.5, 'yes': True, 'no': False, 'bytes': bytes(range(256)) * 2,"
    " 'when': datetime.datetime(2024, 2, 29, 23, 59, 58), 'old': datetime.datetime(1969, 7, 20, 20, 17, 40),"
    " 'nested': {'list': [1, 'two', [], {}, {'deep': [True]}], 'empty': ''}}";

// Must stay equal to kPythonValue entry by entry: a key changed in one has to change in the other.
// The caller owns the result, and the containers retain their contents, so the Held locals may be
// released on return.
CFDictionaryRef BuildValue()
{
    CFMutableDictionaryRef d = nullptr;
    CFQDictionaryCreateMutable(&d);
    // The last character lies above U+FFFF and takes two UTF-16 units, which checks surrogate
    // pairs in both directions.
    Held<CFStringRef> utf8{Str("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80")};
    CFDictionarySetValue(d, CFSTR("text"), CFSTR("a & b < c > d \"q\" 's'"));
    CFDictionarySetValue(d, CFSTR("utf8"), utf8.ref);
    // Holds the three line endings CR LF, CR and LF, because XML parsers treat a raw carriage
    // return specially.
    CFDictionarySetValue(d, CFSTR("lines"), CFSTR("one\r\ntwo\rthree\n"));
    CFQDictionarySetNumber(d, CFSTR("min"), INT64_MIN);
    CFQDictionarySetNumber(d, CFSTR("max"), INT64_MAX);
    const double real = 1.5;
    Held<CFNumberRef> r{CFNumberCreate(nullptr, kCFNumberDoubleType, &real)};
    CFDictionarySetValue(d, CFSTR("real"), r.ref);
    CFDictionarySetValue(d, CFSTR("yes"), kCFBooleanTrue);
    CFDictionarySetValue(d, CFSTR("no"), kCFBooleanFalse);
    std::string all;
    // 512 steps masked to 8 bits give the values 0 to 255 twice, like bytes(range(256)) * 2 in
    // Python.
    for (int i = 0; i < 512; ++i) {
        all.push_back(char(i & 0xFF));
    }
    Held<CFDataRef> bytes{Bytes(all)};
    CFDictionarySetValue(d, CFSTR("bytes"), bytes.ref);
    // 2024-02-29T23:59:58Z and 1969-07-20T20:17:40Z.
    Held<CFDateRef> when{CFDateCreate(nullptr, 1709251198.0 - kCFAbsoluteTimeIntervalSince1970)};
    Held<CFDateRef> old{CFDateCreate(nullptr, -14182940.0 - kCFAbsoluteTimeIntervalSince1970)};
    CFDictionarySetValue(d, CFSTR("when"), when.ref);
    CFDictionarySetValue(d, CFSTR("old"), old.ref);

    Held<CFMutableDictionaryRef> nested, empty, deep;
    Held<CFMutableArrayRef> list, none, inner;
    CFQDictionaryCreateMutable(&nested.ref);
    CFQDictionaryCreateMutable(&empty.ref);
    CFQDictionaryCreateMutable(&deep.ref);
    CFQArrayCreateMutable(&list.ref);
    CFQArrayCreateMutable(&none.ref);
    CFQArrayCreateMutable(&inner.ref);
    const int64_t one = 1;
    Held<CFNumberRef> n1{CFNumberCreate(nullptr, kCFNumberSInt64Type, &one)};
    CFArrayAppendValue(inner.ref, kCFBooleanTrue);
    CFDictionarySetValue(deep.ref, CFSTR("deep"), inner.ref);
    // The order of the appends is the order of the Python list: 1, 'two', [], {}, {'deep':
    // [True]}.
    CFArrayAppendValue(list.ref, n1.ref);
    CFArrayAppendValue(list.ref, CFSTR("two"));
    CFArrayAppendValue(list.ref, none.ref);
    CFArrayAppendValue(list.ref, empty.ref);
    CFArrayAppendValue(list.ref, deep.ref);
    CFDictionarySetValue(nested.ref, CFSTR("list"), list.ref);
    CFDictionarySetValue(nested.ref, CFSTR("empty"), CFSTR(""));
    CFDictionarySetValue(d, CFSTR("nested"), nested.ref);
    return d;
}

} // namespace

TEST(PropertyList, WrittenDictionaryReadsBackEqualInPython)
{
    qs_test::ScratchDir dir;
    Held<CFDictionaryRef> value{BuildValue()};
    Held<CFDataRef> xml{CFQCFDataFromCFDictionary(value.ref)};
    ASSERT_NE(xml.ref, nullptr);
    const std::string text = BytesOf(xml.ref);
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
    // bytes was not added first but sorts first among the keys, so this also shows that the writer
    // sorts them.
    EXPECT_NE(text.find("<plist version=\"1.0\">\n<dict>\n\t<key>bytes</key>"), std::string::npos) << text;
    dir.Write("ours.plist", text);
    // For 'lines' to compare equal, the carriage returns must be written as character references;
    // an XML parser turns raw ones into line feeds.
    EXPECT_EQ(Python(dir, std::string("v = plistlib.load(open(here + '/ours.plist', 'rb'))\n"
                                      "print(v == ") +
                              kPythonValue + ")"),
              "True\n");

    // And ours reads it back equal.
    Held<CFDictionaryRef> again{CFQCFDictionaryFromCFData(xml.ref)};
    EXPECT_TRUE(CFEqual(again.ref, value.ref));
}

TEST(PropertyList, PythonWrittenDictionaryReadsEqual)
{
    qs_test::ScratchDir dir;
    // sys.stdout.write adds no newline, so the captured output is exactly the document plistlib
    // made.
    const std::string theirs =
        Python(dir, std::string("sys.stdout.write(plistlib.dumps(") + kPythonValue + ").decode('utf-8'))");
    Held<CFDataRef> data{Bytes(theirs)};
    Held<CFDictionaryRef> read{CFQCFDictionaryFromCFData(data.ref)};
    // ASSERT, because the lookups below need a dictionary.
    ASSERT_NE(read.ref, nullptr);
    // plistlib writes every carriage return as a line feed.
    EXPECT_TRUE(CFEqual(static_cast<CFTypeRef>(CFDictionaryGetValue(read.ref, CFSTR("lines"))),
                        CFSTR("one\ntwo\nthree\n")));
    // The reader's result is immutable, so "lines", the one entry that differs, is taken out of
    // mutable copies before comparing.
    Held<CFMutableDictionaryRef> rest{CFDictionaryCreateMutableCopy(nullptr, 0, read.ref)};
    Held<CFMutableDictionaryRef> value{
        CFDictionaryCreateMutableCopy(nullptr, 0, Held<CFDictionaryRef>{BuildValue()}.ref)};
    CFDictionaryRemoveValue(rest.ref, CFSTR("lines"));
    CFDictionaryRemoveValue(value.ref, CFSTR("lines"));
    EXPECT_TRUE(CFEqual(rest.ref, value.ref));
    int64_t min = 0;
    EXPECT_TRUE(CFQDictionaryGetNumber(read.ref, CFSTR("min"), &min));
    EXPECT_EQ(min, INT64_MIN);
    // This reader gives immutable containers, unlike the file reader when called with
    // kCFPropertyListMutableContainers.
    EXPECT_FALSE(QSCFDictionaryIsMutable(read.ref));
}

TEST(PropertyList, MalformedInputGivesNullAndOneLogLine)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
    auto plist = [&](const std::string& body) { return head + body + "</plist>"; };
    std::string deep33, deep32;
    for (int i = 0; i < 33; ++i) {
        // Each pass wraps one more array around the text, so the number of passes is the nesting
        // depth.
        deep33 = "<array>" + deep33 + "</array>";
    }
    for (int i = 0; i < 32; ++i) {
        deep32 = "<array>" + deep32 + "</array>";
    }
    // logged is a fragment of the expected message, so a case passes just when it is refused for
    // the intended reason. The values sit close to the limits: the integer is INT64_MAX + 1, the
    // date has month 13, and the cut at 60 bytes falls inside the closing key tag, after 43 bytes
    // of head and 17 of body.
    const struct {
        const char* name;
        std::string bytes;
        const wchar_t* logged;
    } cases[] = {
        {"root is an array", plist("<array><string>a</string></array>"), L"not a dictionary"},
        {"binary property list", std::string("bplist00\xD0\x08", 10), L"binary"},
        {"entity declarations",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\"><!ENTITY b "
         "\"&a;&a;&a;\">]><plist><dict><key>k</key><string>&b;</string></dict></plist>",
         L"DTD"},
        {"undefined entity",
         "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"x\" \"http://example.com/x.dtd\">"
         "<plist><dict><key>k</key><string>&ext;</string></dict></plist>",
         L"undefined entity"},
        {"nested 33 deep", plist(deep33), L"nested too deeply"},
        {"unknown element", plist("<dict><key>k</key><script/></dict>"), L"unknown element"},
        {"key without value", plist("<dict><key>k</key></dict>"), L"key without a value"},
        {"value without key", plist("<dict><string>v</string></dict>"), L"value without a key"},
        {"text inside a dictionary", plist("<dict>loose<key>k</key><true/></dict>"), L"text outside"},
        {"integer overflow", plist("<dict><key>k</key><integer>9223372036854775808</integer></dict>"),
         L"integer"},
        {"integer with junk", plist("<dict><key>k</key><integer>12a</integer></dict>"), L"integer"},
        {"bad Base64", plist("<dict><key>k</key><data>ab$c</data></dict>"), L"Base64"},
        {"bad date", plist("<dict><key>k</key><date>2024-13-01T00:00:00Z</date></dict>"), L"date"},
        {"two roots", plist("<dict/><dict/>"), L"more than one value"},
        {"no plist element", "<dict/>", L"<plist>"},
        {"not XML", "{ a = b; }", L"at byte"},
        {"truncated", plist("<dict><key>k</key><string>v</string></dict>").substr(0, 60), L"at byte"},
        {"empty", "", L"at byte"},
        {"bytes that are not UTF-8", plist("<dict><key>k</key><string>\xFF</string></dict>"), L"at byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count below starts from zero.
        qs_test::LogCapture log;
        Held<CFDataRef> data{Bytes(c.bytes)};
        Held<CFDictionaryRef> dict{CFQCFDictionaryFromCFData(data.ref)};
        EXPECT_EQ(dict.ref, nullptr);
        // Exactly one line: an error must not be reported again on the way out of nested elements.
        // ASSERT also protects Lines()[0] below.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Lines()[0].message.c_str();
    }
    // Dropping the first 7 and last 8 characters removes the outermost array tags. The 31 arrays
    // left plus the dictionary around them make 32 levels, the deepest nesting accepted.
    Held<CFDataRef> ok{Bytes(plist("<dict><key>k</key>" + deep32.substr(7, deep32.size() - 15) + "</dict>"))};
    Held<CFDictionaryRef> dict{CFQCFDictionaryFromCFData(ok.ref)};
    EXPECT_NE(dict.ref, nullptr) << "32 levels are accepted";
    EXPECT_EQ(CFQCFDictionaryFromCFData(nullptr), nullptr);
}

TEST(PropertyList, SizeCapIsASetting)
{
    const std::string small = "<plist><dict><key>k</key><string>v</string></dict></plist>";
    Held<CFDataRef> data{Bytes(small)};
    // The document has 58 bytes. A cap of 57 refuses it and a cap of 58 accepts it, so the cap is
    // the largest size allowed, not the first one refused.
    qs_settings::Set("PropertyListCap", std::to_string(small.size() - 1));
    qs_test::LogCapture log;
    EXPECT_EQ(CFQCFDictionaryFromCFData(data.ref), nullptr);
    EXPECT_TRUE(log.Contains(L"larger than"));
    qs_settings::Set("PropertyListCap", std::to_string(small.size()));
    Held<CFDictionaryRef> fits{CFQCFDictionaryFromCFData(data.ref)};
    EXPECT_NE(fits.ref, nullptr);
    // Later tests read the same setting, so the tiny cap must not stay behind.
    qs_settings::Set("PropertyListCap", "");
}

TEST(PropertyList, WriterRefusesWhatXmlCannotCarry)
{
    Held<CFMutableDictionaryRef> d;
    CFQDictionaryCreateMutable(&d.ref);
    // XML 1.0 does not allow U+0007, not even as a character reference, so the writer has to give
    // up on the whole dictionary.
    CFDictionarySetValue(d.ref, CFSTR("bell"), CFSTR("\a"));
    EXPECT_EQ(CFQCFDataFromCFDictionary(d.ref), nullptr);
    // Clears the bell entry, so that the next refusal can come from the number used as a key and
    // nothing else.
    CFDictionaryRemoveAllValues(d.ref);
    const int64_t n = 1;
    Held<CFNumberRef> key{CFNumberCreate(nullptr, kCFNumberSInt64Type, &n)};
    CFDictionarySetValue(d.ref, key.ref, CFSTR("v"));
    EXPECT_EQ(CFQCFDataFromCFDictionary(d.ref), nullptr);
    EXPECT_EQ(CFQCFDataFromCFDictionary(nullptr), nullptr);
}

TEST(PropertyList, FilesAreReadWithTheirErrors)
{
    qs_test::ScratchDir dir;
    dir.Write("good.plist", "<plist><dict><key>list</key><array/></dict></plist>");
    dir.Write("bad.plist", "<plist><dict>");
    ::mkdir((dir / "folder").c_str(), 0700);
    // Separates the ways a read can fail: content that does not parse, a path that was never
    // created, and a path that is a directory. Each has its own status.
    const struct {
        const char* name;
        int32_t status;
    } cases[] = {{"good.plist", kCFQNoErr},
                 {"bad.plist", kCFQCoreFoundationUnknownErr},
                 {"missing", -12},
                 {"folder", -13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FSRef ref{dir / c.name};
        Held<CFPropertyListRef> plist;
        EXPECT_EQ(CFQPropertyListCreateFromXMLFSRef(&ref, kCFPropertyListMutableContainers, &plist.ref),
                  c.status);
        // The output is set exactly when the status reports success.
        EXPECT_EQ(plist.ref != nullptr, c.status == kCFQNoErr);
        if (plist.ref != nullptr) {
            auto dict = static_cast<CFDictionaryRef>(plist.ref);
            // The option has to reach the nested array as well as the root, so both are checked.
            EXPECT_TRUE(QSCFDictionaryIsMutable(dict));
            EXPECT_TRUE(
                QSCFArrayIsMutable(static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("list")))));
        }
    }
}
