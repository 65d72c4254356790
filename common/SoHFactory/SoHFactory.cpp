#include "common/SoHFactory/SoHFactory.h"

#include <memory>
#include <vector>

#include "common/Logging/Log.h"
#include "common/SoHFactory/CompressUtils.h"
#include "common/SystemUtils/ByteWriter.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

using Logging::Widen;
using namespace VelmarSoH;

namespace {

const Logger& Log()
{
    static Logger s_log("Common.SoHFactory");
    return s_log;
}

CSoHFactory s_factory;

// "AntiVirus(3)"
std::wstring ClassName(uint32_t id)
{
    return GetVelmarHealthClassName(id) + L"(" + std::to_wstring(id) + L")";
}

const BYTE* Bytes(const std::string& s)
{
    return reinterpret_cast<const BYTE*>(s.data());
}

// One payload element: type, 16-bit length, value. False, with nothing
// written, when the value is too long for its length.
bool AppendElement(std::string& out, UINT16 type, const void* value, size_t size)
{
    if (size > 0xFFFF)
        return false;
    ByteWriter writer(out);
    writer.WriteBE16(type);
    writer.WriteBE16(static_cast<uint16_t>(size));
    if (size == 1)
        writer.WriteU8(*static_cast<const uint8_t*>(value));
    else
        writer.WriteBytes(value, size);
    return true;
}

bool AppendElement(std::string& out, UINT16 type, const std::string& value)
{
    return AppendElement(out, type, value.data(), value.size());
}

// Status of the compressed response: the first non-zero class status in
// ascending class id, 0 when there is none.
HRESULT FirstNonZeroStatus(const HealthClassInfoMap& classes)
{
    for (const auto& entry : classes) {
        if (entry.second.m_hrStatus != 0)
            return entry.second.m_hrStatus;
    }
    return 0;
}

} // namespace

CSoHFactory* CSoHFactory::m_hInstance = &s_factory;

// ---- Whole lists ----

HRESULT CSoHFactory::createSoHRequest(const CHealthReq& request, SoHConstructor& soh)
{
    HRESULT hr = soh.initialize(request.m_uiSystemHealthId, TRUE);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"createSoHRequest: Can not create SoH Constructor. Error " << hr);
        return hr;
    }
    if (FAILED(hr = AppendProductName(soh, request.m_strProductName)))
        return hr;
    if (FAILED(hr = AppendProductVersion(soh, request.m_uiProductVersion)))
        return hr;
    if (FAILED(hr = AppendSoHVersion(soh, request.m_ucSoHVersion)))
        return hr;
    return AppendHealthClassInfoSet(soh, request.m_healthClassMap, TRUE);
}

HRESULT CSoHFactory::createSoHResponse(const CHealthRes& response, SoHConstructor& soh)
{
    HRESULT hr = soh.initialize(response.m_uiSystemHealthId, FALSE);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"createSoHResponse: Can not create SoH Constructor. Error " << hr);
        return hr;
    }
    if (FAILED(hr = AppendProductName(soh, response.m_strProductName)))
        return hr;
    if (FAILED(hr = AppendProductVersion(soh, response.m_uiProductVersion)))
        return hr;
    if (FAILED(hr = AppendSoHVersion(soh, response.m_ucSoHVersion)))
        return hr;
    if (FAILED(hr = AppendQuarantineMessage(soh, response.m_strQuarantineMessage)))
        return hr;
    return AppendHealthClassInfoSet(soh, response.m_healthClassMap, FALSE);
}

