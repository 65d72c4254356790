/*
 * Decodes statement-of-health attribute lists into request and response records. The create
 * functions read a shared header and then walk the health classes, each of which carries a payload
 * of nested type-length-value elements read by ReadApplications; the compressed forms first
 * inflate an inner list and run the matching plain function on it. Attribute getters search a
 * CSoHProcessor from an index on, whereas element getters work on raw bytes and report how many
 * they consumed. Failures are logged where they are found and passed up as an HRESULT, with
 * records possibly filled in part.
 */
#include "common/SoHFactory/HealthFactory.h"

#include <cstring>
#include <memory>
#include <utility>

#include "common/Logging/Log.h"
#include "common/SoHFactory/CompressUtils.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SystemUtils/ByteReader.h"

namespace VELMAR_COMMON {

using Logging::Widen;
using namespace VelmarSoH;

namespace {

const Logger& Log()
{
    static Logger s_log("Common.HealthFactory");
    return s_log;
}

CHealthFactory s_factory;

// Status codes in log lines: lower-case hexadecimal of the 32 bits.
struct Hex {
    HRESULT value;
};
std::wostream& operator<<(std::wostream& out, Hex hex)
{
    // The flags are put back afterwards, as std::hex would otherwise stay on and turn later
    // decimal numbers on the same line, such as indexes and sizes, into hexadecimal.
    const auto flags = out.flags();
    out << std::hex << static_cast<uint32_t>(hex.value);
    out.flags(flags);
    return out;
}

// One attribute value fetched from a reader, released when it goes.
class FetchedValue {
public:
    explicit FetchedValue(CSoHProcessor& soh) : m_soh(soh) {}
    ~FetchedValue()
    {
        // The value goes back to the reader that made it, along with the type that reader
        // reported, so the reader must outlive this object. Nothing is released when no value was
        // fetched.
        if (m_value != nullptr)
            m_soh.freeSoHAttributeValue(m_type, m_value);
    }
    // A copy would hold the same pointer and release the value a second time.
    FetchedValue(const FetchedValue&) = delete;
    FetchedValue& operator=(const FetchedValue&) = delete;

    // Finds the first attribute of the type at or after index and copies it.
    HRESULT Fetch(UINT16 index, tagSoHAttributeType type, const wchar_t* notFound, const wchar_t* cannotRead)
    {
        // Fetch is meant to run once per object: a second call would overwrite m_value without
        // releasing the first value.
        UINT16 position = 0;
        HRESULT hr = m_soh.findNextAttribute(index, type, position);
        if (FAILED(hr)) {
            QS_LOG_ERROR(Log(), notFound << index << L", Error " << Hex{hr});
            return hr;
        }
        m_position = position;
        hr = m_soh.getAttribute(position, m_type, m_value);
        if (FAILED(hr)) {
            // After a failed read the pointer is not ours to release, whatever the call left in
            // it.
            m_value = nullptr;
            QS_LOG_ERROR(Log(), cannotRead << index << L", Location " << position << L", Error " << Hex{hr});
            return hr;
        }
        // A value of the wrong type is refused here but stays in m_value, so the destructor still
        // releases it under its real type.
        if (m_value == nullptr || m_type != type) {
            QS_LOG_ERROR(Log(), cannotRead << index << L", Location " << position);
            return QS_E_SOH_MALFORMED;
        }
        return QS_S_OK;
    }

    // Fetch of a Vendor-Specific attribute that must carry the maker's vendor id.
    HRESULT FetchVendor(UINT16 index, const wchar_t* notFound, const wchar_t* cannotRead,
                        const wchar_t* foreignVendor)
    {
        const HRESULT hr = Fetch(index, SOH_ATTR_VENDOR_SPECIFIC, notFound, cannotRead);
        if (FAILED(hr))
            return hr;
        if (m_value->vendorId != VELMAR_VENDOR_ID) {
            QS_LOG_ERROR(Log(), foreignVendor << m_value->vendorId);
            return QS_E_SOH_MALFORMED;
        }
        return QS_S_OK;
    }

