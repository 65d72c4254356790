#include "common/NetworkUtils/HostInfoUtil.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/NetworkUtils/ToolCommand.h"
#include "common/SystemUtils/PListParser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"

namespace VELMAR_COMMON {

using Logging::Widen;

std::string HostInfoUtil::m_szHostId;
bool HostInfoUtil::m_bHostIdUpdated = false;
std::string HostInfoUtil::m_szOSName;

namespace {

std::mutex g_mutex;

const char* const kTrimChars = " \t\r\n";

std::string SwVersCommand(const char* option)
{
    return ToolPaths::Command(Tool::SW_VERS) + " " + option;
}

// Trimmed output of "sw_vers <option>"; false when it failed or printed nothing.
bool RunSwVers(const char* option, std::string& value)
{
    std::string output;
    if (!SystemUtils::ExecuteCommand(SwVersCommand(option), output) || output.empty())
        return false;
    value = StringUtils::trim(output, kTrimChars);
    return true;
}

// The trimmed value of the "<key>:" line of plain "sw_vers" output; false when
// the line is missing or its value is empty.
bool SwVersValue(const std::string& output, const std::string& key, std::string& value)
{
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (output.compare(start, key.size(), key) == 0 && output.compare(start + key.size(), 1, ":") == 0) {
            const size_t from = start + key.size() + 1;
            value = StringUtils::trim(output.substr(from, end - from), kTrimChars);
            return !value.empty();
        }
        start = end + 1;
    }
    return false;
}

} // namespace

Logger& HostInfoUtil::logger()
{
    static Logger s_log("Common.HostInfoUtil");
    return s_log;
}

std::string HostInfoUtil::GetHostname()
{
    return FetchHostname();
}

std::string HostInfoUtil::GetHostnameFQDN()
{
    return FetchHostname();
}

std::string HostInfoUtil::FetchHostname()
{
    std::string name;
    std::vector<char> buffer(1024, '\0');
    errno = 0;
    if (gethostname(buffer.data(), buffer.size() - 1) == 0) {
        name = buffer.data();
    } else if (errno != 0) {
        QS_LOG_ERROR(logger(),
                     L"FetchHostName: ip::host_name failed. Exception - " << Widen(std::strerror(errno)));
        std::vector<char> small(512, '\0');
        if (gethostname(small.data(), small.size() - 1) != 0) {
            QS_LOG_ERROR(logger(), L"FetchHostName: gethostname failed. Error - " << errno);
            return "";
        }
        name = small.data();
    }
    QS_LOG_INFO(logger(), L"getLocalHostName: Hostname=" << Widen(name));
    return name;
}

std::string HostInfoUtil::GetHostID()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!m_szHostId.empty()) {
        QS_LOG_INFO(logger(), L"GetHostID: Returning old Host Id");
        return m_szHostId;
    }
    QS_LOG_INFO(logger(), L"GetHostID: creating new Host Id");
    std::string hardwareId;
    std::string serial;
    if (!GetHardwareIDAndSerialNumberMac(hardwareId, serial))
        QS_LOG_INFO(logger(), L"GetHostID: GetHardwareIDAndSerialNumber failed.");

    std::string source;
    if (!serial.empty()) {
        QS_LOG_INFO(logger(), L"GetHostID: Using Serial No - " << Widen(serial));
        source = serial;
    } else if (!hardwareId.empty()) {
        QS_LOG_INFO(logger(), L"GetHostID: Serial Number is empty. Using HardwareID - " << Widen(hardwareId));
        source = hardwareId;
    } else {
        const std::string raw = NetworkIfHelper::GetMacAddress(0);
        if (!raw.empty()) {
            try {
                source = CMacAddress(raw, true).ToString();
            } catch (const std::exception&) {
            }
        }
        QS_LOG_INFO(logger(),
                    L"GetHostID: HardwareID and Serial No is empty. Using mac address - " << Widen(source));
    }
    if (source.empty())
        return "";
    std::string digest;
    if (SystemUtils::GetMD5Sum(source, digest))
        m_szHostId = digest;
    return m_szHostId;
}

bool HostInfoUtil::GetHardwareIDAndSerialNumber(std::string& hardwareId, std::string& serialNumber)
{
    return GetHardwareIDAndSerialNumberMac(hardwareId, serialNumber);
}