namespace {

// Shared steps of the compressed forms: plain list into a temporary
// constructor, its bytes without the system health id, compressed.
struct CompressTexts {
    const wchar_t* createFailed;
    const wchar_t* uncompressedSize;
    const wchar_t* uncompressedBuffer;
    const wchar_t* upperBound;
    const wchar_t* upperBoundFailed;
    const wchar_t* compressFailed;
    const wchar_t* compressedSize;
    const wchar_t* tooLong;
};

template <typename Record, typename Create>
HRESULT CompressPlainList(const Record& record, SoHConstructor& soh, const CompressTexts& texts,
                          Create create, std::vector<BYTE>& compressed)
{
    std::unique_ptr<SoHConstructor> plain(soh.newInstance());
    if (!plain) {
        QS_LOG_ERROR(Log(), texts.createFailed << QS_E_OUTOFMEMORY);
        return QS_E_OUTOFMEMORY;
    }
    HRESULT hr = create(record, *plain);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), texts.createFailed << hr);
        return hr;
    }
    const std::string buffer = plain->toByteString(false);
    QS_LOG_INFO(Log(), texts.uncompressedSize << buffer.size());
    QS_LOG_INFO(Log(), texts.uncompressedBuffer << Widen(StringUtils::toHexString(buffer, true)) << L"}");
    if (buffer.size() > 0xFFFF) {
        // The compressor takes a 16-bit length: refuse rather than cut the list.
        QS_LOG_ERROR(Log(), texts.tooLong << buffer.size() << L" bytes, more than 65535");
        return QS_E_INVALIDARG;
    }
    const UINT16 length = static_cast<UINT16>(buffer.size());
    const unsigned long bound = CompressUtils::compressUpperBound(Bytes(buffer), length);
    QS_LOG_INFO(Log(), texts.upperBound << bound);
    if (bound == 0) {
        QS_LOG_ERROR(Log(), texts.upperBoundFailed);
        return QS_E_FAIL;
    }
    // No more than one vendor-specific attribute can carry.
    const size_t room = bound < MAX_VENDOR_DATA ? bound : MAX_VENDOR_DATA;
    compressed.assign(room, 0);
    const int size =
        CompressUtils::compress(Bytes(buffer), length, compressed.data(), static_cast<UINT16>(room));
    if (size < 0) {
        QS_LOG_ERROR(Log(), texts.compressFailed);
        return QS_E_FAIL;
    }
    compressed.resize(static_cast<size_t>(size));
    QS_LOG_INFO(Log(), texts.compressedSize << size);
    return QS_S_OK;
}

} // namespace

HRESULT CSoHFactory::createCompressedSoHRequest(const CHealthReq& request, SoHConstructor& soh)
{
    static const CompressTexts texts = {
        L"createCompressedSoHRequest: Can not create uncompressed SoHRequest. Error ",
        L"createCompressedSoHRequest: Uncompressed SoH Request Buffer Size ",
        L"createCompressedSoHRequest: Uncompressed SoH buffer = {",
        L"createCompressedSoHRequest: Upper bound for compressed SoH Request Buffer Size ",
        L"createCompressedSoHRequest: Failed to get upper bound of compressed SoH Request buffer",
        L"createCompressedSoHRequest: Failed to compress request",
        L"createCompressedSoHRequest: Compressed SoH Request Buffer Size ",
        L"createCompressedSoHRequest: Uncompressed SoH Request is ",
    };
    std::vector<BYTE> compressed;
    HRESULT hr = CompressPlainList(
        request, soh, texts,
        [this](const CHealthReq& r, SoHConstructor& c) { return createSoHRequest(r, c); }, compressed);
    if (FAILED(hr))
        return hr;
    hr = soh.initialize(request.m_uiSystemHealthId, TRUE);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"createCompressedSoHRequest: Can not create SoH Constructor. Error " << hr);
        return hr;
    }
    return AppendVendorSpecificData(soh, VELMAR_VENDOR_ID, static_cast<UINT16>(compressed.size()),
                                    compressed.data());
}

