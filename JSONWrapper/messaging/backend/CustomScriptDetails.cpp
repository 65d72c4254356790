#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"

#include <list>

#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/StringUtils.h"

CCustomScriptDetails::CCustomScriptDetails()
    : m_waitTime(-1), m_executionTimeOut(-1), m_passResults(false), m_validateURLCert(false),
      m_outputFormat(OUTPUT_FORMAT_NOT_SET), m_healthCollectionInterval(-1), m_gracePeriod(-1),
      m_healthState(VELMAR_COMMON::NOTSET), m_lastUnhealthyTimeStamp(0)
{
}

std::string CCustomScriptDetails::ToString() const
{
    std::string text = "[name=" + m_scriptName + " path=" + m_path + " localPath=" + m_localPath +
                       " command=" + m_command + " os=" + m_osType;
    if (!m_description.empty())
        text += " description='" + m_description + "'";
    if (!m_sha256.empty())
        text += " sha256=" + m_sha256;
    text += " level=" + m_executionLevel;
    if (m_waitTime > 0)
        text += " wait=" + std::to_string(m_waitTime) + " secs";
    if (m_executionTimeOut > 0)
        text += " maxTimeout=" + std::to_string(m_executionTimeOut) + " secs";
    text += std::string(" passResults=") + (m_passResults ? "true" : "false");
    if (!m_successMsg.empty())
        text += " successMsg='" + m_successMsg + "'";
    if (!m_failureMsg.empty())
        text += " failureMsg='" + m_failureMsg + "'";
    if (!m_progressMsg.empty())
        text += " progressMsg='" + m_progressMsg + "'";
    if (!m_downloadURL.empty())
        text += " url='" + m_downloadURL + "'";
    text += std::string(" validateUrlCert=") + (m_validateURLCert ? "true" : "false");
    if (!m_signerName.empty())
        text += " signerName='" + m_signerName + "'";
    if (m_healthCollectionInterval > 0)
        text += " healthCollectionInterval=" + std::to_string(m_healthCollectionInterval);
    if (m_gracePeriod > 0)
        text += " gracePeriod=" + std::to_string(m_gracePeriod);
    if (m_outputFormat != OUTPUT_FORMAT_NOT_SET)
        text += " outputFormat=" + std::to_string(static_cast<std::uint32_t>(m_outputFormat));
    if (!m_outputKeys.empty()) {
        const std::list<std::string> keys(m_outputKeys.begin(), m_outputKeys.end());
        text += " outputKeys=(" + StringUtils::convertListToString(keys, true) + ")";
    }
    if (m_healthState == VELMAR_COMMON::QUARANTINE)
        text += " healthState=Unhealthy";
    else if (m_healthState == VELMAR_COMMON::HEALTHY)
        text += " healthState=healthy";
    if (m_lastUnhealthyTimeStamp > 0)
        text += " lastUnhealthyTimeStamp=" + std::to_string(m_lastUnhealthyTimeStamp);
    return text + "]";
}
