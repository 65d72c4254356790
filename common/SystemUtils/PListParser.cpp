#include "common/SystemUtils/PListParser.h"

#include <climits>
#include <cstdlib>
#include <locale.h>
#include <mutex>
#include <vector>

#include <apr_allocator.h>
#include <apr_general.h>
#include <apr_pools.h>
#include <apr_strings.h>
#include <apr_xml.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

const std::string CPListParser::XMLNODE_KEY = "key";
const std::string CPListParser::XMLNODE_PLIST = "plist";
const std::string CPListParser::XMLNODE_ITEMS = "_items";
const std::string CPListParser::XMLNODE_DATE = "lastModified";
const std::string CPListParser::XMLNODE_INFO = "info";
const std::string CPListParser::XMLNODE_DICTIONARY = "dict";
const std::string CPListParser::XMLNODE_ARRAY = "array";
const std::string CPListParser::XMLNODE_STRING = "string";
const std::string CPListParser::XMLNODE_INTEGER = "integer";
const std::string CPListParser::XMLNODE_REAL = "real";
const std::string CPListParser::XMLNODE_FALSE = "false";
const std::string CPListParser::XMLNODE_TRUE = "true";
const std::string CPListParser::XMLNODE_NAME_DATE = "date";
const std::string CPListParser::XMLNODE_DATA = "data";

const std::map<std::string, XMLNodeKeyType> CPListParser::m_XMLNodeTypeMap = {
    {"_name", XMLNodeKeyType_Name_},
    {"app_store", XMLNodeKeyType_AppStore},
    {"has64BitIntelCode", XMLNodeKeyType_Has64BitIntelCode},
    {"path", XMLNodeKeyType_Path},
    {"runtime_environment", XMLNodeKeyType_RuntimeEnvironment},
    {"version", XMLNodeKeyType_Version},
    {"platform_UUID", XMLNodeKeyType_PlatformUUID},
    {"serial_number", XMLNodeKeyType_SerialNumber},
    {"AllDisksAndPartitions", XMLNodeKeyType_AllDisksAndPartitions},
    {"Partitions", XMLNodeKeyType_Partitions},
    {"Content", XMLNodeKeyType_Content},
    {"DeviceIdentifier", XMLNodeKeyType_DeviceIdentifier},
    {"VolumeName", XMLNodeKeyType_VolumeName},
    {"MountPoint", XMLNodeKeyType_MountPoint},
    {"Containers", XMLNodeKeyType_Containers},
    {"Volumes", XMLNodeKeyType_Volumes},
    {"Roles", XMLNodeKeyType_Roles},
    {"Name", XMLNodeKeyType_Name},
};

namespace {

const apr_size_t kPoolMaxFree = 33554432; // memory a parser's allocator keeps after a clear

// APR keeps a plain (unlocked) initialisation count, so it is initialised
// once for the whole process instead of once per parser.
void InitialiseAprOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { apr_initialize(); });
}

std::string AprErrorText(apr_status_t status)
{
    char buf[255] = {0};
    apr_strerror(status, buf, sizeof buf);
    return buf;
}

std::string ParserErrorText(apr_xml_parser* parser)
{
    char buf[255] = {0};
    const char* text = apr_xml_parser_geterror(parser, buf, sizeof buf);
    return text != nullptr ? text : "";
}

// Depth of the element tree below elem (elem itself counts 1), walked without
// recursion; stops counting past limit.
int TreeDepth(const apr_xml_elem* elem, int limit)
{
    int depth = 0;
    int maxDepth = 0;
    const apr_xml_elem* cur = elem;
    while (cur != nullptr) {
        ++depth;
        if (depth > maxDepth)
            maxDepth = depth;
        if (maxDepth > limit)
            return maxDepth;
        if (cur->first_child != nullptr) {
            cur = cur->first_child;
            continue;
        }
        // Climb until a sibling is found or the start element is reached.
        while (cur != nullptr) {
            if (cur == elem)
                return maxDepth;
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            --depth;
        }
        if (cur != nullptr)
            --depth; // the sibling is re-counted at the top of the loop
    }
    return maxDepth;
}