    // Dereferences without a check, so it may be called only after Fetch or FetchVendor succeeded.
    // The reference ends with this object.
    const tagSoHAttributeValue& Value() const { return *m_value; }
    UINT16 Position() const { return m_position; }

private:
    CSoHProcessor& m_soh;
    tagSoHAttributeType m_type = SOH_ATTR_SYSTEM_HEALTH_ID;
    tagSoHAttributeValue* m_value = nullptr;
    UINT16 m_position = 0;
};

std::string OctetText(const tagSoHAttributeValue& value)
{
    // Keeps the full length, embedded NULs included; callers that want text cut it with UpToNul.
    if (value.octets == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(value.octets), value.octetLength);
}

std::string UpToNul(const std::string& text)
{
    // Without a NUL, find gives npos and substr returns the whole text, so both cases need just
    // this line.
    return text.substr(0, text.find('\0'));
}

// Element types of the class and component payloads.
UINT16 NumberType(bool component)
{
    // Class payloads and component payloads have the same layout and differ in these element
    // types, so one flag lets a single set of readers serve both.
    return component ? ELEMENT_NUM_COMPONENTS : ELEMENT_NUM_APPLICATIONS;
}
UINT16 AttributesType(bool component)
{
    return component ? ELEMENT_NUM_COMPONENT_ATTRIBUTES : ELEMENT_NUM_ATTRIBUTES;
}
UINT16 NameType(bool component)
{
    return component ? ELEMENT_COMPONENT_NAME : ELEMENT_APPLICATION_NAME;
}

// Element header at bytes: type and length; false with fewer than 4 bytes.
bool ElementHeader(const BYTE* bytes, size_t left, UINT16& type, UINT16& length)
{
    ByteReader reader(bytes, left);
    return reader.ReadBE16(type) && reader.ReadBE16(length);
}

// Texts of the failures of one element reader.
struct ElementTexts {
    const wchar_t* missing;   // fewer bytes than the element needs
    const wchar_t* wrongType; // followed by the type found
    const wchar_t* badLength; // followed by the length found (fixed-size elements)
};

// Checks for an element header of expectedType at bytes, with at least
// minimum bytes available; length receives the value length.
HRESULT ExpectElement(const BYTE* bytes, size_t left, size_t minimum, UINT16 expectedType,
                      const ElementTexts& texts, UINT16& length)
{
    UINT16 type = 0;
    // Length is tested before the header is read. A caller that cannot know the value's length yet
    // passes 0 as minimum; the header read itself still demands 4 bytes.
    if (left < minimum || !ElementHeader(bytes, left, type, length)) {
        QS_LOG_ERROR(Log(), texts.missing);
        return QS_E_SOH_MALFORMED;
    }
    if (type != expectedType) {
        QS_LOG_ERROR(Log(), texts.wrongType << type);
        return QS_E_SOH_MALFORMED;
    }
    return QS_S_OK;
}

// Checks for an element of expectedType with a value of exactly size bytes;
// consumed is set only when it is there.
HRESULT ExpectFixedElement(const BYTE* bytes, size_t left, UINT16 expectedType, UINT16 size,
                           const ElementTexts& texts, size_t& consumed)
{
    UINT16 length = 0;
    // 4 header bytes plus the value: a count element needs 5 bytes and a status element 8. Callers
    // may read those bytes without another check once this succeeds.
    const HRESULT hr = ExpectElement(bytes, left, 4 + size_t(size), expectedType, texts, length);
    if (FAILED(hr))
        return hr;
    // The space was checked against the expected size, not the stated one, so a different stated
    // length has to be refused before consumed is set from size.
    if (length != size) {
        QS_LOG_ERROR(Log(), texts.badLength << length);
        return QS_E_SOH_MALFORMED;
    }
    consumed = 4 + size_t(size);
    return QS_S_OK;
}

// A count element: one byte of value.
HRESULT ReadCount(const BYTE* bytes, size_t left, size_t& consumed, UINT8& count, UINT16 expectedType,
                  const ElementTexts& texts)
{
    const HRESULT hr = ExpectFixedElement(bytes, left, expectedType, 1, texts, consumed);
    // The value follows the 2-byte type and 2-byte length, so it is the fifth byte: type, 00 01,
    // 03 gives a count of 3.
    if (SUCCEEDED(hr))
        count = bytes[4];
    return hr;
}

// The entry of key, made if absent; a later duplicate replaces the earlier
// one. Keys arrive in ascending order from our own encoder, so the usual
// insert goes at the end without a search.
template <typename Map> typename Map::mapped_type& SlotFor(Map& map, const typename Map::key_type& key)
{
    // The comparison is strict, so a key equal to the last one falls through to map[key] and
    // returns the existing entry. With last key 4, key 7 is appended, while 4 and 2 take the
    // ordinary lookup.
    if (map.empty() || map.key_comp()(map.rbegin()->first, key))
        return map.emplace_hint(map.end(), key, typename Map::mapped_type())->second;
    return map[key];
}

// Texts of the failures while reading one payload.
struct PayloadTexts {
    const wchar_t* missingHeader; // followed by the application position
    const wchar_t* missingValue;  // followed by the attribute counter
    const wchar_t* ofWhat;        // " of application " / " of component "
};

// Reads the applications (or components) of one payload into add(app).
// isRequest: no status element, attributes counted from 1; otherwise a status
// element follows each name and attributes are counted from 2.
template <typename Add>
HRESULT ReadApplications(const BYTE* data, size_t size, bool isRequest, bool component,
                         const PayloadTexts& texts, Add add)
{
    // p and left always describe the unread rest and change only through advance. It must run
    // after a successful read, when consumed holds the size of the element just checked and so
    // cannot exceed left.
    const BYTE* p = data;
    size_t left = size;
    size_t consumed = 0;
    auto advance = [&]() {
        p += consumed;
        left -= consumed;
    };

    UINT8 applications = 0;
    HRESULT hr = CHealthFactory::GetNumberOfApplications(p, left, consumed, applications, component);
    if (FAILED(hr))
        return hr;
    advance();
    // A count of 0 is a valid payload and adds nothing. Bytes that remain after the last
    // application are not looked at.
    for (int position = 0; position < applications; ++position) {
        UINT8 attributes = 0;
        hr = CHealthFactory::GetNumberOfAttributes(p, left, consumed, attributes, component);
        if (FAILED(hr))
            return hr;
        advance();
        CApplicationInfo app;
        hr = CHealthFactory::GetApplicationName(p, left, consumed, app.m_strName, component);
        if (FAILED(hr))
            return hr;
        advance();
        if (!isRequest) {
            hr = CHealthFactory::GetApplicationStatus(p, left, consumed, app.m_hrStatus);
            if (FAILED(hr))
                return hr;
            advance();
        }
        // The stated count includes the name and, in a response, the status, which were already
        // read. A count of 4 therefore leaves three attributes in a request (counters 1 to 3) and
        // two in a response (2 and 3); a count of 0 or 1 leaves none.
        for (int counter = isRequest ? 1 : 2; counter < attributes; ++counter) {
            UINT16 id = 0;
            UINT16 length = 0;
            if (!ElementHeader(p, left, id, length)) {
                QS_LOG_ERROR(Log(), texts.missingHeader << position);
                return QS_E_SOH_MALFORMED;
            }
            // The subtraction cannot wrap, because ElementHeader has just read 4 bytes. Comparing
            // this way round also avoids adding to a length taken from the data.
            if (left - 4 < length) {
                QS_LOG_ERROR(Log(), texts.missingValue << counter << texts.ofWhat << position);
                return QS_E_SOH_MALFORMED;
            }
            // An id that occurs twice ends up with the later value; all the fields set here are
            // overwritten together, so nothing of the earlier one shows through.
            CAttribute& attribute = SlotFor(app.m_attributeMap, id);
            attribute.m_usId = id;
            // Copied by length and not cut at a NUL, unlike the application name, so binary values
            // keep all their bytes.
            attribute.m_strValue.assign(reinterpret_cast<const char*>(p + 4), length);
            attribute.m_usLength = length;
            attribute.m_bCompare = true;
            consumed = 4 + size_t(length);
            advance();
        }
        // Handed over only when complete. If a later application turns out malformed, those
        // already added stay with the caller although the function returns a failure.
        add(std::move(app));
    }
    return QS_S_OK;
}

// Forward searches of the class walk. Their starts only grow, so the last
// hit of a type answers every later search that starts at or before it; the
// walk then stays linear in the number of attributes.
class ForwardSearch {
public:
    explicit ForwardSearch(CSoHProcessor& soh) : m_soh(soh) {}

