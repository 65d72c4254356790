// Random health requests and responses for encoder and decoder tests, and a
// strict field-by-field comparison of records. The generated records are in
// the form a decoder gives back, so that encode and decode should reproduce
// them exactly:
//   - class compare flags false, attribute compare flags true, every declared
//     length equal to the value's byte count;
//   - request classes keep the status 0xC0FF0001 and no compliance codes,
//     request applications status 0;
//   - a response class holds its status as its one compliance code (s, s);
//   - every class has at least one application, names hold no zero byte.
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "common/SoHFactory/HealthRecords.h"
#include "common/SoHFactory/SoHFactory.h"

namespace qs_test {

struct HealthGenLimits {
    int maxClasses = 6;      // distinct class ids per record
    int maxApplications = 5; // per class, at least 1
    int maxAttributes = 6;   // per application, 0 or more
    int maxValueLength = 24; // bytes per attribute value
    int maxNameLength = 16;  // bytes per application name, at least 1
};

class HealthRecordGen {
public:
    explicit HealthRecordGen(uint32_t seed) : m_rng(seed) {}

    VELMAR_COMMON::CHealthReq Request(const HealthGenLimits& limits = HealthGenLimits())
    {
        VELMAR_COMMON::CHealthReq request;
        FillHeader(request);
        FillClasses(request, limits, true);
        return request;
    }

    VELMAR_COMMON::CHealthRes Response(const HealthGenLimits& limits = HealthGenLimits())
    {
        VELMAR_COMMON::CHealthRes response;
        FillHeader(response);
        FillClasses(response, limits, false);
        response.m_strQuarantineMessage = Bytes(Int(0, 40), false);
        return response;
    }

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // Random bytes; without zero bytes when noZero is set.
    std::string Bytes(int length, bool noZero)
    {
        std::string s;
        for (int i = 0; i < length; ++i)
            s.push_back(static_cast<char>(Int(noZero ? 1 : 0, 255)));
        return s;
    }

    HRESULT Status()
    {
        switch (Int(0, 3)) {
        case 0:
            return 0;
        case 1:
            return static_cast<HRESULT>(0x80000008u);
        case 2:
            return Int(1, 1000);
        default:
            return static_cast<HRESULT>(static_cast<uint32_t>(m_rng()));
        }
    }

private:
    void FillHeader(VELMAR_COMMON::CHealth& health)
    {
        health.m_uiSystemHealthId = Int(0, 3) == 0 ? static_cast<uint32_t>(m_rng())
                                                   : VELMAR_COMMON::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
        health.m_strProductName = Int(0, 3) == 0 ? Bytes(Int(0, 20), true) : "DAZA";
        health.m_uiProductVersion = static_cast<uint32_t>(m_rng());
        health.m_ucSoHVersion = static_cast<uint8_t>(Int(0, 255));
    }

    void FillClasses(VELMAR_COMMON::CHealth& health, const HealthGenLimits& limits, bool isRequest)
    {
        static const uint32_t kKnown[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
        const int classes = Int(0, limits.maxClasses);
        for (int c = 0; c < classes; ++c) {
            VELMAR_COMMON::CHealthClassInfo info;
            // Mostly known ids, sometimes any id that fits the one-byte field.
            info.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(
                Int(0, 7) == 0 ? uint32_t(Int(0, 255)) : kKnown[Int(0, 16)]);
            if (!isRequest) {
                info.m_hrStatus = Status();
                info.m_complianceCodes.emplace(info.m_hrStatus, info.m_hrStatus);
            }
            const int apps = Int(1, limits.maxApplications);
            for (int a = 0; a < apps; ++a) {
                VELMAR_COMMON::CApplicationInfo app;
                app.m_strName = Bytes(Int(1, limits.maxNameLength), true);
                app.m_hrStatus = isRequest ? 0 : Status();
                const int attrs = Int(0, limits.maxAttributes);
                for (int t = 0; t < attrs; ++t) {
                    // Ids across the whole range, element types included.
                    const uint16_t id = Int(0, 4) == 0 ? static_cast<uint16_t>(Int(0xFFF0, 0xFFFF))
                                                       : static_cast<uint16_t>(Int(0, 0xFFFF));
                    app.AddAttribute(
                        VELMAR_COMMON::CAttribute(id, Bytes(Int(0, limits.maxValueLength), false)));
                }
                info.AddApplication(app);
            }
            health.AddHealthClass(info);
        }
    }

    std::mt19937 m_rng;
};

// Empty when both records hold exactly the same fields (compare flags,
// compliance-code keys and declared lengths included); otherwise the first
// difference.
inline std::string DescribeDifference(const VELMAR_COMMON::CHealth& a, const VELMAR_COMMON::CHealth& b)
{
    std::ostringstream why;
    if (a.m_uiSystemHealthId != b.m_uiSystemHealthId)
        why << "system health id " << a.m_uiSystemHealthId << " vs " << b.m_uiSystemHealthId;
    else if (a.m_strProductName != b.m_strProductName)
        why << "product name";
    else if (a.m_uiProductVersion != b.m_uiProductVersion)
        why << "product version";
    else if (a.m_ucSoHVersion != b.m_ucSoHVersion)
        why << "SoH version";
    else if (a.m_healthClassMap.size() != b.m_healthClassMap.size())
        why << "class count " << a.m_healthClassMap.size() << " vs " << b.m_healthClassMap.size();
    if (!why.str().empty())
        return why.str();
    for (auto ia = a.m_healthClassMap.begin(), ib = b.m_healthClassMap.begin();
         ia != a.m_healthClassMap.end(); ++ia, ++ib) {
        const auto& ca = ia->second;
        const auto& cb = ib->second;
        if (ia->first != ib->first || ca.m_classId != cb.m_classId || ca.m_bCompare != cb.m_bCompare ||
            ca.m_hrStatus != cb.m_hrStatus || ca.m_complianceCodes != cb.m_complianceCodes ||
            ca.m_applicationMap.size() != cb.m_applicationMap.size())
            return "class " + ca.toString() + " vs " + cb.toString();
        for (auto pa = ca.m_applicationMap.begin(), pb = cb.m_applicationMap.begin();
             pa != ca.m_applicationMap.end(); ++pa, ++pb) {
            const auto& x = pa->second;
            const auto& y = pb->second;
            bool same = pa->first == pb->first && x.m_strName == y.m_strName &&
                        x.m_hrStatus == y.m_hrStatus && x.m_attributeMap.size() == y.m_attributeMap.size();
            for (auto ta = x.m_attributeMap.begin(), tb = y.m_attributeMap.begin();
                 same && ta != x.m_attributeMap.end(); ++ta, ++tb) {
                same = ta->first == tb->first && ta->second.m_usId == tb->second.m_usId &&
                       ta->second.m_strValue == tb->second.m_strValue &&
                       ta->second.m_usLength == tb->second.m_usLength &&
                       ta->second.m_bCompare == tb->second.m_bCompare;
            }
            if (!same)
                return "application " + x.toString() + " vs " + y.toString();
        }
    }
    return std::string();
}

inline std::string DescribeDifference(const VELMAR_COMMON::CHealthRes& a, const VELMAR_COMMON::CHealthRes& b)
{
    std::string why = DescribeDifference(static_cast<const VELMAR_COMMON::CHealth&>(a),
                                         static_cast<const VELMAR_COMMON::CHealth&>(b));
    if (why.empty() && a.m_strQuarantineMessage != b.m_strQuarantineMessage)
        why = "quarantine message";
    return why;
}

} // namespace qs_test