// atoi-like: leading white space, optional sign, decimal digits up to the
// first other character, 0 when none; saturates at the 32-bit range.
int32_t ToInt32(const std::string& text)
{
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// atof-like, always with "." as the decimal mark as property lists write it.
double ToDouble(const std::string& text)
{
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

bool HasName(const apr_xml_elem* e)
{
    return e != nullptr && e->name != nullptr && e->name[0] != '\0';
}

} // namespace

Logger& CPListParser::logger()
{
    static Logger s_logger("Common.PListParser");
    return s_logger;
}

CPListParser::CPListParser()
{
    InitialiseAprOnce();
    // A pool with an allocator of its own: what a parse took goes back when
    // the parser goes, instead of staying in the free list of the process's
    // global allocator, which every pool created without a parent shares.
    if (apr_pool_create_unmanaged_ex(&m_Pool, nullptr, nullptr) != APR_SUCCESS) {
        m_Pool = nullptr;
        return;
    }
    apr_allocator_t* allocator = apr_pool_allocator_get(m_Pool);
    if (allocator != nullptr)
        apr_allocator_max_free_set(allocator, kPoolMaxFree);
}

CPListParser::~CPListParser()
{
    if (m_Pool != nullptr)
        apr_pool_destroy(m_Pool);
}

XMLNodeElement CPListParser::ParsePlistBuffer(const std::string& xml)
{
    XMLNodeElement result;
    if (m_Pool == nullptr) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: APR Pool not created");
        return result;
    }
    // Everything a parse leaves in the pool (the expat parser, its buffers
    // and the tree) is released on every way out, failures included.
    struct PoolClear {
        apr_pool_t* pool;
        ~PoolClear() { apr_pool_clear(pool); }
    } clear{m_Pool};
    apr_xml_parser* parser = apr_xml_parser_create(m_Pool);
    if (parser == nullptr) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: Failed to create Parser. APR Error - "
                                   << Logging::Widen(AprErrorText(0)));
        return result;
    }
    apr_status_t status = apr_xml_parser_feed(parser, xml.data(), xml.size());
    if (status != APR_SUCCESS) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: Parser Feed failed. APR Error - "
                                   << Logging::Widen(AprErrorText(status)));
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: XML Error : " << Logging::Widen(ParserErrorText(parser)));
        return result;
    }
    apr_xml_doc* doc = nullptr;
    status = apr_xml_parser_done(parser, &doc);
    if (status != APR_SUCCESS) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: Parser Done failed. APR Error - "
                                   << Logging::Widen(AprErrorText(status)));
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: XML Error : " << Logging::Widen(ParserErrorText(parser)));
        return result;
    }
    if (doc == nullptr || doc->root == nullptr) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: XML Doc not created.");
        return result;
    }
    const apr_xml_elem* root = doc->root;
    if (root->name == nullptr || XMLNODE_PLIST != root->name || root->first_child == nullptr)
        return result;
    // The conversion (and APR's own text rendering) recurse per level.
    const int depth = TreeDepth(root->first_child, MAX_NESTING_DEPTH);
    if (depth > MAX_NESTING_DEPTH) {
        QS_LOG_ERROR(logger(), L"ParsePlistBuffer: XML nesting deeper than " << MAX_NESTING_DEPTH
                                                                             << L" levels rejected");
        return result;
    }
    return Parse(root->first_child);
}

XMLNodeElement CPListParser::Parse(const apr_xml_elem* element)
{
    XMLNodeElement result;
    if (!HasName(element))
        return result;
    const std::string tag = element->name;
    if (tag == XMLNODE_DICTIONARY) {
        result.m_NodeValue = ParseDictionary(element);
        result.m_NodeType = XMLNodeValueType_Dictionary;
    } else if (tag == XMLNODE_ARRAY) {
        result.m_NodeValue = ParseArray(element);
        result.m_NodeType = XMLNodeValueType_Array;
    } else if (tag == XMLNODE_STRING) {
        result.m_NodeValue = ParseNode(element);
        result.m_NodeType = XMLNodeValueType_String;
    } else if (tag == XMLNODE_INTEGER) {
        result.m_NodeValue = ToInt32(ParseNode(element));
        result.m_NodeType = XMLNodeValueType_Integer;
    } else if (tag == XMLNODE_REAL) {
        result.m_NodeValue = ToDouble(ParseNode(element));
        result.m_NodeType = XMLNodeValueType_Real;
    } else if (tag == XMLNODE_FALSE) {
        result.m_NodeValue = false;
        result.m_NodeType = XMLNodeValueType_False;
    } else if (tag == XMLNODE_TRUE) {
        result.m_NodeValue = true;
        result.m_NodeType = XMLNodeValueType_True;
    } else if (tag == XMLNODE_DATA) {
        result.m_NodeValue = ParseNode(element);
        result.m_NodeType = XMLNodeValueType_Data;
    } else if (tag == XMLNODE_NAME_DATE) {
        result.m_NodeValue = ParseNode(element);
        result.m_NodeType = XMLNodeValueType_Date;
    } else {
        QS_LOG_ERROR(logger(), L"Parse: XML unknown node type " << Logging::Widen(tag));
        return result;
    }
    result.m_NodeName = tag;
    return result;
}

