#include "SystemHealthCollector/soh/NetworkSoH.h"

#include "SystemHealthCollector/soh/NetworkBytes.h"
#include "common/Logging/Log.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.NetworkSoH");
    return s_log;
}

// Largest body whose length + 8 fits the header's 16-bit outer length.
constexpr size_t kMaxBody = 0xFFFF - 8;

// The statement's bytes, built when it has none; false when it cannot be built.
bool BytesOf(SoH& soh, std::string& out)
{
    if (soh.GetBytes().empty() && !soh.Build())
        return false;
    out += soh.GetBytes();
    return true;
}

} // namespace

NetworkSoH::NetworkSoH() = default;

NetworkSoH::NetworkSoH(const std::string& correlationId, bool isRequest)
    : m_strCorrelationId(correlationId), m_bRequest(isRequest)
{
}

const std::string& NetworkSoH::AsBytes()
{
    if (m_strBytes.empty())
        Build();
    return m_strBytes;
}

bool NetworkSoH::Build()
{
    m_subModeHeader.SetIntent(m_bRequest ? 1 : 0);
    m_subModeHeader.SetCorrelationId(m_strCorrelationId);
    if (m_subModeHeader.GetBytes().empty() && !m_subModeHeader.Build())
        return false;

    std::string body = m_subModeHeader.GetBytes();
    if (!BytesOf(m_ssoh, body)) {
        QS_LOG_ERROR(Log(), L"Build: Can not build the SSoH");
        return false;
    }
    for (SoH& soh : m_sohList) {
        if (!BytesOf(soh, body)) {
            QS_LOG_ERROR(Log(),
                         L"Build: Can not build the SoH of system health id " << soh.GetSystemHealthId());
            return false;
        }
    }
    if (body.size() > kMaxBody) {
        QS_LOG_ERROR(Log(), L"Build: Network SoH body of " << body.size() << L" bytes exceeds " << kMaxBody);
        return false;
    }
    SoHHeader header;
    header.SetType(2);
    header.SetLength(static_cast<uint16_t>(body.size()));
    if (!header.Build())
        return false;
    m_header = header;
    m_strBytes += header.GetBytes() + body;
    return true;
}

bool NetworkSoH::BuildFromNetworkBytes(const std::string& bytes, int& offset)
{
    ByteReader reader(bytes);
    if (!ReaderAt(bytes, offset, reader)) {
        QS_LOG_ERROR(Log(), L"BuildFromNetworkBytes: Offset " << offset << L" outside the bytes");
        return false;
    }
    // Header and sub-header: their outcomes do not stop the read.
    m_header.BuildFromNetworkBytes(bytes, offset);
    if (m_header.GetType() == 2) {
        m_subModeHeader.BuildFromNetworkBytes(bytes, offset);
        m_strCorrelationId = m_subModeHeader.GetCorrelationId();
        m_bRequest = m_subModeHeader.GetIntent() == 1;
    }
    reader.Seek(size_t(offset));

    SSoH ssoh;
    if (ssoh.Read(reader) != SoH::ReadResult::Ok) {
        offset = OffsetOf(reader);
        QS_LOG_ERROR(Log(), L"Failed to build the SSoH");
        return false;
    }
    m_strCorrelationId = ssoh.m_strCorrelationId;
    m_bRequest = ssoh.m_bRequest;
    m_ssoh = ssoh;

    while (!reader.AtEnd()) {
        SoH soh;
        const SoH::ReadResult result = soh.Read(reader);
        m_sohList.push_back(soh);
        if (result == SoH::ReadResult::Truncated) {
            offset = OffsetOf(reader);
            QS_LOG_ERROR(Log(),
                         L"BuildFromNetworkBytes: Statement of health runs past the end of the packet");
            return false;
        }
    }
    offset = OffsetOf(reader);
    return true;
}

bool NetworkSoH::FetchSoHForSystemHealthId(int id, SoH* out) const
{
    for (const SoH& soh : m_sohList) {
        if (soh.GetSystemHealthId() != id)
            continue;
        if (out != nullptr)
            *out = soh;
        return true;
    }
    return false;
}

} // namespace SYSTEM_HEALTH_AGENT
