#include "SystemHealthCollector/soh/SoHHeader.h"

#include "SystemHealthCollector/soh/NetworkBytes.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteWriter.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.SoHHeader");
    return s_log;
}

} // namespace

bool SoHHeader::Build()
{
    if (m_usLength > 0xFFFF - 8) {
        QS_LOG_ERROR(Log(), L"Build: Body of " << m_usLength << L" bytes does not fit the SoH header");
        return false;
    }
    ByteWriter writer(m_strBytes);
    writer.WriteBE16(SOH_TLV_VENDOR_SPECIFIC);
    writer.WriteBE16(static_cast<uint16_t>(m_usLength + 8));
    writer.WriteBE32(MS_SOH_VENDOR_ID);
    writer.WriteBE16(m_usType);
    writer.WriteBE16(m_usLength);
    return true;
}

bool SoHHeader::BuildFromNetworkBytes(const std::string& bytes, int& offset)
{
    ByteReader reader(bytes);
    if (!ReaderAt(bytes, offset, reader)) {
        QS_LOG_ERROR(Log(), L"SoHHeader::BuildFromNetworkBytes() Offset " << offset << L" outside the bytes");
        return false;
    }
    uint16_t outerType = 0;
    uint16_t outerLength = 0;
    uint32_t vendorId = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    bool complete = reader.ReadBE16(outerType);
    if (complete && outerType != SOH_TLV_VENDOR_SPECIFIC) {
        QS_LOG_ERROR(Log(), L"SoHHeader::BuildFromNetworkBytes() Invalid TLV type in SoHHeader");
        offset = OffsetOf(reader);
        return false;
    }
    complete = complete && reader.ReadBE16(outerLength) && reader.ReadBE32(vendorId);
    if (complete && vendorId != MS_SOH_VENDOR_ID) {
        QS_LOG_DEBUG(Log(), L"SoHAttribute::BuildFromNetworkBytes() Invalid vendorId in SoHHeader");
        offset = OffsetOf(reader);
        return false;
    }
    complete = complete && reader.ReadBE16(type) && reader.ReadBE16(length);
    if (!complete) {
        QS_LOG_ERROR(Log(),
                     L"SoHHeader::BuildFromNetworkBytes() Truncated SoHHeader at offset " << reader.Offset());
        offset = static_cast<int>(bytes.size());
        return false;
    }
    m_usType = type;
    m_usLength = length;
    offset = OffsetOf(reader);
    return true;
}

} // namespace SYSTEM_HEALTH_AGENT