std::string CPListParser::ParseNode(const apr_xml_elem* element)
{
    if (element == nullptr || (element->first_child == nullptr && element->first_cdata.first == nullptr))
        return std::string();
    const char* buf = nullptr;
    apr_size_t size = 0;
    apr_xml_to_text(m_Pool, element, APR_XML_X2T_INNER, nullptr, nullptr, &buf, &size);
    if (buf == nullptr)
        return std::string();
    return std::string(buf);
}

XMLNodeDictionary CPListParser::ParseDictionary(const apr_xml_elem* element)
{
    XMLNodeDictionary dict;
    for (const apr_xml_elem* child = element->first_child; child != nullptr;) {
        if (!HasName(child)) {
            QS_LOG_ERROR(logger(), L"ParseDictionary: XML dictionary child node name expected but not found");
            break;
        }
        if (XMLNODE_KEY != child->name) {
            QS_LOG_ERROR(logger(), L"ParseDictionary: XML dictionary key expected but not found");
            break;
        }
        const std::string key = ParseNode(child);
        const apr_xml_elem* value = child->next;
        if (value == nullptr) {
            QS_LOG_ERROR(logger(), L"ParseDictionary: XML dictionary value expected for key "
                                       << Logging::Widen(key) << L"but not found");
            break;
        }
        if (HasName(value) && XMLNODE_KEY == value->name) {
            QS_LOG_ERROR(logger(), L"ParseDictionary: XML dictionary value expected for key "
                                       << Logging::Widen(key) << L"but found another key node");
            break;
        }
        if (!key.empty())
            dict.emplace(key, Parse(value)); // after any equal keys
        child = value->next;
    }
    return dict;
}

XMLNodeArray CPListParser::ParseArray(const apr_xml_elem* element)
{
    XMLNodeArray items;
    for (const apr_xml_elem* child = element->first_child; child != nullptr; child = child->next) {
        XMLNodeElement item = Parse(child);
        const XMLNodeValueType type = item.m_NodeType;
        items.emplace(type, std::move(item));
    }
    return items;
}

XMLNodeKeyType CPListParser::GetXMLNodeKeyType(const std::string& key)
{
    if (key.empty())
        return XMLNodeKeyType_Unknown;
    auto it = m_XMLNodeTypeMap.find(key);
    return it == m_XMLNodeTypeMap.end() ? XMLNodeKeyType_Unknown : it->second;
}

bool CPListParser::FindNode(const XMLNodeElement& parent, XMLNodeKeyType key, XMLNodeElement& out)
{
    out.m_NodeType = XMLNodeValueType_Unknown;
    QS_LOG_INFO(logger(), L"FindNode: Parent node type - " << static_cast<int>(parent.m_NodeType));
    if (parent.m_NodeType == XMLNodeValueType_Dictionary) {
        XMLNodeDictionary dict;
        if (GetNodeValueAsMap(parent, dict)) {
            for (const auto& entry : dict) {
                if (GetXMLNodeKeyType(entry.first) == key) {
                    out = entry.second;
                    break;
                }
            }
        } else {
            QS_LOG_WARN(logger(), L"FindNode: Parent Node is empty dictionary.");
        }
    } else if (parent.m_NodeType == XMLNodeValueType_Array) {
        XMLNodeArray items;
        if (GetNodeValueAsArray(parent, items)) {
            for (const auto& item : items) {
                if (GetXMLNodeKeyType(item.second.m_NodeName) == key) {
                    out = item.second;
                    break;
                }
            }
        } else {
            QS_LOG_WARN(logger(), L"FindNode: Parent Node is empty array.");
        }
    } else {
        QS_LOG_WARN(logger(), L"FindNode: Invalid node type - " << static_cast<int>(parent.m_NodeType));
    }
    return out.m_NodeType != XMLNodeValueType_Unknown;
}