HRESULT CSoHFactory::createCompressedSoHResponse(const CHealthRes& response, SoHConstructor& soh)
{
    static const CompressTexts texts = {
        L"createCompressedSoHResponse: Can not create uncompressed SoHResponse. Error ",
        L"createCompressedSoHResponse: Uncompressed SoH Response Buffer Size ",
        L"createCompressedSoHResponse: Uncompressed SoH buffer = {",
        L"createCompressedSoHResponse: Upper bound for compressed SoH Response Buffer Size ",
        L"createCompressedSoHResponse: Failed to get upper bound of compressed SoH Response buffer",
        L"createCompressedSoHResponse: Failed to compress response",
        L"createCompressedSoHResponse: Compressed SoH Response Buffer Size ",
        L"createCompressedSoHResponse: Uncompressed SoH Response is ",
    };
    std::vector<BYTE> compressed;
    HRESULT hr = CompressPlainList(
        response, soh, texts,
        [this](const CHealthRes& r, SoHConstructor& c) { return createSoHResponse(r, c); }, compressed);
    if (FAILED(hr))
        return hr;
    hr = soh.initialize(response.m_uiSystemHealthId, FALSE);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"createCompressedSoHResponse: Can not create SoH Constructor. Error " << hr);
        return hr;
    }
    if (FAILED(hr = AppendComplianceResultCode(soh, FirstNonZeroStatus(response.m_healthClassMap))))
        return hr;
    return AppendVendorSpecificData(soh, VELMAR_VENDOR_ID, static_cast<UINT16>(compressed.size()),
                                    compressed.data());
}

// ---- Health classes ----

HRESULT CSoHFactory::AppendHealthClassInfoSet(SoHConstructor& soh, const HealthClassInfoMap& classes,
                                              BOOL isRequest)
{
    QS_LOG_DEBUG(Log(), L"AppendHealthClassInfoSet. Size " << classes.size());
    const size_t extraAttributes = isRequest ? 1 : 2;
    // One level check for the per-application and per-attribute lines below.
    const bool debug = Log().IsEnabled(LogLevel::Debug);
    // One buffer for every class's payload: it grows once, to the largest.
    std::string payload;
    for (const auto& entry : classes) {
        const CHealthClassInfo& info = entry.second;
        const uint32_t id = info.m_classId;
        const size_t appCount = info.m_applicationMap.size();
        QS_LOG_DEBUG(Log(), L"AppendHealthClassInfoSet: Adding Health Class "
                                << ClassName(id) << L" Num Applications " << appCount);
        if (appCount == 0) {
            QS_LOG_ERROR(Log(),
                         L"AppendHealthClassInfoSet: No applications in Health Class " << ClassName(id));
            continue;
        }
        if (appCount > 255) {
            QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Too many applications "
                                    << appCount << L" in Health Class " << ClassName(id));
        }
        HRESULT hr = AppendHealthClass(soh, id);
        if (FAILED(hr))
            return hr;
        if (!isRequest) {
            hr = AppendComplianceResultCode(soh, info.m_hrStatus);
            if (FAILED(hr)) {
                QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Can not append Compliance Result Code "
                                        << info.m_hrStatus << L" of Health Class " << ClassName(id)
                                        << L", Error " << hr);
                return hr;
            }
        }

        payload.clear();
        AppendNumberOfApplications(payload, static_cast<UINT8>(appCount > 255 ? 255 : appCount), false);
        for (const auto& appEntry : info.m_applicationMap) {
            const CApplicationInfo& app = appEntry.second;
            const size_t attrCount = app.m_attributeMap.size() + extraAttributes;
            if (debug)
                QS_LOG_DEBUG(Log(), L"AppendHealthClassInfoSet: Adding Application "
                                        << Widen(app.m_strName) << L", Num Attr " << attrCount
                                        << L", Health Class " << ClassName(id));
            if (attrCount > 255) {
                QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Too many Attributes "
                                        << attrCount << L" for Application " << Widen(app.m_strName)
                                        << L", Health Class " << ClassName(id));
                return QS_E_TOO_MANY_ATTRIBUTES;
            }
            AppendNumberOfAttributes(payload, static_cast<UINT8>(attrCount), false);
            hr = AppendApplicationName(payload, app.m_strName, false);
            if (FAILED(hr)) {
                QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Can not append ApplicationName attr of "
                                    L"Application "
                                        << Widen(app.m_strName) << L" of Health Class " << ClassName(id)
                                        << L", Error " << hr);
                return hr;
            }
            if (!isRequest)
                AppendApplicationStatus(payload, app.m_hrStatus);
            for (const auto& attrEntry : app.m_attributeMap) {
                const CAttribute& attribute = attrEntry.second;
                if (debug)
                    QS_LOG_DEBUG(Log(), L"AppendHealthClassInfoSet: Adding Attribute Id "
                                            << attribute.m_usId << L", Len " << attribute.m_usLength);
                hr = AppendAttribute(payload, attribute);
                if (FAILED(hr)) {
                    QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Can not append Attribute Id "
                                            << attribute.m_usId << L" of Application " << Widen(app.m_strName)
                                            << L" of Health Class " << ClassName(id) << L", Error " << hr);
                    return hr;
                }
            }
            // Checked as it grows, so that a huge class stops early.
            if (payload.size() > MAX_VENDOR_DATA)
                break;
        }
        if (payload.size() > MAX_VENDOR_DATA) {
            QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Application Info of Health Class "
                                    << ClassName(id) << L" exceeds " << MAX_VENDOR_DATA
                                    << L" bytes and can not be sent");
            return QS_E_INVALIDARG;
        }
        hr = AppendVendorSpecificData(soh, VELMAR_VENDOR_ID, static_cast<UINT16>(payload.size()),
                                      Bytes(payload));
        if (FAILED(hr)) {
            QS_LOG_ERROR(Log(), L"AppendHealthClassInfoSet: Can not append Application Info of Health Class "
                                    << ClassName(id) << L", Error " << hr);
            return hr;
        }
    }
    return QS_S_OK;
}

