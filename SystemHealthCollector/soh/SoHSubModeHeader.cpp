#include "SystemHealthCollector/soh/SoHSubModeHeader.h"

#include "SystemHealthCollector/soh/NetworkBytes.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteWriter.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.SoHSubModeHeader");
    return s_log;
}

} // namespace

bool SoHSubModeHeader::Build()
{
    if (m_strCorrelationId.size() != CORRELATION_ID_SIZE) {
        QS_LOG_ERROR(Log(), L"Build: Correlation id of " << m_strCorrelationId.size() << L" bytes, "
                                                         << CORRELATION_ID_SIZE << L" expected");
        return false;
    }
    ByteWriter writer(m_strBytes);
    writer.WriteBE16(m_usType);
    writer.WriteBE16(m_usLength);
    writer.WriteBE32(MS_SOH_VENDOR_ID);
    writer.WriteBytes(m_strCorrelationId);
    writer.WriteU8(static_cast<uint8_t>(m_iIntent));
    writer.WriteU8(static_cast<uint8_t>(m_iContentType));
    return true;
}

bool SoHSubModeHeader::BuildFromNetworkBytes(const std::string& bytes, int& offset)
{
    ByteReader reader(bytes);
    if (!ReaderAt(bytes, offset, reader)) {
        QS_LOG_ERROR(Log(),
                     L"SoHSubModeHeader::BuildFromNetworkBytes() Offset " << offset << L" outside the bytes");
        return false;
    }
    auto truncated = [&]() {
        QS_LOG_ERROR(Log(), L"SoHSubModeHeader::BuildFromNetworkBytes() Truncated SoHSubModeHeader at offset "
                                << reader.Offset());
        offset = static_cast<int>(bytes.size());
        return false;
    };
    auto stop = [&]() {
        offset = OffsetOf(reader);
        return false;
    };
    uint16_t type = 0;
    if (!reader.ReadBE16(type))
        return truncated();
    if (type != SOH_TLV_VENDOR_SPECIFIC) {
        QS_LOG_ERROR(Log(),
                     L"SoHSubModeHeader::BuildFromNetworkBytes() Invalid TLV type for SoHSubModeHeader");
        return stop();
    }
    uint16_t length = 0;
    if (!reader.ReadBE16(length))
        return truncated();
    if (length != 30) {
        QS_LOG_ERROR(Log(), L"Invalid length for SoHSubModeHeader");
        return stop();
    }
    uint32_t vendorId = 0;
    if (!reader.ReadBE32(vendorId))
        return truncated();
    if (vendorId != MS_SOH_VENDOR_ID) {
        QS_LOG_DEBUG(Log(), L"SoHSubModeHeader::BuildFromNetworkBytes() Invalid vendorId in SoHHeader");
        return stop();
    }
    std::string correlationId;
    uint8_t intent = 0;
    uint8_t contentType = 0;
    if (!reader.ReadBytes(CORRELATION_ID_SIZE, correlationId) || !reader.ReadU8(intent) ||
        !reader.ReadU8(contentType))
        return truncated();
    m_usType = type;
    m_usLength = length;
    m_strCorrelationId = correlationId;
    m_iIntent = intent;
    m_iContentType = contentType;
    offset = OffsetOf(reader);
    return true;
}

} // namespace SYSTEM_HEALTH_AGENT