    // The index to hand to a getter searching for type from start.
    UINT16 From(uint32_t start, tagSoHAttributeType type)
    {
        // start is 32 bits wide so that index + 1 or + 2 near the top does not wrap round to a
        // small index. A list has at most 65535 attributes, so its last index is 65534 and 0xFFFF
        // can never be found.
        if (start > 0xFFFF)
            return 0xFFFF; // beyond any list: not found
        auto hit = m_hits.find(type);
        // If the search from 5 found the type at 9, there is none at 5 to 8, so a search from 7
        // must also give 9. A search from 10 is past the hit and asks the reader again. Starts
        // that went backwards for a type would break this.
        if (hit != m_hits.end() && hit->second >= start)
            return hit->second;
        UINT16 position = 0;
        if (SUCCEEDED(m_soh.findNextAttribute(static_cast<UINT16>(start), type, position)) &&
            position >= start) {
            m_hits[type] = position;
            return position;
        }
        // Failed searches are not remembered. The getter repeats the search from the same start,
        // fails likewise, and writes the log line that names the missing attribute.
        return static_cast<UINT16>(start); // the getter reports it missing
    }

private:
    CSoHProcessor& m_soh;
    std::map<int32_t, UINT16> m_hits;
};

// The vendor data of a class at index: the reader's own bytes when it lends
// its values, else a copy in scratch made by the getter (which also reports
// a missing or foreign attribute).
HRESULT ClassPayload(CHealthFactory& factory, CSoHProcessor& soh, UINT16 index, std::string& scratch,
                     const BYTE*& data, size_t& size)
{
    UINT16 position = 0;
    tagSoHAttributeType type = SOH_ATTR_SYSTEM_HEALTH_ID;
    const tagSoHAttributeValue* value = nullptr;
    if (SUCCEEDED(soh.findNextAttribute(index, SOH_ATTR_VENDOR_SPECIFIC, position)))
        value = soh.peekAttribute(position, type);
    // Lent bytes are used only if both type and vendor id fit. In all other cases the getter below
    // runs the same checks again on a copy, and its failure is the one that is logged and
    // returned.
    if (value != nullptr && type == SOH_ATTR_VENDOR_SPECIFIC && value->vendorId == VELMAR_VENDOR_ID) {
        // Borrowed from the reader and not copied, so it must be used up while the reader still
        // holds the attribute; the class walk parses it within the same turn.
        data = value->vendorData;
        size = value->vendorData != nullptr ? value->vendorDataLength : 0;
        QS_LOG_DEBUG(Log(), L"GetVendorSpecificData: Vendor-Specific TLV Index "
                                << index << L", Location " << position << L", Size " << size);
        return QS_S_OK;
    }
    UINT32 vendorId = 0;
    UINT16 length = 0;
    const HRESULT hr = factory.GetVendorSpecificData(soh, index, vendorId, length, scratch);
    // Points into scratch, so the next class that needs a copy overwrites these bytes. On failure
    // the getter has emptied scratch, and size is 0.
    data = reinterpret_cast<const BYTE*>(scratch.data());
    size = scratch.size();
    return hr;
}

} // namespace

// Points at the static instance above. The address is a constant, so the pointer is set before any
// code runs.
CHealthFactory* CHealthFactory::m_hInstance = &s_factory;

// ---- Whole lists ----

namespace {

// The start every plain list shares: more than fewest attributes, the id, then
// Product-Name, Client-Id and Software-Version at 1 to 3. count receives the
// number of attributes.
HRESULT ReadListHeader(CHealthFactory& factory, CSoHProcessor& soh, UINT16 fewest, const wchar_t* tooFew,
                       CHealth& record, UINT16& count)
{
    count = soh.getNumberOfAttributes();
    // A request passes 5, so it needs at least 6 attributes: id, three header values, and one
    // class of two. A response passes 6 and needs 7, as a class takes three there; the quarantine
    // message is optional and not counted.
    if (count <= fewest) {
        QS_LOG_ERROR(Log(), tooFew << count);
        return QS_E_SOH_MALFORMED;
    }
    record.m_uiSystemHealthId = soh.getSystemHealthId();
    // Each getter looks from its index onwards, so an attribute that sits later than expected is
    // still found. The first failure skips the remaining getters and is returned.
    HRESULT hr = factory.GetProductName(soh, 1, record.m_strProductName);
    if (SUCCEEDED(hr))
        hr = factory.GetProductVersion(soh, 2, record.m_uiProductVersion);
    if (SUCCEEDED(hr))
        hr = factory.GetSoHVersion(soh, 3, record.m_ucSoHVersion);
    return hr;
}

} // namespace

HRESULT CHealthFactory::createHealthRequest(CSoHProcessor& soh, CHealthReq& request)
{
    UINT16 count = 0;
    HRESULT hr = ReadListHeader(
        *this, soh, 5, L"createHealthRequest: SoH Request does not contain enough attributes. Attributes ",
        request, count);
    // Index 0 is the id and 1 to 3 are the header, so classes begin at 4.
    if (SUCCEEDED(hr))
        hr = GetHealthClassInfoSet(soh, count, 4, request.m_healthClassMap, true);
    if (FAILED(hr))
        return hr;
    QS_LOG_DEBUG(Log(), L"createHealthRequest. Success");
    return QS_S_OK;
}

HRESULT CHealthFactory::createHealthResponse(CSoHProcessor& soh, CHealthRes& response)
{
    UINT16 count = 0;
    HRESULT hr = ReadListHeader(
        *this, soh, 6, L"createHealthResponse: SoH Request does not contain enough attributes. Attributes ",
        response, count);
    if (FAILED(hr))
        return hr;

    UINT16 classesFrom = 5;
    // The message is optional, and its absence just moves the class start. Without one, class,
    // result codes and vendor data sit at 4, 5 and 6; the search from 4 then reaches the vendor
    // data at 6, whose first element is an application count, so the getter refuses it and the
    // walk begins at 4. With a message at 4, it begins at 5.
    if (FAILED(GetQuarantineMessage(soh, 4, response.m_strQuarantineMessage))) {
        QS_LOG_ERROR(Log(), L"createHealthResponse: SoH Request does not contain Quarantine message ");
        classesFrom = 4;
    }
    hr = GetHealthClassInfoSet(soh, count, classesFrom, response.m_healthClassMap, false);
    if (FAILED(hr))
        return hr;
    QS_LOG_DEBUG(Log(), L"createHealthResponse. Success");
    return QS_S_OK;
}

namespace {

// Shared steps of the compressed forms: the vendor data at vendorIndex
// inflated and parsed by a fresh reader that gets the outer id back as
// attribute 0; decode(inner) then reads it.
template <typename Decode>
HRESULT DecodeCompressed(CHealthFactory& factory, CSoHProcessor& soh, bool isRequest, const wchar_t* prefix,
                         UINT16 expectedCount, const wchar_t* countText, UINT16 vendorIndex, Decode decode,
                         const wchar_t* decodeFailed, const wchar_t* success)
{
    const SystemHealthEntityId id = soh.getSystemHealthId();
    const UINT16 count = soh.getNumberOfAttributes();
    // The outer list must have exactly the expected size: 2 for a request, with the vendor data at
    // index 1 after the id, and 3 for a response, with the vendor data at index 2.
    if (count != expectedCount) {
        QS_LOG_ERROR(Log(), prefix << countText << count);
        return QS_E_SOH_MALFORMED;
    }
    UINT32 vendorId = 0;
    UINT16 length = 0;
    std::string compressed;
    HRESULT hr = factory.GetVendorSpecificData(soh, vendorIndex, vendorId, length, compressed);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), prefix << L"Cannot get compressed SoH " << Hex{hr});
        return hr;
    }
    std::string inflated;
    UINT16 inflatedLength = 0;
    const int rc = CompressUtils::uncompress1(reinterpret_cast<const BYTE*>(compressed.data()), length,
                                              inflated, inflatedLength);
    // Catches the -1 of a failed expansion and also a stream that expands to nothing, which could
    // not hold an attribute list.
    if (rc <= 0 || inflatedLength == 0) {
        QS_LOG_ERROR(Log(), prefix << L"Failed to uncompress SoH");
        return QS_E_FAIL;
    }
    // The new reader is owned here and deleted on return. It is declared after inflated, so it is
    // destroyed first, and the bytes it was given outlive it even if it keeps pointing at them.
    std::unique_ptr<CSoHProcessor> inner(soh.newInstance());
    if (!inner) {
        QS_LOG_ERROR(Log(), prefix << L"Failed to initailize uncompressed SoH");
        return QS_E_FAIL;
    }
    hr = inner->initialize(reinterpret_cast<const BYTE*>(inflated.data()), inflatedLength,
                           isRequest ? TRUE : FALSE, id);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), prefix << L"Failed to initailize uncompressed SoH");
        return hr;
    }
    // Runs the plain create function on the inner list, so count, header and class rules apply
    // there unchanged, and the caller's record is filled directly.
    hr = decode(*inner);
    if (FAILED(hr)) {
        QS_LOG_ERROR(Log(), prefix << decodeFailed);
        return hr;
    }
    QS_LOG_DEBUG(Log(), success);
    return QS_S_OK;
}

} // namespace

