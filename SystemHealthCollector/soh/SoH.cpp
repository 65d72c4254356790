#include "SystemHealthCollector/soh/SoH.h"

#include "SystemHealthCollector/soh/NetworkBytes.h"
#include "common/Logging/Log.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.SoH");
    return s_log;
}

int32_t IdOf(const std::string& value)
{
    ByteReader reader(value);
    uint32_t id = 0;
    reader.ReadBE32(id);
    return static_cast<int32_t>(id);
}

} // namespace

const std::string& SoH::AsBytes()
{
    if (m_strBytes.empty())
        Build();
    return m_strBytes;
}

bool SoH::Build()
{
    std::string bytes;
    for (const SoHAttribute& attribute : m_attributes) {
        if (!attribute.GetBytes().empty()) {
            bytes += attribute.GetBytes();
            continue;
        }
        SoHAttribute copy(attribute);
        if (!copy.Build()) {
            QS_LOG_ERROR(Log(), L"Build: Attribute of type " << attribute.GetType() << L" with "
                                                             << attribute.GetValue().size()
                                                             << L" bytes can not be framed");
            return false;
        }
        bytes += copy.GetBytes();
    }
    m_strBytes += bytes;
    return true;
}

void SoH::SetAttributes(const std::vector<SoHAttribute>& attributes)
{
    m_attributes = attributes;
    m_strBytes.clear();
    if (!m_attributes.empty() && m_attributes.front().GetType() == SOH_TLV_SYSTEM_HEALTH_ID &&
        m_attributes.front().GetValue().size() == 4)
        m_iSystemHealthId = IdOf(m_attributes.front().GetValue());
}

bool SoH::BuildFromNetworkBytes(const std::string& bytes, int& offset)
{
    ByteReader reader(bytes);
    if (!ReaderAt(bytes, offset, reader)) {
        QS_LOG_ERROR(Log(), L"SoH::BuildFromNetworkBytes() Offset " << offset << L" outside the bytes");
        return false;
    }
    const ReadResult result = Read(reader);
    offset = OffsetOf(reader);
    return result == ReadResult::Ok;
}

SoH::ReadResult SoH::Read(ByteReader& reader)
{
    uint16_t type = 0;
    if (!reader.ReadBE16(type)) {
        // A lone byte cannot begin a statement of health.
        QS_LOG_ERROR(Log(), L"No SystemHealthId at the beginning of SoH");
        reader.Skip(reader.Remaining());
        return ReadResult::NoSystemHealthId;
    }
    if (type != SOH_TLV_SYSTEM_HEALTH_ID) {
        QS_LOG_ERROR(Log(), L"No SystemHealthId at the beginning of SoH");
        return ReadResult::NoSystemHealthId;
    }
    std::vector<SoHAttribute> attributes;
    ReadResult result = ReadResult::Ok;
    for (;;) {
        uint16_t length = 0;
        std::string value;
        if (!reader.ReadBE16(length) || !reader.ReadBytes(length, value)) {
            QS_LOG_ERROR(Log(), L"SoH::BuildFromNetworkBytes() Attribute of type "
                                    << type << L" runs past the end at offset " << reader.Offset());
            reader.Skip(reader.Remaining());
            result = ReadResult::Truncated;
            break;
        }
        if (type == SOH_TLV_SYSTEM_HEALTH_ID) {
            if (value.size() == 4) {
                m_iSystemHealthId = IdOf(value);
                QS_LOG_DEBUG(Log(),
                             L"SoH::BuildFromNetworkBytes() SSoH SystemhealthId = " << m_iSystemHealthId);
            } else {
                QS_LOG_ERROR(Log(),
                             L"SoH::BuildFromNetworkBytes() SystemHealthId of " << value.size() << L" bytes");
            }
        }
        attributes.emplace_back(type, length, value);
        // Fewer than 4 bytes cannot hold another attribute; exactly 4 are a
        // last attribute of length 0.
        if (reader.Remaining() < 4)
            break;
        reader.ReadBE16(type);
        if (type == SOH_TLV_SYSTEM_HEALTH_ID) {
            reader.Seek(reader.Offset() - 2); // a new statement of health begins here
            break;
        }
    }
    m_attributes = attributes;
    CAgentHealthClassInfo nullInfo;
    nullInfo.BuildFromAttributes(m_attributes);
    m_healthClassInfos[nullInfo.GetHealthClassId()] = nullInfo;
    BuildFromSoH(*this);
    return result;
}

bool SoH::BuildFromSoH(SoH& soh)
{
    CAgentHealthClassInfo info;
    soh.FetchHealthClassInfo(CNullHealthClassInfo::HEALTH_CLASS_ID, info);
    CNullHealthClassInfo nullInfo;
    nullInfo.BuildFromHealthClassInfo(info);
    soh.m_healthClassInfos[CNullHealthClassInfo::HEALTH_CLASS_ID] = nullInfo;
    return true;
}

bool SoH::FetchHealthClassInfo(int32_t classId, CAgentHealthClassInfo& out)
{
    const auto it = m_healthClassInfos.find(classId);
    if (it == m_healthClassInfos.end())
        return false;
    out.Reset();
    for (const SoHAttribute& attribute : it->second.GetAttributes())
        out.AddAttribute(attribute);
    out.SetHealthClassId(it->second.GetHealthClassId());
    return true;
}

void SoH::AddHealthClassInfo(CAgentHealthClassInfo& info)
{
    CAgentHealthClassInfo copy;
    for (const SoHAttribute& attribute : info.GetAttributes())
        copy.AddAttribute(attribute);
    copy.SetHealthClassId(info.GetHealthClassId());
    m_healthClassInfos[info.GetHealthClassId()] = copy;
}

void SoH::AddSoHAttribute(const SoHAttribute& attribute)
{
    const auto it = m_healthClassInfos.find(CNullHealthClassInfo::HEALTH_CLASS_ID);
    if (it == m_healthClassInfos.end()) {
        QS_LOG_ERROR(Log(),
                     L"Failed to fetch healthClassInfo for id = " << CNullHealthClassInfo::HEALTH_CLASS_ID);
        return;
    }
    it->second.AddAttribute(attribute);
}

} // namespace SYSTEM_HEALTH_AGENT
