/*
 * Runs the system profiler's applications report and turns its property list into map entries
 * keyed by lower-cased application name. GetInstalledApps leads to GetInstalledAppsMacOSX, which
 * runs the command and hands its output to ParseApplicationsReport; that function can also be fed
 * report text directly. The parser goes down from the root array to a dictionary, to its items
 * array, and to one dictionary per application.
 */
#include "common/Probes/InstalledAppHelper.h"

#include <chrono>

#include "common/Logging/Log.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/PListParser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/ToolPaths.h"

using namespace VELMAR_COMMON;

namespace {

// The report walks every application folder; a wedged profiler must not hold
// the health thread for longer than this.
constexpr std::chrono::minutes kReportTimeout(5);

// Points into info, so the result is good only while that object lives. Null means the key has no
// field, and the caller passes over it.
std::string* Member(InstalledAppInfo& info, XMLNodeKeyType key)
{
    switch (key) {
    case XMLNodeKeyType_Name_:
        return &info.m_name;
    case XMLNodeKeyType_AppStore:
        return &info.m_appStore;
    case XMLNodeKeyType_Has64BitIntelCode:
        return &info.m_has64BitIntelCode;
    case XMLNodeKeyType_Path:
        return &info.m_path;
    case XMLNodeKeyType_RuntimeEnvironment:
        return &info.m_runtimeEnvironment;
    case XMLNodeKeyType_Version:
        return &info.m_version;
    default:
        return nullptr;
    }
}

} // namespace

Logger& CInstalledAppHelper::logger()
{
    static Logger s_logger("ZuvURI.InstalledAppHelper");
    return s_logger;
}

bool CInstalledAppHelper::GetInstalledApps(InstalledAppMap& apps)
{
    return GetInstalledAppsMacOSX(apps);
}

bool CInstalledAppHelper::GetInstalledAppsMacOSX(InstalledAppMap& apps)
{
    const CommandResult result = RunCommand(
        ToolPaths::Command(Tool::SYSTEM_PROFILER) + " SPApplicationsDataType -xml", kReportTimeout);
    // A report cut off by the timeout is dropped whole and not parsed as far as it got. Any run
    // that ended in time goes on to the parser, which refuses output of the wrong shape.
    if (!result.started || result.timedOut) {
        QS_LOG_ERROR(logger(), L"GetInstalledAppsMacOSX: No DATA Found");
        return false;
    }
    return ParseApplicationsReport(result.output, apps);
}

bool CInstalledAppHelper::ParseApplicationsReport(const std::string& report, InstalledAppMap& apps)
{
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(report);
    XMLNodeArray rootItems;
    if (root.m_NodeType != XMLNodeValueType_Array || !CPListParser::GetNodeValueAsArray(root, rootItems)) {
        QS_LOG_ERROR(logger(), L"GetInstalledAppsMacOSX: Root node is not array");
        return false;
    }
    // Array elements are looked up by node type, so elements of another type next to the
    // dictionary do not matter.
    const auto first = rootItems.find(XMLNodeValueType_Dictionary);
    XMLNodeDictionary dictionary;
    if (first == rootItems.end() || !CPListParser::GetNodeValueAsMap(first->second, dictionary)) {
        QS_LOG_ERROR(logger(), L"GetInstalledAppsMacOSX: Dictionary Element Not found in Plist Array");
        return false;
    }
    const auto itemsNode = dictionary.find(CPListParser::XMLNODE_ITEMS);
    XMLNodeArray items;
    if (itemsNode == dictionary.end() || itemsNode->second.m_NodeType != XMLNodeValueType_Array ||
        !CPListParser::GetNodeValueAsArray(itemsNode->second, items)) {
        QS_LOG_ERROR(logger(), L"GetInstalledAppsMacOSX: _items key Not found in Dictionary");
        return false;
    }

    // Built aside, so that the caller's map is only added to at the end.
    InstalledAppMap found;
    // Selects all dictionary elements of the items array; each is one application, and an array
    // without any gives an empty but successful result.
    const auto dictionaries = items.equal_range(XMLNodeValueType_Dictionary);
    for (auto item = dictionaries.first; item != dictionaries.second; ++item) {
        XMLNodeDictionary keys;
        if (!CPListParser::GetNodeValueAsMap(item->second, keys))
            continue;
        InstalledAppInfo info;
        for (const auto& [key, value] : keys) {
            std::string* member = Member(info, CPListParser::GetXMLNodeKeyType(key));
            if (member == nullptr)
                continue;
            // A value of another type is left out; the rest of the entry and
            // of the report stays.
            if (value.m_NodeType != XMLNodeValueType_String ||
                !CPListParser::GetNodeValueAsString(value, *member)) {
                QS_LOG_ERROR(logger(), L"GetInstalledAppsMacOSX: Value of key "
                                           << Logging::Widen(key) << L" is not a string. Node type - "
                                           << static_cast<int>(value.m_NodeType));
                // Empties the field whatever a failed getter may have written into it. If the
                // field is the name, the check after the loop then drops the entire application.
                member->clear();
            }
        }
        if (info.m_name.empty())
            continue;
        // Only the key is lower-cased: "Disk Tool" is filed under "disk tool" while m_name keeps
        // its capitals. A second copy with the same name becomes a further entry and does not
        // replace the first.
        found.emplace(StringUtils::toLower(info.m_name), info);
    }
    // Reached only after the whole report was read, which is what keeps the caller's map unchanged
    // on each false return. The entries are moved from, and found is not used again.
    for (auto& entry : found)
        apps.insert(std::move(entry));
    return true;
}