HRESULT CHealthFactory::createHealthRequestFromCompressedSoH(CSoHProcessor& soh, CHealthReq& request)
{
    // The lambda holds the caller's request by reference and is called before this function
    // returns, so the reference stays good.
    return DecodeCompressed(
        *this, soh, true, L"createHealthRequestFromCompressedSoH: ", 2,
        L"SoH Request does not contain two attributes. Attributes ", 1,
        [&](CSoHProcessor& inner) { return createHealthRequest(inner, request); }, L"Cannot create HealthReq",
        L"createHealthRequestFromCompressedSoH: Success");
}

HRESULT CHealthFactory::createHealthResponseFromCompressedSoH(CSoHProcessor& soh, CHealthRes& response)
{
    // The outer Compliance-Result-Codes at index 1 repeats a class status; it is not read.
    return DecodeCompressed(
        *this, soh, false, L"createHealthResponseFromCompressedSoH: ", 3,
        L"SoH Request does not have three attributes. Attributes ", 2,
        [&](CSoHProcessor& inner) { return createHealthResponse(inner, response); },
        L"Cannot create HealthRes", L"createHealthResponseFromCompressedSoH. Success");
}

// ---- Class walk ----

HRESULT CHealthFactory::GetHealthClassInfoSet(CSoHProcessor& soh, UINT16 numberOfAttributes,
                                              UINT16 startIndex, HealthClassInfoMap& classes, bool isRequest)
{
    static const PayloadTexts kTexts = {
        L"GetHealthClassInfoSet: Vendor-Specific Data does not contain AppStatus attribute of application ",
        L"GetHealthClassInfoSet: Vendor-Specific Data does not contain Value of attribute ",
        L" of application ",
    };
    ForwardSearch search(soh);
    // Wider than the 16-bit count on purpose: steps of 2 or 3 near 65535 pass the count and end
    // the loop, where a 16-bit index would wrap and start over.
    uint32_t index = startIndex;
    // Copies of the class payloads from a reader that lends no values: one
    // buffer, grown once to the largest.
    std::string payload;
    // A request class takes two attributes and a response class three. A response with 11
    // attributes and classes from 5 has them at 5 and 8, and index 11 ends the loop; a request
    // with 8 attributes has them at 4 and 6.
    while (index < numberOfAttributes) {
        CHealthClassInfo info;
        HRESULT hr = GetHealthClass(soh, search.From(index, SOH_ATTR_HEALTH_CLASS), info.m_classId);
        if (FAILED(hr))
            return hr;
        if (!isRequest) {
            HRESULT status = 0;
            // Only responses carry result codes, so in a request m_hrStatus and m_complianceCodes
            // stay as the class record was constructed.
            hr = GetComplianceResultCode(soh, search.From(index + 1, SOH_ATTR_COMPLIANCE_RESULT_CODES),
                                         status, info.m_complianceCodes);
            if (FAILED(hr))
                return hr;
            info.m_hrStatus = status;
        }
        const uint32_t vendorIndex = index + (isRequest ? 1 : 2);
        const BYTE* data = nullptr;
        size_t size = 0;
        hr =
            ClassPayload(*this, soh, search.From(vendorIndex, SOH_ATTR_VENDOR_SPECIFIC), payload, data, size);
        if (FAILED(hr))
            return hr;
        hr = ReadApplications(data, size, isRequest, false, kTexts, [&](CApplicationInfo&& app) {
            // SlotFor copies the name into the map as key before the assignment moves app away.
            // Two applications of one name leave the later one.
            SlotFor(info.m_applicationMap, app.m_strName) = std::move(app);
        });
        if (FAILED(hr))
            return hr;
        const tagHealthClassType classId = info.m_classId;
        // The id was copied out first, since info is moved from here. A class id that occurs again
        // replaces the earlier class, and classes stored before a later failure stay in the map.
        classes[classId] = std::move(info);
        // Steps by the nominal layout and not by where the attributes were found. This makes index
        // grow on every turn, which ends the loop and gives ForwardSearch the rising starts it
        // depends on.
        index = vendorIndex + 1;
    }
    return QS_S_OK;
}

