#include "SentrelPluginManager/agent/AgentConfUpdate.h"

#include <set>

#include "common/Logging/Log.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentResourceHolder");

const char* const kCertKey = "ServerCertificateValidation";
const char* const kBlanks = " \t\r\n";

bool BreaksLine(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string Entry(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\n";
}

std::string ListEntry(const std::string& key, const std::list<std::string>& list)
{
    std::string value;
    bool first = true;
    for (const std::string& item : list) {
        value += (first ? "" : ",") + item;
        first = false;
    }
    return Entry(key, value);
}

void DropLineBreakers(const char* key, std::list<std::string>& list)
{
    for (auto it = list.begin(); it != list.end();) {
        if (BreaksLine(*it)) {
            QS_LOG_WARN(s_log, L"UpdateGlobalAgentSettings: Dropped an entry of "
                                   << Widen(key) << L" holding a line break - " << LogExcerpt(*it, 64));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

bool CompareLists(const std::list<std::string>& a, const std::list<std::string>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (!StringUtils::caseIgnoreCmp(*x, *y))
            return false;
    return true;
}

bool CompareMaps(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end() || !StringUtils::caseIgnoreCmp(entry.second, other->second))
            return false;
    }
    return true;
}

bool ReadLine(std::istream& in, std::string* out)
{
    if (in.peek() == std::char_traits<char>::eof())
        return false;
    out->clear();
    std::getline(in, *out);
    return true;
}

bool ReadLine(std::wistream& in, std::string* out)
{
    if (in.peek() == std::char_traits<wchar_t>::eof())
        return false;
    std::wstring line;
    std::getline(in, line);
    *out = StringUtils::convertWideStringToString(line);
    return true;
}

bool LineHoldsKey(const std::string& line, const std::string& key)
{
    if (key.empty() || line.compare(0, key.size(), key) != 0)
        return false;
    std::size_t i = key.size();
    while (i < line.size() && line[i] == ' ')
        ++i;
    return i < line.size() && (line[i] == '=' || line[i] == ':');
}

int CertValidationStrength(const std::string& value)
{
    const std::string text = StringUtils::trim(value, kBlanks);
    if (StringUtils::caseIgnoreCmp(text, "Skip"))
        return 1;
    if (StringUtils::caseIgnoreCmp(text, "WarnAndProceed"))
        return 2;
    if (StringUtils::caseIgnoreCmp(text, "Required"))
        return 3;
    return 0;
}

int CurrentCertValidationStrength(const std::string* confText)
{
    if (confText == nullptr)
        return 3;
    Properties props;
    try {
        props.loadFromData(*confText, true);
    } catch (const std::exception&) {
        return 3;
    }
    const std::string* value = props.getProperty(kCertKey);
    const int strength = value ? CertValidationStrength(*value) : 0;
    return strength == 0 ? 3 : strength;
}

std::string BuildAgentConfText(std::istream* current, AgentConfLists lists,
                               std::map<std::string, std::string> settings, int currentCertStrength)
{
    for (auto* list : {&lists.ipv4, &lists.ipv6, &lists.hostNames, &lists.fqdns})
        DropLineBreakers("the server lists", *list);
    // Keys whose current line stays as it is.
    std::set<std::string> kept;
    for (auto it = settings.begin(); it != settings.end();) {
        const bool broken = BreaksLine(it->first) || BreaksLine(it->second);
        const bool weaker = it->first == kCertKey && CertValidationStrength(it->second) < currentCertStrength;
        if (broken || weaker) {
            if (broken)
                QS_LOG_WARN(s_log, L"UpdateGlobalAgentSettings: Kept the current line of "
                                       << LogExcerpt(it->first, 64) << L": the new value holds a line break");
            else
                QS_LOG_WARN(s_log, L"UpdateGlobalAgentSettings: Kept the current "
                                       << Widen(kCertKey) << L": the new value '"
                                       << LogExcerpt(it->second, 64) << L"' is weaker or unknown");
            if (!BreaksLine(it->first))
                kept.insert(it->first);
            it = settings.erase(it);
        } else {
            ++it;
        }
    }
    // The certificate line is never dropped.
    if (settings.count(kCertKey) == 0)
        kept.insert(kCertKey);

    static const char* const kListKeys[] = {"AuthServers", "AuthServersIPv6", "AuthServersHostName",
                                            "AuthServersFQDN"};
    const std::list<std::string>* listValues[] = {&lists.ipv4, &lists.ipv6, &lists.hostNames, &lists.fqdns};
    bool written[4] = {false, false, false, false};
    std::string text;
    if (current != nullptr) {
        std::string line;
        while (current->good() && ReadLine(*current, &line)) {
            if (line.empty())
                continue;
            bool done = false;
            for (int k = 0; k < 4 && !done; ++k) {
                if (LineHoldsKey(line, kListKeys[k])) {
                    text += ListEntry(kListKeys[k], *listValues[k]);
                    written[k] = true;
                    done = true;
                }
            }
            if (done)
                continue;
            const std::string trimmed = StringUtils::trim(line, kBlanks);
            if (trimmed.empty())
                continue;
            if (trimmed.compare(0, 1, "#") == 0 || trimmed.compare(0, 2, "//") == 0) {
                text += trimmed + "\n";
                continue;
            }
            for (auto it = settings.begin(); it != settings.end(); ++it) {
                if (LineHoldsKey(trimmed, it->first)) {
                    text += Entry(it->first, it->second);
                    settings.erase(it);
                    done = true;
                    break;
                }
            }
            if (done)
                continue;
            for (auto it = kept.begin(); it != kept.end(); ++it) {
                if (LineHoldsKey(trimmed, *it)) {
                    text += trimmed + "\n";
                    kept.erase(it);
                    break;
                }
            }
        }
    } else {
        text += ListEntry(kListKeys[0], lists.ipv4);
        text += ListEntry(kListKeys[1], lists.ipv6);
    }
    for (int k : {2, 3, 0, 1})
        if (!written[k])
            text += ListEntry(kListKeys[k], *listValues[k]);
    for (const auto& entry : settings)
        text += Entry(entry.first, entry.second);
    return text;
}
