#include "JSONWrapper/messaging/healthmonitorinfo/MonitorDetails.h"

#include <algorithm>

#include "common/SystemUtils/StringUtils.h"

namespace {

std::wstring Wide(const std::string& utf8)
{
    return StringUtils::convertStringToWideString(utf8);
}

} // namespace

std::wstring CProcMonitorDetails::ToString() const
{
    std::list<std::wstring> sums;
    for (const std::string& sum : m_md5CheckSums)
        sums.push_back(Wide(sum));
    return L"Name=" + m_processName + L"|MD5CheckSumList=[" + StringUtils::convertListToString(sums, true) +
           L"]";
}

bool operator==(const CProcMonitorDetails& a, const CProcMonitorDetails& b)
{
    return a.m_processName == b.m_processName && a.m_md5CheckSums == b.m_md5CheckSums;
}

bool CProcMonitorDetailsCmp::operator()(const CProcMonitorDetails& a, const CProcMonitorDetails& b) const
{
    if (a.m_processName != b.m_processName)
        return a.m_processName < b.m_processName;
    return std::lexicographical_compare(a.m_md5CheckSums.begin(), a.m_md5CheckSums.end(),
                                        b.m_md5CheckSums.begin(), b.m_md5CheckSums.end());
}

std::wstring CInstalledAppMonitorDetails::ToString() const
{
    return L"AppName=" + Wide(m_appName) + L" | RegexEnabled=" + (m_regexEnabled ? L"1" : L"0") +
           L" | RemediationMsg=" + Wide(m_remediationMsg);
}

bool CInstalledAppMonitorDetailsCmp::operator()(const CInstalledAppMonitorDetails& a,
                                                const CInstalledAppMonitorDetails& b) const
{
    return a.m_appName < b.m_appName;
}

std::wstring CInstalledAppMonitorDetailsCmp::SetToString(
    const std::set<CInstalledAppMonitorDetails, CInstalledAppMonitorDetailsCmp>& apps)
{
    std::list<std::wstring> texts;
    for (const CInstalledAppMonitorDetails& app : apps)
        texts.push_back(app.ToString());
    return StringUtils::convertListToString(texts, true);
}

bool CDiskEncAppMonitorDetails::operator==(const CDiskEncAppMonitorDetails& other) const
{
    if (!StringUtils::caseIgnoreCmp(m_appName, other.m_appName) ||
        m_locationStates.size() != other.m_locationStates.size())
        return false;
    for (const auto& location : other.m_locationStates) {
        auto mine = m_locationStates.find(location.first);
        if (mine == m_locationStates.end() || mine->second != location.second)
            return false;
    }
    return true;
}

void CPatchAgentMonitorDetails::reset(std::string name)
{
    *this = CPatchAgentMonitorDetails();
    m_patchAgentName = std::move(name);
}

bool CPatchAgentMonitorDetails::operator==(const CPatchAgentMonitorDetails& other) const
{
    return StringUtils::caseIgnoreCmp(m_patchAgentName, other.m_patchAgentName) &&
           m_searchCriteria == other.m_searchCriteria &&
           StringUtils::caseIgnoreCmpW(StringUtils::convertListToString(m_missingPatches, true),
                                       StringUtils::convertListToString(other.m_missingPatches, true)) &&
           m_lastScanDateTime == other.m_lastScanDateTime &&
           m_lastScanTimeStamp == other.m_lastScanTimeStamp &&
           m_lastMissingPatchesDetectionDateTime == other.m_lastMissingPatchesDetectionDateTime &&
           m_lastMissingPatchesDetectionTimeStamp == other.m_lastMissingPatchesDetectionTimeStamp &&
           m_missingPatchesListUpdateTime == other.m_missingPatchesListUpdateTime &&
           m_gracePeriod == other.m_gracePeriod && m_scanInterval == other.m_scanInterval;
}

std::wstring CPatchAgentMonitorDetails::ToString() const
{
    return L"Name=" + Wide(m_patchAgentName) + L" | SearchCriteria=" + std::to_wstring(m_searchCriteria) +
           L" | LastScanDateTime=" + Wide(m_lastScanDateTime) + L" | LastScanTimeStamp=" +
           Wide(m_lastScanTimeStamp) + L" | LastMissingPatchesDetectionDateTime=" +
           Wide(m_lastMissingPatchesDetectionDateTime) + L" | LastMissingPatchesDetectionTimeStamp=" +
           Wide(m_lastMissingPatchesDetectionTimeStamp) + L" | MissingPatchesGracePeriod=" +
           std::to_wstring(m_gracePeriod) + L" | MissingPatchesScanInterval=" +
           std::to_wstring(m_scanInterval) + L" | MissingPatchesListUpdateTime=" +
           std::to_wstring(m_missingPatchesListUpdateTime) + L" | MissingPatchesList=[" +
           StringUtils::convertListToString(m_missingPatches, true) + L"]";
}