HRESULT CHealthFactory::GetComponentInfoSet(const std::string& data, const std::string& productName,
                                            std::vector<CApplicationInfo>& components)
{
    static const PayloadTexts kTexts = {
        L"GetComponentInfoSet: Data does not contain AppStatus attribute of application ",
        L"GetComponentInfoSet: Data does not contain Value of attribute ",
        L" of component ",
    };
    // Refused as a bad argument, apart from the malformed-data code that a non-empty but broken
    // payload gets. productName serves the log line and has no effect on the reading.
    if (data.empty()) {
        QS_LOG_ERROR(Log(), L"GetComponentInfoSet: Input data is empty");
        return QS_E_INVALIDARG;
    }
    QS_LOG_DEBUG(Log(), L"GetComponentInfoSet: Reading components of " << Widen(productName));
    // Components use the response layout, so each name must be followed by a status element. They
    // are appended to the vector, which is not cleared, and those read before a failure remain in
    // it.
    return ReadApplications(
        reinterpret_cast<const BYTE*>(data.data()), data.size(), false, true, kTexts,
        [&](CApplicationInfo&& component) { components.push_back(std::move(component)); });
}

// ---- Attribute getters ----

HRESULT CHealthFactory::GetProductName(CSoHProcessor& soh, UINT16 index, std::string& name)
{
    FetchedValue value(soh);
    const HRESULT hr = value.Fetch(index, SOH_ATTR_PRODUCT_NAME,
                                   L"GetProductName: SoH does not contain Product-Name TLV. Index ",
                                   L"GetProductName: Can not read Product-Name TLV. Index ");
    if (FAILED(hr))
        return hr;
    // Cut at the first NUL, so padding does not become part of the name; the size logged below is
    // still that of the whole attribute.
    name = UpToNul(OctetText(value.Value()));
    QS_LOG_DEBUG(Log(), L"GetProductName: Product-Name TLV Index "
                            << index << L", Location " << value.Position() << L", Size "
                            << value.Value().octetLength << L", Value: " << Widen(name));
    return QS_S_OK;
}

