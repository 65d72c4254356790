#include "SystemHealthCollector/soh/AgentHealthClassInfo.h"

#include "common/Logging/Log.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.AgentHealthClassInfo");
    return s_log;
}

const Logger& NullLog()
{
    static Logger s_log("SentrelBackendServer.NullHealthClassInfo");
    return s_log;
}

// Health-Class attribute type.
constexpr uint16_t kHealthClassType = 8;

} // namespace

const std::vector<SoHAttribute>& CAgentHealthClassInfo::GetAttributes()
{
    if (m_attributes.empty())
        Build();
    return m_attributes;
}

void CAgentHealthClassInfo::BuildFromAttributes(const std::vector<SoHAttribute>& /*attributes*/)
{
    Reset();
    m_iHealthClassId = INVALID_HEALTH_CLASS_ID;
    if (m_iHealthClassId == INVALID_HEALTH_CLASS_ID)
        m_iHealthClassId = CNullHealthClassInfo::HEALTH_CLASS_ID;
    QS_LOG_TRACE(Log(), L"BuildFromAttributes: Class id " << m_iHealthClassId);
}

bool CAgentHealthClassInfo::BuildFromHealthClassInfo(CAgentHealthClassInfo& other)
{
    BuildFromAttributes(other.GetAttributes());
    return true;
}

bool CNullHealthClassInfo::BuildFromHealthClassInfo(CAgentHealthClassInfo& other)
{
    for (const SoHAttribute& attribute : other.GetAttributes()) {
        if (attribute.GetType() == kHealthClassType) {
            QS_LOG_ERROR(NullLog(),
                         L"Can't build HealthClassInfo from health class = " << other.GetHealthClassId());
            return false;
        }
        AddAttribute(attribute);
    }
    return true;
}

} // namespace SYSTEM_HEALTH_AGENT
