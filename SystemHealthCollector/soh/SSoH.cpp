#include "SystemHealthCollector/soh/SSoH.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteReader.h"
#include "common/SystemUtils/ByteWriter.h"

namespace SYSTEM_HEALTH_AGENT {

using namespace VELMAR_COMMON;
using Logging::Widen;

namespace {

const Logger& Log()
{
    static Logger s_log("SentrelBackendServer.SSoH");
    return s_log;
}

enum : uint8_t {
    ELEMENT_MACHINE_INVENTORY = 0x01,
    ELEMENT_QUARANTINE_STATE = 0x02,
    ELEMENT_PACKET_INFO = 0x03,
    ELEMENT_REQUEST_CODES = 0x04,
    ELEMENT_MACHINE_NAME = 0x05,
    ELEMENT_CORRELATION_ID = 0x06,
    ELEMENT_RESPONSE_CODES = 0x07,
    ELEMENT_MACHINE_INVENTORY_EX = 0x08,
};

// Bytes of a counted text without its final NUL (L - 1 bytes; none for L = 0).
std::string WithoutNul(const std::string& counted)
{
    return counted.empty() ? counted : counted.substr(0, counted.size() - 1);
}

} // namespace

SSoH::SSoH() = default;

SSoH::SSoH(const std::string& machineName)
    : m_strMachineName(machineName + std::string(1, '\0')), m_iRemediationFlag(1), m_iQuarantineState(1),
      m_llProbationTime(-1), m_strUrl(1, '\0')
{
}

bool SSoH::Build()
{
    std::string value;
    ByteWriter writer(value);
    writer.WriteBE32(MS_SOH_VENDOR_ID);

    writer.WriteU8(static_cast<uint8_t>(ELEMENT_PACKET_INFO));
    writer.WriteU8(static_cast<uint8_t>(m_bRequest ? 0x11 : 0x01));

    writer.WriteU8(static_cast<uint8_t>(ELEMENT_MACHINE_INVENTORY));
    writer.WriteBE32(m_machineInventory.m_uiOsVersionMajor);
    writer.WriteBE32(m_machineInventory.m_uiOsVersionMinor);
    writer.WriteBE32(m_machineInventory.m_uiOsVersionBuild);
    writer.WriteBE16(static_cast<uint16_t>(m_machineInventory.m_uiServicePackMajor));
    writer.WriteBE16(static_cast<uint16_t>(m_machineInventory.m_uiServicePackMinor));
    writer.WriteBE16(static_cast<uint16_t>(m_machineInventory.m_uiProcessorArchitecture));

    writer.WriteU8(static_cast<uint8_t>(ELEMENT_MACHINE_NAME));
    bool fits = writer.WriteCounted16(m_strMachineName);
    QS_LOG_DEBUG(Log(), L"Machine name = " << Widen(WithoutNul(m_strMachineName)) << L"|Len="
                                           << m_strMachineName.size());

    if (m_strCorrelationId.size() != 24) {
        QS_LOG_ERROR(Log(),
                     L"Build: Correlation id of " << m_strCorrelationId.size() << L" bytes, 24 expected");
        return false;
    }
    writer.WriteU8(static_cast<uint8_t>(ELEMENT_CORRELATION_ID));
    writer.WriteBytes(m_strCorrelationId);

    writer.WriteU8(static_cast<uint8_t>(ELEMENT_QUARANTINE_STATE));
    writer.WriteU8(0);
    writer.WriteU8(static_cast<uint8_t>((m_iExtendedState << 4) | ((m_iRemediationFlag << 3) & 0x08) |
                                        (m_iQuarantineState & 0x03)));
    const auto probation = static_cast<uint64_t>(m_llProbationTime);
    writer.WriteBE32(static_cast<uint32_t>(probation >> 32));
    writer.WriteBE32(static_cast<uint32_t>(probation & 0xFFFFFFFFu));
    fits = writer.WriteCounted16(m_strUrl) && fits;

    writer.WriteU8(static_cast<uint8_t>(ELEMENT_MACHINE_INVENTORY_EX));
    writer.WriteBE32(0);
    writer.WriteU8(static_cast<uint8_t>(m_machineInventory.m_uiProductType));
    QS_LOG_DEBUG(Log(), L"Product type = " << m_machineInventory.m_uiProductType);

    if (!m_codeList.empty()) {
        writer.WriteU8(static_cast<uint8_t>(m_bRequest ? ELEMENT_REQUEST_CODES : ELEMENT_RESPONSE_CODES));
        const ByteWriter::Slot length = writer.Reserve16();
        for (int32_t code : m_codeList)
            writer.WriteBE32(static_cast<uint32_t>(code));
        fits = writer.Patch(length) && fits;
    }
    if (!fits || value.size() > 0xFFFF) {
        QS_LOG_ERROR(Log(), L"Build: System statement of health of "
                                << value.size() << L" bytes does not fit its length fields");
        return false;
    }
    m_attributes.emplace_back(SOH_TLV_SYSTEM_HEALTH_ID, ByteWriter::BE32(SSOH_SYSTEM_HEALTH_ID));
    m_attributes.emplace_back(SOH_TLV_VENDOR_SPECIFIC, value);
    return SoH::Build();
}

bool SSoH::BuildFromSoH(SoH& soh)
{
    SoH::BuildFromSoH(soh);
    const std::vector<SoHAttribute>& attributes = soh.GetAttributes();
    if (attributes.size() != 2) {
        QS_LOG_ERROR(Log(), L"SSoH::BuildFromSoH() Encountered invalid SSoH");
        return false;
    }
    ByteReader reader(attributes[1].GetValue());
    uint32_t vendorId = 0;
    if (!reader.ReadBE32(vendorId) || vendorId != MS_SOH_VENDOR_ID) {
        QS_LOG_ERROR(Log(), L"Bad vendorId");
        return false;
    }
    // Each element is read whole into locals and only then applied.
    while (!reader.AtEnd()) {
        uint8_t type = 0;
        reader.ReadU8(type);
        bool complete = true;
        switch (type) {
        case ELEMENT_MACHINE_INVENTORY: {
            uint32_t major = 0, minor = 0, build = 0;
            uint16_t spMajor = 0, spMinor = 0, arch = 0;
            complete = reader.ReadBE32(major) && reader.ReadBE32(minor) && reader.ReadBE32(build) &&
                       reader.ReadBE16(spMajor) && reader.ReadBE16(spMinor) && reader.ReadBE16(arch);
            if (complete) {
                m_machineInventory.m_uiOsVersionMajor = major;
                m_machineInventory.m_uiOsVersionMinor = minor;
                m_machineInventory.m_uiOsVersionBuild = build;
                m_machineInventory.m_uiServicePackMajor = spMajor;
                m_machineInventory.m_uiServicePackMinor = spMinor;
                m_machineInventory.m_uiProcessorArchitecture = arch;
                QS_LOG_DEBUG(Log(), L"Read OSVersionMajor = " << major);
                QS_LOG_DEBUG(Log(), L"Read OSVersionMinor = " << minor);
                QS_LOG_DEBUG(Log(), L"Read OSVersionBuild= " << build);
                QS_LOG_DEBUG(Log(), L"Read SPVersionMajor= " << spMajor);
                QS_LOG_DEBUG(Log(), L"Read SPVersionMinor= " << spMinor);
                QS_LOG_DEBUG(Log(), L"Read ProcessorArch= " << arch);
            }
            break;
        }
        case ELEMENT_QUARANTINE_STATE: {
            uint8_t flags = 0;
            uint64_t probation = 0;
            uint16_t urlLength = 0;
            std::string url;
            complete = reader.Skip(1) && reader.ReadU8(flags) && reader.ReadBE64(probation) &&
                       reader.ReadBE16(urlLength) && reader.ReadBytes(urlLength, url);
            if (complete) {
                m_iExtendedState = (flags >> 4) & 0x0F;
                m_iRemediationFlag = (flags >> 3) & 1;
                m_iQuarantineState = flags & 0x07;
                m_llProbationTime = static_cast<int64_t>(probation);
                m_strUrl = WithoutNul(url);
                QS_LOG_DEBUG(Log(), L"SSoH::BuildFromSoH() QuarantineState, iValue =" << unsigned(flags));
                QS_LOG_DEBUG(Log(), L"SSoH::BuildFromSoH() QuarantineState, extState =" << m_iExtendedState);
                QS_LOG_DEBUG(Log(),
                             L"SSoH::BuildFromSoH() QuarantineState, remediation =" << m_iRemediationFlag);
                QS_LOG_DEBUG(Log(), L"SSoH::BuildFromSoH() QuarantineState, qState =" << m_iQuarantineState);
            }
            break;
        }
        case ELEMENT_PACKET_INFO: {
            uint8_t info = 0;
            complete = reader.ReadU8(info);
            if (complete)
                m_bRequest = ((info >> 4) & 1) != 0;
            break;
        }
        case ELEMENT_MACHINE_NAME: {
            uint16_t length = 0;
            std::string name;
            complete = reader.ReadBE16(length) && reader.ReadBytes(length, name);
            if (complete) {
                QS_LOG_DEBUG(Log(), L"SSoH::BuildSoH() Read machine name length = " << length);
                m_strMachineName = WithoutNul(name);
                QS_LOG_DEBUG(Log(), L"Read Machine name = " << Widen(m_strMachineName));
            }
            break;
        }
        case ELEMENT_CORRELATION_ID: {
            std::string id;
            complete = reader.ReadBytes(24, id);
            if (complete)
                m_strCorrelationId = id;
            break;
        }
        case ELEMENT_MACHINE_INVENTORY_EX: {
            uint8_t productType = 0;
            complete = reader.Skip(4) && reader.ReadU8(productType);
            if (complete) {
                m_machineInventory.m_uiProductType = productType;
                QS_LOG_DEBUG(Log(), L"Read ProductType = " << unsigned(productType));
            }
            break;
        }
        case ELEMENT_REQUEST_CODES:
        case ELEMENT_RESPONSE_CODES: {
            uint16_t length = 0;
            complete = reader.ReadBE16(length) && reader.Remaining() >= 4 * size_t(length / 4);
            if (complete) {
                uint32_t code = 0;
                for (int i = 0; i < length / 4; ++i) {
                    reader.ReadBE32(code);
                    m_codeList.push_back(static_cast<int32_t>(code));
                }
            }
            break;
        }
        default:
            QS_LOG_DEBUG(Log(), L"SSoH::BuildSoH() Encountered unknown type = " << unsigned(type));
            return false;
        }
        if (!complete) {
            QS_LOG_ERROR(Log(), L"SSoH::BuildFromSoH() Element of type "
                                    << unsigned(type) << L" runs past the end of the SSoH");
            return false;
        }
    }
    return true;
}

} // namespace SYSTEM_HEALTH_AGENT