HRESULT CHealthFactory::GetProductVersion(CSoHProcessor& soh, UINT16 index, UINT32& version)
{
    FetchedValue value(soh);
    const HRESULT hr =
        value.Fetch(index, SOH_ATTR_CLIENT_ID,
                    L"GetProductVersion: SoH does not contain Client-Id (Product-Version) TLV. Index ",
                    L"GetProductVersion: Can not read Client-Id (Product-Version) TLV. Index ");
    if (FAILED(hr))
        return hr;
    // Big-endian from the first four octets; a shorter value gives the number its octets make.
    const std::string octets = OctetText(value.Value());
    version = 0;
    // Octets 00 01 02 03 give 66051, and the two octets 01 02 give 258; an empty value gives 0.
    // The cast to unsigned char keeps octets of 80 and above from being sign-extended into the
    // higher bits.
    for (size_t i = 0; i < octets.size() && i < 4; ++i)
        version = version << 8 | static_cast<unsigned char>(octets[i]);
    QS_LOG_DEBUG(Log(), L"GetProductVersion: Client-Id TLV Index "
                            << index << L", Location " << value.Position() << L", Size " << octets.size()
                            << L", Value: " << version);
    return QS_S_OK;
}

HRESULT CHealthFactory::GetSoHVersion(CSoHProcessor& soh, UINT16 index, UINT8& version)
{
    FetchedValue value(soh);
    const HRESULT hr =
        value.Fetch(index, SOH_ATTR_SOFTWARE_VERSION,
                    L"GetSoHVersion: SoH does not contain Software-Version (SoH-Version) TLV. Index ",
                    L"GetSoHVersion: Can not read Software-Version (SoH-Version) TLV. Index ");
    if (FAILED(hr))
        return hr;
    // The first octet; an empty value gives 0.
    const std::string octets = OctetText(value.Value());
    version = octets.empty() ? 0 : static_cast<UINT8>(octets[0]);
    QS_LOG_DEBUG(Log(), L"GetSoHVersion: Software-Version TLV Index "
                            << index << L", Location " << value.Position() << L", Size " << octets.size()
                            << L", Value: " << unsigned(version));
    return QS_S_OK;
}

HRESULT CHealthFactory::GetSoHGenerationTime(CSoHProcessor& soh, UINT16 index, UINT32& generationTime)
{
    FetchedValue value(soh);
    const HRESULT hr =
        value.Fetch(index, SOH_ATTR_SOH_GENERATION_TIME,
                    L"GetSoHGenerationTime: SoH does not contain SoH-Generation-Time TLV. Index ",
                    L"GetSoHGenerationTime: Can not read SoH-Generation-Time TLV. Index ");
    if (FAILED(hr))
        return hr;
    const BYTE* raw = value.Value().timeBytes;
    // The first byte is the lowest here, the reverse of the other numbers in this code: 00 01 00
    // 00 is 256. Each byte is widened before its shift, so a high last byte does not run into a
    // sign bit.
    generationTime = UINT32(raw[0]) | UINT32(raw[1]) << 8 | UINT32(raw[2]) << 16 | UINT32(raw[3]) << 24;
    QS_LOG_DEBUG(Log(), L"GetSoHGenerationTime: SoH-Generation-Time TLV Index "
                            << index << L", Location " << value.Position() << L", Value: " << generationTime);
    return QS_S_OK;
}

