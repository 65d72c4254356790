#include "SystemHealthCollector/soh/SoHAttribute.h"

#include "common/SystemUtils/ByteWriter.h"

namespace SYSTEM_HEALTH_AGENT {

using VELMAR_COMMON::ByteWriter;

SoHAttribute::SoHAttribute(uint16_t type, const std::string& value)
    : m_usType(type), m_usLength(static_cast<uint16_t>(value.size())), m_strValue(value)
{
}

SoHAttribute::SoHAttribute(uint16_t type, uint16_t length, const std::string& value)
    : m_usType(type), m_usLength(length), m_strValue(value)
{
}

bool SoHAttribute::Build()
{
    if (m_strValue.size() > 0xFFFF || m_strValue.size() != m_usLength)
        return false;
    ByteWriter writer(m_strBytes);
    writer.WriteBE16(m_usType);
    writer.WriteBE16(m_usLength);
    writer.WriteBytes(m_strValue);
    return true;
}

} // namespace SYSTEM_HEALTH_AGENT
