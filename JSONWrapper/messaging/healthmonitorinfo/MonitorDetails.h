// Records of the watched items that need more than a name: a process with its
// checksums, an installed application with its pattern flag, a disk-encryption
// application with the state of each location, and the patch agent. Plain
// values with their set orderings, equality and log texts.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

class CProcMonitorDetails {
public:
    // "Name=<name>|MD5CheckSumList=[<sums joined by ", ">]"
    std::wstring ToString() const;

    std::wstring m_processName;
    std::set<std::string> m_md5CheckSums; // as written, no case folding
};

bool operator==(const CProcMonitorDetails& a, const CProcMonitorDetails& b);

// By name, then by checksum set; equal names and sums are one element.
struct CProcMonitorDetailsCmp {
    bool operator()(const CProcMonitorDetails& a, const CProcMonitorDetails& b) const;
};

class CInstalledAppMonitorDetails {
public:
    CInstalledAppMonitorDetails() = default;
    CInstalledAppMonitorDetails(const CInstalledAppMonitorDetails&) = default;
    CInstalledAppMonitorDetails& operator=(const CInstalledAppMonitorDetails&) = default;

    // "AppName=<name> | RegexEnabled=<1|0> | RemediationMsg=<message>"
    std::wstring ToString() const;

    std::string m_appName;        // UTF-8
    bool m_regexEnabled = false;  // the name is a regular expression
    std::string m_remediationMsg; // never stored in the document
};

// By name alone: a second record of a name is not inserted, whatever its flag.
struct CInstalledAppMonitorDetailsCmp {
    bool operator()(const CInstalledAppMonitorDetails& a, const CInstalledAppMonitorDetails& b) const;
    // The records' texts in set order joined by ", ".
    static std::wstring
    SetToString(const std::set<CInstalledAppMonitorDetails, CInstalledAppMonitorDetailsCmp>& apps);
};

class CDiskEncAppMonitorDetails {
public:
    CDiskEncAppMonitorDetails() = default;
    CDiskEncAppMonitorDetails(const CDiskEncAppMonitorDetails&) = default;
    CDiskEncAppMonitorDetails& operator=(const CDiskEncAppMonitorDetails&) = default;

    // Names equal ignoring case, and the same locations with the same states.
    bool operator==(const CDiskEncAppMonitorDetails& other) const;

    std::string m_appName;
    std::map<std::wstring, std::int32_t> m_locationStates; // location -> encryption state
};

class CPatchAgentMonitorDetails {
public:
    CPatchAgentMonitorDetails() = default;
    CPatchAgentMonitorDetails(const CPatchAgentMonitorDetails&) = default;
    CPatchAgentMonitorDetails& operator=(const CPatchAgentMonitorDetails&) = default;

    // name set, everything else back to its default.
    void reset(std::string name);
    bool operator==(const CPatchAgentMonitorDetails& other) const;
    std::wstring ToString() const;

    std::string m_patchAgentName;
    std::int32_t m_searchCriteria = -1;
    std::list<std::wstring> m_missingPatches; // document order, repeats kept
    std::string m_lastScanDateTime;
    std::string m_lastScanTimeStamp;
    std::string m_lastMissingPatchesDetectionDateTime;
    std::string m_lastMissingPatchesDetectionTimeStamp;
    std::int32_t m_gracePeriod = -1;
    std::int32_t m_scanInterval = -1;
    std::int64_t m_missingPatchesListUpdateTime = 0; // never in the document
};