HRESULT CHealthFactory::GetHealthClass(CSoHProcessor& soh, UINT16 index, tagHealthClassType& healthClass)
{
    FetchedValue value(soh);
    const HRESULT hr = value.Fetch(index, SOH_ATTR_HEALTH_CLASS,
                                   L"GetHealthClass: SoH does not contain Health-Class TLV. Index ",
                                   L"GetHealthClass: Can not read Health-Class TLV. Index ");
    if (FAILED(hr))
        return hr;
    // The number is not compared with the known classes at this point; the caller receives what
    // the octet holds.
    healthClass = static_cast<tagHealthClassType>(value.Value().uint8Value);
    QS_LOG_DEBUG(Log(), L"GetHealthClass: Health-Class TLV Index " << index << L", Location "
                                                                   << value.Position() << L", Value: "
                                                                   << unsigned(healthClass));
    return QS_S_OK;
}

HRESULT CHealthFactory::GetComplianceResultCode(CSoHProcessor& soh, UINT16 index, HRESULT& status,
                                                std::multimap<int32_t, int32_t>& complianceCodes)
{
    FetchedValue value(soh);
    const HRESULT hr =
        value.Fetch(index, SOH_ATTR_COMPLIANCE_RESULT_CODES,
                    L"GetComplianceResultCode: SoH does not contain Compliance-Result-Codes TLV. Index ",
                    L"GetComplianceResultCode: Can not read Compliance-Result-Codes TLV. Index ");
    if (FAILED(hr))
        return hr;
    // Ends up as the last code that is not 0: codes 0, 5, 7, 0 give 7, and all zeros or no codes
    // give 0.
    status = 0;
    const tagSoHAttributeValue& codes = value.Value();
    // The codes are held as their big-endian wire bytes.
    ByteReader reader(reinterpret_cast<const BYTE*>(codes.codes),
                      codes.codes ? size_t(codes.codeCount) * 4 : 0);
    UINT32 code = 0;
    // Stops when fewer than 4 bytes are left. A missing code array was given to the reader with
    // size 0, so the loop then does not run and the call still succeeds.
    while (reader.ReadBE32(code)) {
        const auto signedCode = static_cast<int32_t>(code);
        // Key and value are the same number, and repeated codes are all kept. The map is added to,
        // not cleared.
        complianceCodes.emplace(signedCode, signedCode);
        if (signedCode != 0)
            status = signedCode;
    }
    QS_LOG_DEBUG(Log(), L"GetComplianceResultCode: Compliance-Result-Codes TLV Index "
                            << index << L", Location " << value.Position() << L", Count " << codes.codeCount
                            << L", Status: " << Hex{status});
    return QS_S_OK;
}

HRESULT CHealthFactory::GetVendorSpecificData(CSoHProcessor& soh, UINT16 index, UINT32& vendorId,
                                              UINT16& length, std::string& data)
{
    // Reset before the fetch, so that after a failure the caller sees no vendor data from an
    // earlier call; ClassPayload reuses one string over many classes and depends on this.
    vendorId = 0;
    length = 0;
    data.clear();
    FetchedValue value(soh);
    const HRESULT hr =
        value.FetchVendor(index, L"GetVendorSpecificData: SoH does not contain Vendor-Specific TLV. Index ",
                          L"GetVendorSpecificData: Can not read Vendor-Specific TLV. Index ",
                          L"GetVendorSpecificData: Unexpected Vendor-Id in Vendor-Specific TLV. Vendor-Id ");
    if (FAILED(hr))
        return hr;
    const tagSoHAttributeValue& vendor = value.Value();
    vendorId = vendor.vendorId;
    // An attribute without data is a success with an empty string and length 0; it is up to the
    // caller to refuse it.
    if (vendor.vendorData != nullptr) {
        data.assign(reinterpret_cast<const char*>(vendor.vendorData), vendor.vendorDataLength);
        length = vendor.vendorDataLength;
    }
    QS_LOG_DEBUG(Log(), L"GetVendorSpecificData: Vendor-Specific TLV Index "
                            << index << L", Location " << value.Position() << L", Size " << length);
    return QS_S_OK;
}

