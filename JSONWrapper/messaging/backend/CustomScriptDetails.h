// CCustomScriptDetails: one custom script as the policy server describes it,
// run as an enforcement action or watched as a health check. A plain record:
// CAgentScriptRequest reads it from the server's configuration objects and
// carries it on the posture-service link; the health-monitor configuration
// stores the watched scripts in the same message form.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class CCustomScriptDetails {
public:
    // How the script's output is read.
    enum OutputFormat : std::uint32_t {
        OUTPUT_FORMAT_KEY_VALUE_PAIR = 0,
        OUTPUT_FORMAT_JSON = 1,
        OUTPUT_FORMAT_NOT_SET = 255,
    };

    CCustomScriptDetails();
    CCustomScriptDetails(const CCustomScriptDetails&) = default;
    CCustomScriptDetails& operator=(const CCustomScriptDetails&) = default;

    // "[name=... path=... ...]" for the log; optional fields only when set.
    std::string ToString() const;

    std::string m_scriptName; // key of every list of scripts
    std::string m_path;       // script file on this machine
    std::string m_localPath;  // copy placed by the sender, may be empty
    std::string m_command;
    std::string m_sha256;            // expected digest, hex
    std::string m_executionLevel;    // "User" or "System", any case
    std::int32_t m_waitTime;         // seconds before start; -1 not set
    std::int32_t m_executionTimeOut; // seconds the command may run; -1 not set
    bool m_passResults;
    std::string m_successMsg;
    std::string m_failureMsg;
    std::string m_progressMsg;
    std::string m_description;
    std::string m_downloadURL;
    bool m_validateURLCert;
    std::string m_signerName;
    OutputFormat m_outputFormat;
    std::set<std::string> m_outputKeys;      // never holds the empty text
    std::int32_t m_healthCollectionInterval; // seconds; -1 not set
    std::int32_t m_gracePeriod;              // seconds; -1 not set
    std::string m_osType;
    std::int32_t m_healthState;            // tagHealthState of the last evaluation
    std::int64_t m_lastUnhealthyTimeStamp; // seconds since the epoch; 0 none
};