bool HostInfoUtil::GetHardwareIDAndSerialNumberMac(std::string& hardwareId, std::string& serialNumber)
{
    hardwareId.clear();
    serialNumber.clear();
    std::string output;
    if (!SystemUtils::ExecuteCommand(ToolPaths::Command(Tool::SYSTEM_PROFILER) + " SPHardwareDataType -xml",
                                     output)) {
        QS_LOG_ERROR(logger(), L"GetHardwareIDAndSerialNumberMac: No DATA Found");
        return false;
    }
    CPListParser parser;
    const XMLNodeElement root = parser.ParsePlistBuffer(output);
    XMLNodeArray rootItems;
    if (!CPListParser::GetNodeValueAsArray(root, rootItems)) {
        QS_LOG_ERROR(logger(), L"GetHardwareIDAndSerialNumberMac: Root node is not array");
        return false;
    }
    auto firstDict = rootItems.find(XMLNodeValueType_Dictionary);
    XMLNodeDictionary dict;
    if (firstDict == rootItems.end() || !CPListParser::GetNodeValueAsMap(firstDict->second, dict)) {
        QS_LOG_ERROR(logger(),
                     L"GetHardwareIDAndSerialNumberMac: Dictionary Element Not found in Plist Array");
        return false;
    }
    auto items = dict.find(CPListParser::XMLNODE_ITEMS);
    if (items == dict.end()) {
        QS_LOG_ERROR(logger(), L"GetHardwareIDAndSerialNumberMac: _items key Not found in Dictionary");
        return false;
    }
    XMLNodeArray itemArray;
    if (!CPListParser::GetNodeValueAsArray(items->second, itemArray))
        return true;
    auto range = itemArray.equal_range(XMLNodeValueType_Dictionary);
    for (auto it = range.first; it != range.second; ++it) {
        XMLNodeDictionary item;
        if (!CPListParser::GetNodeValueAsMap(it->second, item))
            continue;
        for (const auto& entry : item) {
            if (entry.first == CPListParser::XMLNODE_DATE || entry.first == CPListParser::XMLNODE_INFO)
                continue;
            const XMLNodeKeyType key = CPListParser::GetXMLNodeKeyType(entry.first);
            if (key == XMLNodeKeyType_PlatformUUID)
                CPListParser::GetNodeValueAsString(entry.second, hardwareId);
            else if (key == XMLNodeKeyType_SerialNumber)
                CPListParser::GetNodeValueAsString(entry.second, serialNumber);
            if (!hardwareId.empty() && !serialNumber.empty()) {
                QS_LOG_DEBUG(logger(), L"GetHardwareIDAndSerialNumberMac: Hardware Id - "
                                           << Widen(hardwareId) << L" Serial Number - "
                                           << Widen(serialNumber));
                return true;
            }
        }
    }
    return true;
}

void HostInfoUtil::UpdateHostId(const std::string& id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_szHostId = id;
    m_bHostIdUpdated = true;
}

bool HostInfoUtil::IsHostIdUpdated()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return m_bHostIdUpdated;
}

std::string HostInfoUtil::GetOSname()
{
    return GetOSnameMac();
}

std::string HostInfoUtil::GetFullOSName()
{
    return GetOSnameMac();
}

std::string HostInfoUtil::GetOSFullnameMac()
{
    return GetOSnameMac();
}

std::string HostInfoUtil::GetOSnameMac()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!m_szOSName.empty())
        return m_szOSName;
    std::string name = "macOS";
    // One run gives all three values; they do not change while the process lives.
    std::string output;
    if (!SystemUtils::ExecuteCommand(ToolPaths::Command(Tool::SW_VERS), output))
        output.clear();
    std::string value;
    if (!SwVersValue(output, "ProductName", value))
        QS_LOG_ERROR(logger(), L"GetOSnameMac: Failed to get productName");
    else if (value != "Mac OS X")
        name = value;
    if (!SwVersValue(output, "ProductVersion", value))
        QS_LOG_ERROR(logger(), L"GetOSnameMac: Failed to get productVersion");
    else
        name += " " + value;
    if (!SwVersValue(output, "BuildVersion", value))
        QS_LOG_ERROR(logger(), L"GetOSnameMac: Failed to get buildVersion");
    else
        name += " " + value;
    QS_LOG_INFO(logger(), L"GetOSnameMac: OS Name - " << Widen(name));
    m_szOSName = name;
    return name;
}

std::string HostInfoUtil::GetOSType()
{
    return GetOSTypeMac();
}

std::string HostInfoUtil::GetOSTypeMac()
{
    return "macOS";
}

bool HostInfoUtil::IsSnowLeopardOrAbove()
{
    std::string version;
    if (!RunSwVers("-productVersion", version)) {
        QS_LOG_ERROR(logger(), L"IsSnowLeopardOrAbove: Failed to get productVersion");
        return false;
    }
    try {
        std::vector<std::string> parts;
        StringUtils::split(&parts, version, '.', false);
        if (parts.size() < 2)
            return false;
        int major = 0;
        int minor = 0;
        if (!StringUtils::toIntType<int>(parts[0], &major) ||
            !StringUtils::toIntType<int>(parts[1], &minor)) {
            QS_LOG_WARN(logger(),
                        L"IsSnowLeopardOrAbove: Error decoding product version: " << Widen(version));
            return false;
        }
        return major >= 11 || (major == 10 && minor >= 6);
    } catch (const std::exception& e) {
        QS_LOG_WARN(logger(), L"IsSnowLeopardOrAbove: Error decoding OS version: "
                                  << Widen(version) << L" Exception - " << Widen(e.what()));
        return false;
    }
}

std::string HostInfoUtil::GetOSarch()
{
    utsname u{};
    if (uname(&u) != 0 || u.machine[0] == '\0')
        return "Unknown";
    return u.machine;
}

std::string HostInfoUtil::GetCurrentUserDomainName()
{
    return SystemUtils::GetCurrentConsoleUsername();
}

void HostInfoUtil::ResetCaches()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_szHostId.clear();
    m_bHostIdUpdated = false;
    m_szOSName.clear();
}

} // namespace VELMAR_COMMON
