// One statement of health: a flat attribute list that begins with its
// System-Health-Id attribute, as carried in the network statement of health.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SystemHealthCollector/soh/AgentHealthClassInfo.h"
#include "SystemHealthCollector/soh/SoHAttribute.h"
#include "common/SoHFactory/SoHFactory.h"

namespace VELMAR_COMMON {
class ByteReader;
}

namespace SYSTEM_HEALTH_AGENT {

class SoH {
public:
    SoH() = default;
    virtual ~SoH() = default;

    // The bytes; built first while they are empty (a failed build leaves them empty).
    virtual const std::string& AsBytes();
    // Reduces the null class entry of soh (always this object) to the
    // attributes before its first Health-Class attribute; true.
    virtual bool BuildFromSoH(SoH& soh);
    // Appends the framed attributes to the bytes; false, with the bytes left
    // as they were, when an attribute cannot be framed.
    virtual bool Build();

    // Reads one statement of health at offset: attributes up to the next
    // System-Health-Id attribute (a new statement) or the end. False when it
    // does not begin with a System-Health-Id attribute (offset moved by 2) or
    // when an attribute runs past the end (what was read before stays; offset
    // at the end).
    bool BuildFromNetworkBytes(const std::string& bytes, int& offset);

    bool FetchHealthClassInfo(int32_t classId, CAgentHealthClassInfo& out);
    void AddHealthClassInfo(CAgentHealthClassInfo& info);
    // Appends to the entry of the null class id.
    void AddSoHAttribute(const SoHAttribute& attribute);

    const std::vector<SoHAttribute>& GetAttributes() const { return m_attributes; }
    // Replaces the attribute list; a first System-Health-Id attribute of 4
    // bytes gives the system health id. The bytes are built again on demand.
    void SetAttributes(const std::vector<SoHAttribute>& attributes);
    int32_t GetSystemHealthId() const { return m_iSystemHealthId; }
    const std::string& GetBytes() const { return m_strBytes; }
    const std::map<int32_t, CAgentHealthClassInfo>& GetHealthClassInfos() const { return m_healthClassInfos; }

protected:
    enum class ReadResult { Ok, NoSystemHealthId, Truncated };
    ReadResult Read(VELMAR_COMMON::ByteReader& reader);
    friend class NetworkSoH;

    std::vector<SoHAttribute> m_attributes;
    std::map<int32_t, CAgentHealthClassInfo> m_healthClassInfos;
    int32_t m_iSystemHealthId = 0;
    std::string m_strBytes;
};

// The maker's statement of health.
class VelmarSoH : public SoH {
public:
    static constexpr uint32_t VELMAR_LINUX_SYSTEM_HEALTH_ID =
        VELMAR_COMMON::VelmarSoH::VELMAR_LINUX_SYSTEM_HEALTH_ID;
    static constexpr uint32_t VELMAR_WINDOWS_SYSTEM_HEALTH_ID =
        VELMAR_COMMON::VelmarSoH::VELMAR_WINDOWS_SYSTEM_HEALTH_ID;
    static constexpr uint32_t VELMAR_MAC_SYSTEM_HEALTH_ID =
        VELMAR_COMMON::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
};

} // namespace SYSTEM_HEALTH_AGENT