bool CPListParser::FindNodes(const XMLNodeElement& parent, const std::set<XMLNodeKeyType>& keys,
                             std::multimap<XMLNodeKeyType, XMLNodeElement>& out)
{
    out.clear();
    QS_LOG_INFO(logger(), L"FindNodes: Parent node type - " << static_cast<int>(parent.m_NodeType));
    auto take = [&](const std::string& text, const XMLNodeElement& element) {
        const XMLNodeKeyType id = GetXMLNodeKeyType(text);
        if (id != XMLNodeKeyType_Unknown && keys.count(id) != 0)
            out.emplace(id, element);
    };
    if (parent.m_NodeType == XMLNodeValueType_Dictionary) {
        XMLNodeDictionary dict;
        if (GetNodeValueAsMap(parent, dict)) {
            for (const auto& entry : dict)
                take(entry.first, entry.second);
        } else {
            QS_LOG_ERROR(logger(), L"FindNodes: Parent Node is empty dictionary.");
        }
    } else if (parent.m_NodeType == XMLNodeValueType_Array) {
        XMLNodeArray items;
        if (GetNodeValueAsArray(parent, items)) {
            for (const auto& item : items)
                take(item.second.m_NodeName, item.second);
        } else {
            QS_LOG_ERROR(logger(), L"FindNodes: Parent Node is empty array.");
        }
    } else {
        QS_LOG_WARN(logger(), L"FindNodes: Invalid node type - " << static_cast<int>(parent.m_NodeType));
    }
    QS_LOG_INFO(logger(), L"FindNodes: Found " << out.size() << L" nodes with specified keys ");
    return !out.empty();
}

namespace {

template <typename T>
bool Extract(const XMLNodeElement& element, XMLNodeValueType wanted, T& out, const wchar_t* wrongType,
             const wchar_t* caught)
{
    if (element.m_NodeType != wanted) {
        QS_LOG_ERROR(CPListParser::logger(), wrongType << static_cast<int>(element.m_NodeType));
        return false;
    }
    try {
        out = boost::any_cast<const T&>(element.m_NodeValue);
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(CPListParser::logger(), caught << Logging::Widen(e.what()));
        return false;
    }
}

} // namespace

bool CPListParser::GetNodeValueAsMap(const XMLNodeElement& element, XMLNodeDictionary& out)
{
    return Extract(element, XMLNodeValueType_Dictionary, out,
                   L"GetNodeValueAsMap: Node type is not dictionary. Node type - ",
                   L"GetNodeValueAsMap: Caught exception. Exception - ");
}

bool CPListParser::GetNodeValueAsArray(const XMLNodeElement& element, XMLNodeArray& out)
{
    return Extract(element, XMLNodeValueType_Array, out,
                   L"GetNodeValueAsArray: Node type is not array. Node type - ",
                   L"GetNodeValueAsArray: Caught exception. Exception - ");
}

bool CPListParser::GetNodeValueAsString(const XMLNodeElement& element, std::string& out)
{
    return Extract(element, XMLNodeValueType_String, out,
                   L"GetNodeValueAsString: Node type is not string. Node type - ",
                   L"GetNodeValueAsString: Caught exception. Exception - ");
}

bool CPListParser::GetNodeValueAsStringSet(const XMLNodeElement& element, std::set<std::string>& out,
                                           bool lower)
{
    if (element.m_NodeType != XMLNodeValueType_Array) {
        QS_LOG_ERROR(logger(), L"GetNodeValueAsStringSet: Node type is not array. Node type - "
                                   << static_cast<int>(element.m_NodeType));
        return false;
    }
    XMLNodeArray items;
    if (!GetNodeValueAsArray(element, items)) {
        QS_LOG_ERROR(logger(), L"GetNodeValueAsStringSet: Failed to convert node value to array.");
        return false;
    }
    for (const auto& item : items) {
        std::string text;
        if (!GetNodeValueAsString(item.second, text) || text.empty())
            continue;
        out.insert(lower ? StringUtils::toLower(text) : text);
    }
    return !out.empty();
}

} // namespace VELMAR_COMMON