// ---- Single attributes ----

HRESULT CSoHFactory::AppendProductName(SoHConstructor& soh, const std::string& name)
{
    QS_LOG_DEBUG(Log(), L"AppendProductName: Product Name " << Widen(name));
    if (name.size() > 0xFFFF) {
        QS_LOG_ERROR(Log(), L"AppendProductName: Product Name Size " << name.size()
                                                                     << L" can not exceed 0xFFFF bytes");
        return QS_E_INVALIDARG;
    }
    tagSoHAttributeValue value;
    value.octetLength = static_cast<UINT16>(name.size());
    value.octets = Bytes(name);
    HRESULT hr = soh.appendAttribute(SOH_ATTR_PRODUCT_NAME, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendProductName: Can not append Product-Name TLV. Product Name "
                                << Widen(name) << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendProductVersion(SoHConstructor& soh, UINT32 version)
{
    QS_LOG_DEBUG(Log(), L"AppendProductVersion: Product Version " << version);
    const std::string bytes = ByteWriter::BE32(version);
    tagSoHAttributeValue value;
    value.octetLength = 4;
    value.octets = Bytes(bytes);
    HRESULT hr = soh.appendAttribute(SOH_ATTR_CLIENT_ID, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendProductVersion: Can not append Client-Id TLV. Product Version "
                                << version << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendSoHVersion(SoHConstructor& soh, UINT8 version)
{
    QS_LOG_DEBUG(Log(), L"AppendSoHVersion: SoH Version " << unsigned(version));
    tagSoHAttributeValue value;
    value.octetLength = 1;
    value.octets = &version;
    HRESULT hr = soh.appendAttribute(SOH_ATTR_SOFTWARE_VERSION, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendSoHVersion: Can not append Software-Version TLV. Version "
                                << unsigned(version) << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendQuarantineMessage(SoHConstructor& soh, const std::string& message)
{
    QS_LOG_DEBUG(Log(), L"AppendQuarantineMessage: VendorId " << VELMAR_VENDOR_ID << L", Message "
                                                              << Widen(message));
    if (message.size() + 4 > MAX_VENDOR_DATA) {
        QS_LOG_ERROR(Log(), L"AppendQuarantineMessage: Quarantine Message Size "
                                << message.size() << L" can not exceed " << MAX_VENDOR_DATA - 4 << L" bytes");
        return QS_E_INVALIDARG;
    }
    std::string data;
    data.reserve(message.size() + 4);
    AppendElement(data, ELEMENT_QUARANTINE_MESSAGE, message);
    tagSoHAttributeValue value;
    value.vendorId = VELMAR_VENDOR_ID;
    value.vendorDataLength = static_cast<UINT16>(data.size());
    value.vendorData = Bytes(data);
    HRESULT hr = soh.appendAttribute(SOH_ATTR_VENDOR_SPECIFIC, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendQuarantineMessage: Can not append Vendor-Specific-Data TLV. Vendor Id "
                                << VELMAR_VENDOR_ID << L", Size " << data.size() << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendHealthClass(SoHConstructor& soh, UINT32 healthClass)
{
    QS_LOG_DEBUG(Log(), L"AppendHealthClass: Health Class Id " << healthClass);
    tagSoHAttributeValue value;
    value.uint8Value = static_cast<UINT8>(healthClass & 0xFF);
    HRESULT hr = soh.appendAttribute(SOH_ATTR_HEALTH_CLASS, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendHealthClass: Can not append Health-Class TLV. Health Class "
                                << healthClass << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendComplianceResultCode(SoHConstructor& soh, HRESULT code)
{
    QS_LOG_DEBUG(Log(), L"AppendComplianceResultCode: Result Code " << code);
    tagSoHAttributeValue value;
    value.codeCount = 1;
    value.codes = &code;
    HRESULT hr = soh.appendAttribute(SOH_ATTR_COMPLIANCE_RESULT_CODES, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(),
                     L"AppendComplianceResultCodes: Can not append Compliance-Result-Codes TLV. Result "
                         << code << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendVendorSpecificData(SoHConstructor& soh, UINT32 vendorId, UINT16 size,
                                              const BYTE* data)
{
    QS_LOG_DEBUG(Log(), L"AppendVendorSpecificData: VendorId " << vendorId << L", Size " << size);
    tagSoHAttributeValue value;
    value.vendorId = vendorId;
    value.vendorDataLength = size;
    value.vendorData = data;
    HRESULT hr = soh.appendAttribute(SOH_ATTR_VENDOR_SPECIFIC, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendVendorSpecificData: Can not append Vendor-Specific-Data TLV. Vendor Id "
                                << vendorId << L", Size " << size << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendHealthClassStatus(SoHConstructor& soh, const std::string& status)
{
    QS_LOG_DEBUG(Log(), L"AppendHealthClassStatus: Health Class Status -  " << Widen(status));
    if (status.size() > 0xFFFF) {
        QS_LOG_ERROR(Log(), L"AppendHealthClassStatus: Health Class Status Size "
                                << status.size() << L" can not exceed 0xFFFF bytes");
        return QS_E_INVALIDARG;
    }
    tagSoHAttributeValue value;
    value.octetLength = static_cast<UINT16>(status.size());
    value.octets = Bytes(status);
    HRESULT hr = soh.appendAttribute(SOH_ATTR_HEALTH_CLASS_STATUS, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), L"AppendHealthClassStatus: Can not append Health-Class-Status TLV. Health Class "
                            L"Status - "
                                << Widen(status) << L", Error " << hr);
    }
    return hr;
}

HRESULT CSoHFactory::AppendSoHGenerationTime(SoHConstructor& soh, UINT32 generationTime)
{
    QS_LOG_DEBUG(Log(), L"AppendSoHGenerationTime: Generation Time " << generationTime);
    tagSoHAttributeValue value;
    value.dateTime = UINT64(generationTime) * 10000000ULL + 116444736000000000ULL;
    HRESULT hr = soh.appendAttribute(SOH_ATTR_SOH_GENERATION_TIME, &value);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(),
                     L"AppendSoHGenerationTime: Can not append SoH-Generation-Time TLV. Generation Time "
                         << generationTime << L", Error " << hr);
    }
    return hr;
}

// ---- Payload elements ----

HRESULT CSoHFactory::AppendNumberOfApplications(std::string& out, UINT8 count, bool component)
{
    QS_LOG_DEBUG(Log(), L"AppendNumberOfApplications: Num App " << unsigned(count));
    AppendElement(out, component ? ELEMENT_NUM_COMPONENTS : ELEMENT_NUM_APPLICATIONS, &count, 1);
    return QS_S_OK;
}

HRESULT CSoHFactory::AppendNumberOfAttributes(std::string& out, UINT8 count, bool component)
{
    QS_LOG_DEBUG(Log(), L"AppendNumberOfAttributes: Num Attr " << unsigned(count));
    AppendElement(out, component ? ELEMENT_NUM_COMPONENT_ATTRIBUTES : ELEMENT_NUM_ATTRIBUTES, &count, 1);
    return QS_S_OK;
}

HRESULT CSoHFactory::AppendApplicationName(std::string& out, const std::string& name, bool component)
{
    QS_LOG_DEBUG(Log(), L"AppendApplicationName: Application Name " << Widen(name));
    if (name.size() > MAX_APPLICATION_NAME) {
        QS_LOG_ERROR(Log(), L"AppendApplicationName: Application Name Size "
                                << name.size() << L" can not exceed " << MAX_APPLICATION_NAME << L" bytes");
        return QS_E_INVALIDARG;
    }
    AppendElement(out, component ? ELEMENT_COMPONENT_NAME : ELEMENT_APPLICATION_NAME, name);
    return QS_S_OK;
}

HRESULT CSoHFactory::AppendApplicationStatus(std::string& out, HRESULT status)
{
    QS_LOG_DEBUG(Log(), L"AppendApplicationStatus: App Status " << status);
    AppendElement(out, ELEMENT_APPLICATION_STATUS, ByteWriter::BE32(static_cast<uint32_t>(status)));
    return QS_S_OK;
}

HRESULT CSoHFactory::AppendAttribute(std::string& out, const CAttribute& attribute)
{
    QS_LOG_DEBUG(Log(), L"AppendAttribute: Attribute Id " << attribute.m_usId);
    // The reader takes the declared length as the value's extent: a value of
    // another size would shift every element after it.
    if (attribute.m_strValue.size() != attribute.m_usLength) {
        QS_LOG_ERROR(Log(), L"AppendAttribute: Value of Attribute Id "
                                << attribute.m_usId << L" has " << attribute.m_strValue.size()
                                << L" bytes, its length field says " << attribute.m_usLength);
        return QS_E_INVALIDARG;
    }
    AppendElement(out, attribute.m_usId, attribute.m_strValue);
    return QS_S_OK;
}

// ---- Components ----

HRESULT CSoHFactory::AppendComponentInfo(const std::string& groupName,
                                         const std::map<std::string, CApplicationInfo>& components,
                                         std::string& out)
{
    out.clear();
    const std::wstring group = Widen(groupName);
    QS_LOG_DEBUG(Log(), L"AppendComponentInfo: Adding component for '" << group << L"'. Num Components "
                                                                       << components.size());
    if (components.empty()) {
        QS_LOG_ERROR(Log(), L"AppendComponentInfo: No Components for '" << group << L"'");
        return QS_E_INVALIDARG;
    }
    if (components.size() > 255) {
        QS_LOG_ERROR(Log(), L"AppendComponentInfo: Too many components " << components.size() << L" for '"
                                                                         << group << L"'");
        return QS_E_INVALIDARG;
    }
    AppendNumberOfApplications(out, static_cast<UINT8>(components.size()), true);
    for (const auto& entry : components) {
        const CApplicationInfo& component = entry.second;
        const size_t attrCount = component.m_attributeMap.size() + 1;
        if (attrCount > 255) {
            QS_LOG_ERROR(Log(), L"AppendComponentInfo: Too many Attributes "
                                    << attrCount << L" for component '" << Widen(component.m_strName)
                                    << L"', for '" << group << L"'");
            return QS_E_TOO_MANY_ATTRIBUTES;
        }
        AppendNumberOfAttributes(out, static_cast<UINT8>(attrCount), true);
        HRESULT hr = AppendApplicationName(out, component.m_strName, true);
        if (FAILED(hr)) {
            QS_LOG_ERROR(Log(), L"AppendComponentInfo: Cannot append ComponentName attr of Component '"
                                    << Widen(component.m_strName) << L"' of '" << group << L"', Error "
                                    << hr);
            return hr;
        }
        for (const auto& attrEntry : component.m_attributeMap) {
            hr = AppendAttribute(out, attrEntry.second);
            if (FAILED(hr)) {
                QS_LOG_ERROR(Log(), L"AppendComponentInfo: Cannot append Attribute Id "
                                        << attrEntry.second.m_usId << L" of Component '"
                                        << Widen(component.m_strName) << L"' of '" << group << L"', Error "
                                        << hr);
                return hr;
            }
        }
    }
    return QS_S_OK;
}

} // namespace VELMAR_COMMON
