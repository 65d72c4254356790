/*
 * Checks how property list XML becomes a tree of typed elements, and how the static helpers look
 * things up in it. Most tests wrap a body in the common header, parse it, and read the result
 * through the helpers or by casting an element's value. Dictionaries and arrays are multimaps, by
 * key name and by value type, so duplicates survive and array items come out grouped by type.
 * Where a failure gives no more than an empty element or false, a log capture opened before the
 * call tells the cases apart. The last tests cover nesting depth, memory kept after failed parses,
 * and parsers on several threads.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's runtime
#else
#include <malloc.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "common/SystemUtils/PListParser.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using namespace VELMAR_COMMON;

namespace {

// Ends with the plist element still open. Plist() closes it; the test of failed parses also uses
// the header alone and writes its own ending.
const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n";

// The body goes in unescaped, so callers can pass any markup, broken markup included. An empty
// body leaves a plist element holding nothing but white space.
std::string Plist(const std::string& body)
{
    return std::string(kHead) + body + "\n</plist>\n";
}

// What Python's plistlib writes for the value expression.
std::string PythonPlist(const std::string& valueExpr)
{
    // The folder object lives to the end of the function, so the script still exists while python3
    // runs it.
    qs_test::ScratchDir dir;
    const std::string script = dir.Write("mk.py", "import plistlib, datetime, sys\n"
                                                  "sys.stdout.write(plistlib.dumps(" +
                                                      valueExpr + ").decode('utf-8'))\n");
    int status = 0;
    std::string out = qs_test::ShellRun("python3 '" + script + "'", &status);
    // ASSERT_EQ would not compile in a function that returns a value. The test therefore goes on
    // with whatever was printed, and its later checks fail too.
    EXPECT_EQ(status, 0) << "python3 plistlib failed";
    return out;
}

// Heap bytes in use by the whole process.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer replaces malloc, so glibc's own statistics would miss the memory in use.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
    // needed.
    return info.uordblks + info.hblkhd;
#endif
}

// any_cast wants the exact stored type: an integer element must be read as int32_t, not as long.
// Another type throws, which gtest reports as a failure of the test.
template <typename T> T As(const XMLNodeElement& e)
{
    return boost::any_cast<T>(e.m_NodeValue);
}

// Expects the key exactly once. A missing key gives a default element instead of dereferencing
// end(), so the test can go on to its next check.
XMLNodeElement Only(const XMLNodeDictionary& dict, const std::string& key)
{
    EXPECT_EQ(dict.count(key), 1u) << key;
    auto it = dict.find(key);
    return it == dict.end() ? XMLNodeElement() : it->second;
}

// Makes one "name:text" entry per item in the container's order. Items other than strings have no
// text after the colon, and an untyped element becomes a lone ":".
std::vector<std::string> Names(const XMLNodeArray& items)
{
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(
            item.second.m_NodeName + ":" +
            (item.second.m_NodeType == XMLNodeValueType_String ? As<std::string>(item.second) : ""));
    return names;
}

TEST(PListParser, ReadsEveryValueKindThatPlistlibWrites)
{
    // The 60 data bytes become 80 Base64 characters, enough for plistlib to break the line. The
    // list mixes its types on purpose, to show the grouping checked below.
    const std::string xml =
        PythonPlist("{'name': 'Disk \\u00e9 & <one>', 'count': -17, 'ratio': 0.25, 'yes': True, 'no': False,"
                    " 'when': datetime.datetime(2024, 1, 2, 3, 4, 5), 'blob': bytes(range(60)),"
                    " 'list': ['b', 3, {'inner': 'x'}, 'a'], 'nested': {'deeper': {'version': '1.2'}}}");
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(xml);
    ASSERT_EQ(root.m_NodeType, XMLNodeValueType_Dictionary);
    EXPECT_EQ(root.m_NodeName, "dict");

    XMLNodeDictionary dict;
    ASSERT_TRUE(CPListParser::GetNodeValueAsMap(root, dict));
    // Nine counts the outer keys alone; the keys inside list and nested belong to their own
    // elements.
    EXPECT_EQ(dict.size(), 9u);

    std::string text;
    EXPECT_TRUE(CPListParser::GetNodeValueAsString(Only(dict, "name"), text));
    EXPECT_EQ(text, "Disk \xc3\xa9 & <one>"); // references resolved, UTF-8 kept

    const XMLNodeElement count = Only(dict, "count");
    EXPECT_EQ(count.m_NodeType, XMLNodeValueType_Integer);
    EXPECT_EQ(As<int32_t>(count), -17);
    EXPECT_DOUBLE_EQ(As<double>(Only(dict, "ratio")), 0.25);
    EXPECT_EQ(Only(dict, "yes").m_NodeType, XMLNodeValueType_True);
    EXPECT_TRUE(As<bool>(Only(dict, "yes")));
    EXPECT_EQ(Only(dict, "no").m_NodeType, XMLNodeValueType_False);
    EXPECT_FALSE(As<bool>(Only(dict, "no")));

    const XMLNodeElement when = Only(dict, "when");
    EXPECT_EQ(when.m_NodeType, XMLNodeValueType_Date);
    // A date is not converted: the element keeps the text as a string, under its own node type.
    EXPECT_EQ(As<std::string>(when), "2024-01-02T03:04:05Z");
    EXPECT_FALSE(CPListParser::GetNodeValueAsString(when, text)); // only "string" reads as text

    // Data keeps its Base64 text as written, line breaks included.
    const XMLNodeElement blob = Only(dict, "blob");
    EXPECT_EQ(blob.m_NodeType, XMLNodeValueType_Data);
    const std::string base64 = As<std::string>(blob);
    EXPECT_NE(base64.find('\n'), std::string::npos);
    // Bytes 0 to 5 encode as AAEC and AwQF, so this finds the start of the data.
    EXPECT_NE(base64.find("AAECAwQF"), std::string::npos);
    EXPECT_FALSE(CPListParser::GetNodeValueAsString(blob, text));

    // Array items are grouped by type: dict, then the strings in order, then the integer.
    XMLNodeArray list;
    ASSERT_TRUE(CPListParser::GetNodeValueAsArray(Only(dict, "list"), list));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"dict:", "string:b", "string:a", "integer:"}));

    XMLNodeDictionary nested;
    ASSERT_TRUE(CPListParser::GetNodeValueAsMap(Only(dict, "nested"), nested));
    XMLNodeElement version;
    ASSERT_TRUE(CPListParser::FindNode(Only(nested, "deeper"), XMLNodeKeyType_Version, version));
    EXPECT_TRUE(CPListParser::GetNodeValueAsString(version, text));
    EXPECT_EQ(text, "1.2");
}

TEST(PListParser, TopLevelArrayAndLaterRootChildrenIgnored)
{
    CPListParser parser;
    // Only the first element inside "plist" counts.
    XMLNodeElement e = parser.ParsePlistBuffer(Plist("<array/><dict/>"));
    EXPECT_EQ(e.m_NodeName, "array");
    EXPECT_EQ(e.m_NodeType, XMLNodeValueType_Array);
    XMLNodeArray items;
    EXPECT_TRUE(CPListParser::GetNodeValueAsArray(e, items));
    EXPECT_TRUE(items.empty());

    // The same parser reads another document after the first.
    qs_test::LogCapture log;
    e = parser.ParsePlistBuffer(Plist("<dict/>"));
    EXPECT_EQ(e.m_NodeType, XMLNodeValueType_Dictionary);
    XMLNodeElement found;
    EXPECT_FALSE(CPListParser::FindNode(e, XMLNodeKeyType_Name, found));
    // A dictionary that is really empty is an ordinary miss. The message belongs to a dictionary
    // element whose map cannot be read, as with the mismatched element in
    // LookupsOnArraysAndOtherTypes.
    EXPECT_FALSE(log.Contains(L"Parent Node is empty dictionary"));
}

TEST(PListParser, DuplicateKeysKeptInDocumentOrder)
{
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(
        Plist("<dict><key>version</key><string>first</string><key>path</key><string>/p</string>"
              "<key>version</key><string>second</string></dict>"));
    XMLNodeDictionary dict;
    ASSERT_TRUE(CPListParser::GetNodeValueAsMap(root, dict));
    EXPECT_EQ(dict.count("version"), 2u);

    XMLNodeElement one;
    ASSERT_TRUE(CPListParser::FindNode(root, XMLNodeKeyType_Version, one));
    EXPECT_EQ(As<std::string>(one), "first");

    std::multimap<XMLNodeKeyType, XMLNodeElement> found;
    ASSERT_TRUE(CPListParser::FindNodes(root, {XMLNodeKeyType_Version}, found));
    ASSERT_EQ(found.size(), 2u);
    auto it = found.begin();
    EXPECT_EQ(As<std::string>(it->second), "first");
    EXPECT_EQ(As<std::string>((++it)->second), "second");

    // found still holds the two entries of the call before. Two versions and one path make 3, not
    // 5, so the output is emptied first.
    ASSERT_TRUE(CPListParser::FindNodes(root, {XMLNodeKeyType_Version, XMLNodeKeyType_Path}, found));
    EXPECT_EQ(found.size(), 3u);
    EXPECT_FALSE(CPListParser::FindNodes(root, {XMLNodeKeyType_Name}, found));
    // The output is emptied on a failed search as well, so no old matches are left behind.
    EXPECT_TRUE(found.empty());
}

TEST(PListParser, BrokenDictionaryKeepsPairsBeforeTheFault)
{
    CPListParser parser;
    qs_test::LogCapture log;
    // Four dictionaries with one fault each: two keys in a row, a key at the end without a value,
    // an empty key, and a value without a key. A plain string follows them.
    const XMLNodeElement root = parser.ParsePlistBuffer(
        Plist("<array>"
              "<dict><key>a</key><string>1</string><key>b</key><key>c</key><string>3</string></dict>"
              "<dict><key>x</key><string>9</string><key>dangling</key></dict>"
              "<dict><key/><string>dropped</string><key>after</key><string>kept</string></dict>"
              "<dict><string>no key</string></dict>"
              "<string>later item</string>"
              "</array>"));
    XMLNodeArray items;
    ASSERT_TRUE(CPListParser::GetNodeValueAsArray(root, items));
    // A fault ends or thins out its own dictionary but costs the array nothing: all four
    // dictionaries and the string after them are there.
    ASSERT_EQ(items.count(XMLNodeValueType_Dictionary), 4u);
    EXPECT_EQ(items.count(XMLNodeValueType_String), 1u);

    std::vector<XMLNodeDictionary> dicts;
    for (auto range = items.equal_range(XMLNodeValueType_Dictionary); range.first != range.second;
         ++range.first) {
        XMLNodeDictionary d;
        ASSERT_TRUE(CPListParser::GetNodeValueAsMap(range.first->second, d));
        dicts.push_back(d);
    }
    EXPECT_EQ(dicts[0].size(), 1u); // two keys in a row stop after "a"
    EXPECT_EQ(dicts[0].count("a"), 1u);
    EXPECT_EQ(dicts[1].size(), 1u); // a trailing key stops after "x"
    EXPECT_EQ(dicts[2].size(), 1u); // an empty key drops its value only
    EXPECT_EQ(As<std::string>(Only(dicts[2], "after")), "kept");
    EXPECT_TRUE(dicts[3].empty());

    // The message puts the key right before the next word, so key b gives "bbut" and dangling
    // gives "danglingbut".
    EXPECT_TRUE(
        log.Contains(L"ParseDictionary: XML dictionary value expected for key bbut found another key node"));
    EXPECT_TRUE(
        log.Contains(L"ParseDictionary: XML dictionary value expected for key danglingbut not found"));
    EXPECT_TRUE(log.Contains(L"ParseDictionary: XML dictionary key expected but not found"));
}

TEST(PListParser, UnknownTagsGiveUntypedElements)
{
    CPListParser parser;
    qs_test::LogCapture log;
    const XMLNodeElement root = parser.ParsePlistBuffer(
        Plist("<array><string>B</string><dict/><string>A</string><blob>?</blob></array>"));
    XMLNodeArray items;
    ASSERT_TRUE(CPListParser::GetNodeValueAsArray(root, items));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.begin()->first, XMLNodeValueType_Unknown); // sorts before all others
    EXPECT_EQ(items.begin()->second.m_NodeName, "");
    EXPECT_TRUE(items.begin()->second.m_NodeValue.empty());
    // The document order is B, dict, A, blob. Grouping moves the untyped element to the front and
    // the dict before the strings, while B stays ahead of A as written.
    EXPECT_EQ(Names(items), (std::vector<std::string>{":", "dict:", "string:B", "string:A"}));
    EXPECT_TRUE(log.Contains(L"Parse: XML unknown node type blob"));

    // As a dictionary value the pair is kept, but FindNode reports it missing.
    const XMLNodeElement dict = parser.ParsePlistBuffer(Plist("<dict><key>Name</key><thing/></dict>"));
    XMLNodeDictionary pairs;
    ASSERT_TRUE(CPListParser::GetNodeValueAsMap(dict, pairs));
    EXPECT_EQ(pairs.size(), 1u);
    XMLNodeElement found;
    // An untyped value counts as not found, so the size of the map and the result of a lookup can
    // disagree.
    EXPECT_FALSE(CPListParser::FindNode(dict, XMLNodeKeyType_Name, found));

    // A whole document in an unknown root tag converts to nothing.
    EXPECT_EQ(parser.ParsePlistBuffer(Plist("<set/>")).m_NodeType, XMLNodeValueType_Unknown);
}

TEST(PListParser, NonPlistDocumentsGiveTheEmptyElement)
{
    // One input that must give the empty element. The logged text tells XML the reader refuses
    // from well-formed XML that merely has no plist value, which must pass without a log line.
    struct Case {
        const char* what;
        std::string xml;
        const wchar_t* logged; // nullptr: no error line
    };
    const std::vector<Case> cases = {
        {"empty text", "", L"ParsePlistBuffer: Parser Done failed. APR Error - "},
        {"not well-formed", "<plist><dict><key>a</key></plist>", L"ParsePlistBuffer: XML Error : "},
        {"plain text", "just words", L"ParsePlistBuffer: XML Error : "},
        {"other root", "<?xml version=\"1.0\"?><root><dict/></root>", nullptr},
        {"empty plist", Plist(""), nullptr},
        {"plist with text only", "<plist>words</plist>", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps lines of an earlier case from satisfying or spoiling
        // this one.
        qs_test::LogCapture log;
        CPListParser parser;
        const XMLNodeElement e = parser.ParsePlistBuffer(c.xml);
        EXPECT_EQ(e.m_NodeType, XMLNodeValueType_Unknown) << c.what;
        EXPECT_EQ(e.m_NodeName, "") << c.what;
        EXPECT_TRUE(e.m_NodeValue.empty()) << c.what;
        if (c.logged != nullptr)
            EXPECT_TRUE(log.Contains(c.logged)) << c.what;
        else
            EXPECT_TRUE(log.Lines().empty()) << c.what;
    }
}

TEST(PListParser, NumbersAndBooleansConvertLikeTheCLibrary)
{
    CPListParser parser;
    // Integers skip leading blanks and stop at the first character that is not a digit, so "
    // 42abc" gives 42 and "x" gives 0. Booleans go by the tag, whatever text is inside. Cut to 32
    // bits, 500107862016 would turn into the believable 1891655680.
    const XMLNodeElement root = parser.ParsePlistBuffer(
        Plist("<dict><key>a</key><integer> 42abc</integer><key>b</key><integer>x</integer>"
              "<key>c</key><real>1.5</real><key>d</key><true>ignored</true><key>e</key><false>1</false>"
              "<key>f</key><integer>500107862016</integer><key>g</key><integer>-500107862016</integer>"
              "<key>h</key><integer/></dict>"));
    XMLNodeDictionary d;
    ASSERT_TRUE(CPListParser::GetNodeValueAsMap(root, d));
    EXPECT_EQ(As<int32_t>(Only(d, "a")), 42);
    EXPECT_EQ(As<int32_t>(Only(d, "b")), 0);
    EXPECT_DOUBLE_EQ(As<double>(Only(d, "c")), 1.5);
    EXPECT_TRUE(As<bool>(Only(d, "d")));
    EXPECT_FALSE(As<bool>(Only(d, "e")));
    // Out of the 32-bit range: saturated, never a wrapped value.
    EXPECT_EQ(As<int32_t>(Only(d, "f")), INT32_MAX);
    EXPECT_EQ(As<int32_t>(Only(d, "g")), INT32_MIN);
    EXPECT_EQ(As<int32_t>(Only(d, "h")), 0);
}

TEST(PListParser, KeyTable)
{
    // The numbers fix the enum's values, so reordering the enum fails here. Names must match in
    // case: "Name" is listed and "name" is not, while for "version" it is the other way round.
    // Unlisted names give -1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", -1},       {"Name", 18},         {"name", -1},         {"_name", 0},
        {"version", 5}, {"platform_UUID", 7}, {"serial_number", 8}, {"MountPoint", 14},
        {"Roles", 17},  {"Version", -1},      {"unlisted", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPListParser::GetXMLNodeKeyType(c.first), c.second) << c.first;
    EXPECT_EQ(CPListParser::XMLNODE_ITEMS, "_items");
    EXPECT_EQ(CPListParser::XMLNODE_DATE, "lastModified");
    EXPECT_EQ(CPListParser::XMLNODE_INFO, "info");
}

TEST(PListParser, LookupsOnArraysAndOtherTypes)
{
    CPListParser parser;
    const XMLNodeElement array = parser.ParsePlistBuffer(Plist(
        "<array><string>Abc</string><string>aBC</string><string></string><dict/><string>Z</string></array>"));
    XMLNodeElement found;
    EXPECT_FALSE(CPListParser::FindNode(array, XMLNodeKeyType_Name, found));
    std::multimap<XMLNodeKeyType, XMLNodeElement> many;
    EXPECT_FALSE(CPListParser::FindNodes(array, {XMLNodeKeyType_Name, XMLNodeKeyType_Version}, many));

    {
        qs_test::LogCapture log;
        std::set<std::string> set;
        EXPECT_TRUE(CPListParser::GetNodeValueAsStringSet(array, set, true));
        // Lower-casing merges "Abc" and "aBC" into one entry. The empty string is dropped without
        // a log line, and the dictionary is skipped with one, yet the call still succeeds.
        EXPECT_EQ(set, (std::set<std::string>{"abc", "z"}));
        EXPECT_EQ(log.Count(L"GetNodeValueAsString: Node type is not string. Node type - 0"), 1u);
    }
    std::set<std::string> kept{"pre"};
    EXPECT_TRUE(CPListParser::GetNodeValueAsStringSet(array, kept, false));
    // The set is added to, not emptied first, unlike the output of FindNodes.
    EXPECT_EQ(kept, (std::set<std::string>{"pre", "Abc", "aBC", "Z"}));

    // Wrong types are refused and leave the output alone.
    XMLNodeDictionary dict{{"k", XMLNodeElement()}};
    EXPECT_FALSE(CPListParser::GetNodeValueAsMap(array, dict));
    EXPECT_EQ(dict.size(), 1u);
    std::set<std::string> none;
    EXPECT_FALSE(CPListParser::GetNodeValueAsStringSet(XMLNodeElement(), none, false));

    // A type that does not match its value is a caught failure.
    XMLNodeElement liar;
    // Claims to be a dictionary but holds a string, so reading its map throws inside the helper.
    // The exception must end there and come back as false.
    liar.m_NodeType = XMLNodeValueType_Dictionary;
    liar.m_NodeValue = std::string("not a dict");
    qs_test::LogCapture log;
    EXPECT_FALSE(CPListParser::GetNodeValueAsMap(liar, dict));
    EXPECT_TRUE(log.Contains(L"GetNodeValueAsMap: Caught exception. Exception - "));
    EXPECT_FALSE(CPListParser::FindNode(liar, XMLNodeKeyType_Name, found));
    EXPECT_TRUE(log.Contains(L"FindNode: Parent Node is empty dictionary."));
    EXPECT_FALSE(CPListParser::FindNode(XMLNodeElement(), XMLNodeKeyType_Name, found));
    EXPECT_TRUE(log.Contains(L"FindNode: Invalid node type - -1"));
}

TEST(PListParser, FindNodeWithUnknownKeyTakesFirstUnlistedKey)
{
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(
        Plist("<dict><key>Name</key><string>listed</string><key>alpha</key><string>first unlisted</string>"
              "<key>beta</key><string>second</string></dict>"));
    XMLNodeElement found;
    // Each unlisted name has the type Unknown, so searching for that type matches the first such
    // key: "Name" is listed and passed over, and "alpha" is taken before "beta".
    ASSERT_TRUE(CPListParser::FindNode(root, XMLNodeKeyType_Unknown, found));
    EXPECT_EQ(As<std::string>(found), "first unlisted");
}

TEST(PListParser, StringContentWithMarkupIsRenderedBack)
{
    CPListParser parser;
    const XMLNodeElement e = parser.ParsePlistBuffer(Plist("<string>a<b>bold</b> &amp; c</string>"));
    EXPECT_EQ(e.m_NodeType, XMLNodeValueType_String);
    const std::string text = As<std::string>(e);
    // The checks pin the start, the inner word and the resolved ampersand, but leave open how the
    // inner tags are written out.
    EXPECT_EQ(text.substr(0, 1), "a");
    EXPECT_NE(text.find("bold"), std::string::npos);
    EXPECT_NE(text.find(" & c"), std::string::npos);
}

// Puts depth copies of open before the core and as many of close after it: "<array>" at depth 2
// with an empty core gives <array><array></array></array>.
std::string Nested(const std::string& open, const std::string& close, int depth, const std::string& core)
{
    std::string s;
    // At depth 200000 the array tags alone take 15 characters per level, 3 million in all, so the
    // space is reserved once.
    s.reserve(depth * (open.size() + close.size()) + core.size());
    for (int i = 0; i < depth; ++i)
        s += open;
    s += core;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

TEST(PListParser, DeepNestingIsRejectedNotRecursed)
{
    CPListParser parser;
    const int limit = CPListParser::MAX_NESTING_DEPTH;
    // At the limit the document converts.
    XMLNodeElement ok = parser.ParsePlistBuffer(Plist(Nested("<array>", "</array>", limit, "")));
    EXPECT_EQ(ok.m_NodeType, XMLNodeValueType_Array);

    {
        qs_test::LogCapture log;
        // One level too many rejects the whole document; it is not cut off at the limit.
        const XMLNodeElement e =
            parser.ParsePlistBuffer(Plist(Nested("<dict><key>k</key>", "</dict>", limit + 1, "<true/>")));
        EXPECT_EQ(e.m_NodeType, XMLNodeValueType_Unknown);
        // The message spells out 128, so this text has to change along with MAX_NESTING_DEPTH.
        EXPECT_TRUE(log.Contains(L"ParsePlistBuffer: XML nesting deeper than 128 levels rejected"));
    }
    // Far deeper documents end in the XML reader already; either way nothing recurses.
    struct Case {
        const char* what;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"very deep arrays", Nested("<array>", "</array>", 200000, "")},
        {"deep dictionaries", Nested("<dict><key>k</key>", "</dict>", 100000, "<string/>")},
        {"deep markup inside a string", "<string>" + Nested("<b>", "</b>", 200000, "x") + "</string>"},
    };
    for (const Case& c : cases) {
        qs_test::LogCapture log;
        const XMLNodeElement e = parser.ParsePlistBuffer(Plist(c.body));
        EXPECT_EQ(e.m_NodeType, XMLNodeValueType_Unknown) << c.what;
        // Any log line will do, because the wording depends on which layer refuses the document.
        EXPECT_FALSE(log.Lines().empty()) << c.what;
    }
    // The parser is still usable afterwards.
    EXPECT_EQ(parser.ParsePlistBuffer(Plist("<string>s</string>")).m_NodeType, XMLNodeValueType_String);
}

// A parser reused across bad inputs keeps nothing of the failed parses: the
// expat parser and its buffers live in the pool, which every parse releases.
TEST(PListParser, FailedParsesDoNotGrowTheParser)
{
    // Each input fails at another point, so the clean-up is tested on more than one way out of the
    // parser.
    const std::vector<std::string> bad = {
        "<plist><dict><key>a</key><string>" + std::string(2000, 'x'), // unclosed: fails when done
        "<plist><dict></array></plist>",                              // mismatched: fails when fed
        std::string(kHead) + "<dict>\x01</dict></plist>",             // bad character
    };
    CPListParser parser;
    // The first failures may allocate blocks that are kept for reuse. Running each input once
    // before measuring keeps that one-time cost out of the difference.
    for (const std::string& xml : bad) // warm the pool's free blocks
        EXPECT_EQ(parser.ParsePlistBuffer(xml).m_NodeType, XMLNodeValueType_Unknown);
    const size_t before = HeapInUse();
    // 600 rounds over three inputs are 200 of each. The limit of 512 KB leaves about 870 bytes per
    // parse, room for noise but far less than a kept parser.
    for (int i = 0; i < 600; ++i)
        parser.ParsePlistBuffer(bad[size_t(i) % bad.size()]);
    const size_t after = HeapInUse();
    // Kept state was about 11 kB per failed parse (6.6 MB here).
    EXPECT_LT(after, before + 512 * 1024) << "grew by " << (after - before) << " bytes";
    EXPECT_EQ(parser.ParsePlistBuffer(Plist("<string>s</string>")).m_NodeType, XMLNodeValueType_String);
}

TEST(PListParser, ParsersOnSeveralThreadsAtOnce)
{
    const std::string xml =
        Plist("<dict><key>_items</key><array><dict><key>platform_UUID</key><string>U-1</string>"
              "<key>serial_number</key><string>S-1</string></dict></array></dict>");
    constexpr int kThreads = 8;
    // Each thread writes to its own slot, and the vector gets its full size before any thread
    // starts, so the counts need no lock.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                CPListParser parser; // each its own, created and destroyed concurrently
                XMLNodeElement root = parser.ParsePlistBuffer(xml);
                XMLNodeDictionary top;
                XMLNodeArray items;
                std::multimap<XMLNodeKeyType, XMLNodeElement> found;
                // The order of the conditions matters: the iterators from find and begin are used
                // only after the counts show that the entry exists. A failed step just leaves the
                // count short, and the main thread reports it.
                if (CPListParser::GetNodeValueAsMap(root, top) && top.count("_items") == 1 &&
                    CPListParser::GetNodeValueAsArray(top.find("_items")->second, items) &&
                    items.size() == 1 &&
                    CPListParser::FindNodes(items.begin()->second,
                                            {XMLNodeKeyType_PlatformUUID, XMLNodeKeyType_SerialNumber},
                                            found) &&
                    found.size() == 2)
                    ++good[t];
            }
        });
    }
    // Joining must come before the counts are read, and before the vector goes away, since
    // destroying a thread that is still joinable ends the program.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(good[t], 50) << "thread " << t;
}

} // namespace