HRESULT CHealthFactory::GetQuarantineMessage(CSoHProcessor& soh, UINT16 index, std::string& message)
{
    FetchedValue value(soh);
    const HRESULT hr =
        value.FetchVendor(index, L"GetQuarantineMessage: SoH does not contain Vendor-Specific TLV. Index ",
                          L"GetQuarantineMessage: Can not read Vendor-Specific TLV. Index ",
                          L"GetQuarantineMessage: Unexpected Vendor-Id in Vendor-Specific TLV. Vendor-Id ");
    if (FAILED(hr))
        return hr;
    const tagSoHAttributeValue& vendor = value.Value();
    const size_t dataLength = vendor.vendorData ? vendor.vendorDataLength : 0;
    UINT16 type = 0;
    UINT16 length = 0;
    // Missing data counts as length 0, fails the header read, and is logged with type 0. In a
    // response without a message this refusal is the normal outcome.
    if (!ElementHeader(vendor.vendorData, dataLength, type, length) || type != ELEMENT_QUARANTINE_MESSAGE) {
        QS_LOG_ERROR(Log(), L"GetQuarantineMessage: buffer does not contain NotificationString attribute. "
                            L"Attrbute type "
                                << type);
        return QS_E_SOH_MALFORMED;
    }
    // The message must fill the attribute exactly: 24 bytes of vendor data need a stated length of
    // 20. The header read has proved at least 4 bytes, so the subtraction cannot wrap.
    if (length != dataLength - 4) {
        QS_LOG_ERROR(Log(), L"GetQuarantineMessage: buffer size does not match NotificationString size. "
                                << L"Size " << length << L", Vendor data " << dataLength);
        return QS_E_SOH_MALFORMED;
    }
    message.assign(reinterpret_cast<const char*>(vendor.vendorData) + 4, length);
    QS_LOG_DEBUG(Log(), L"GetQuarantineMessage: Vendor-Specific TLV Index "
                            << index << L", Location " << value.Position() << L", Size " << length);
    return QS_S_OK;
}

// ---- Payload elements ----

HRESULT CHealthFactory::GetNumberOfApplications(const BYTE* bytes, size_t left, size_t& consumed,
                                                UINT8& count, bool component)
{
    // The value is one byte, which limits a payload to 255 applications or components.
    return ReadCount(bytes, left, consumed, count, NumberType(component),
                     {L"GetNumberOfApplications: buffer does not contain NumApp attribute",
                      component ? L"GetNumberOfApplications: buffer does not contain NumComp attribute. "
                                  L"Attrbute type "
                                : L"GetNumberOfApplications: buffer does not contain NumApp attribute. "
                                  L"Attrbute type ",
                      L"GetNumberOfApplications: buffer contains invalid NumApp attribute length. "
                      L"Attribute Length "});
}

HRESULT CHealthFactory::GetNumberOfAttributes(const BYTE* bytes, size_t left, size_t& consumed, UINT8& count,
                                              bool component)
{
    // The number returned is the raw count, name and status included; ReadApplications allows for
    // them when it sets its starting counter.
    return ReadCount(bytes, left, consumed, count, AttributesType(component),
                     {L"GetNumberOfAttributes: buffer does not contain NumAttr attribute",
                      component ? L"GetNumberOfAttributes: buffer does not contain NumCompAttr attribute. "
                                  L"Attrbute type "
                                : L"GetNumberOfAttributes: buffer does not contain NumAttr attribute. "
                                  L"Attrbute type ",
                      L"GetNumberOfAttributes: buffer contains invalid NumAttr attribute length. "
                      L"Attribute Length "});
}

HRESULT CHealthFactory::GetApplicationName(const BYTE* bytes, size_t left, size_t& consumed,
                                           std::string& name, bool component)
{
    // A name has no fixed size, so the header is checked first with a minimum of 0 and the stated
    // length afterwards against what is left. The text for a bad length is null because just the
    // fixed-size check uses it.
    UINT16 length = 0;
    const HRESULT hr =
        ExpectElement(bytes, left, 0, NameType(component),
                      {L"GetApplicationName: buffer does not contain AppName attribute",
                       component ? L"GetApplicationName: buffer does not contain CompName attribute. "
                                   L"Attrbute type "
                                 : L"GetApplicationName: buffer does not contain AppName attribute. "
                                   L"Attrbute type ",
                       nullptr},
                      length);
    if (FAILED(hr))
        return hr;
    if (left - 4 < length) {
        QS_LOG_ERROR(Log(), L"GetApplicationName: buffer length "
                                << left << L" is less than AppName attribute length " << length);
        return QS_E_SOH_MALFORMED;
    }
    // Up to the first NUL, copied once.
    const char* text = reinterpret_cast<const char*>(bytes + 4);
    const void* nul = std::memchr(text, '\0', length);
    // Without a NUL the whole value is the name, and a length of 0 gives an empty name.
    name.assign(text, nul ? static_cast<const char*>(nul) - text : length);
    // Counts the full value even if the name was cut short: "ab" with two NULs has length 4, so
    // the name is "ab" but 8 bytes are consumed. Anything less would put the next read inside the
    // padding.
    consumed = 4 + size_t(length);
    return QS_S_OK;
}

HRESULT CHealthFactory::GetApplicationStatus(const BYTE* bytes, size_t left, size_t& consumed,
                                             HRESULT& status)
{
    const HRESULT hr = ExpectFixedElement(
        bytes, left, ELEMENT_APPLICATION_STATUS, 4,
        {L"GetApplicationStatus: buffer does not contain AppStatus attribute",
         L"GetApplicationStatus: buffer does not contain AppStatus attribute. Attrbute type ",
         L"GetApplicationStatus: buffer contains invalid AppStatus attribute length. Attribute Length "},
        consumed);
    if (FAILED(hr))
        return hr;
    UINT32 value = 0;
    // The 8 bytes of header and value were checked just above, so this read needs no test of its
    // own.
    ByteReader(bytes + 4, 4).ReadBE32(value);
    // The status is data about the application and may itself be a failure code; the function's
    // own result says only whether the element could be read.
    status = static_cast<HRESULT>(value);
    return QS_S_OK;
}

} // namespace VELMAR_COMMON
