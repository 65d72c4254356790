// Plain value records of the missing patches a patch agent reports. Every
// text is the UTF-8 text of the SDK's reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OesisPatchAgentPatchInfo {
    void Clear() { *this = OesisPatchAgentPatchInfo(); }
    std::string ToString() const;

    std::string m_title;
    std::string m_description;
    std::string m_product;
    std::string m_vendor;
    std::string m_severity;
    std::string m_category;
    std::string m_securityUpdateId;
    std::string m_kbId;
};

struct OesisPatchAgentPatchesList {
    // "(patch)" entries separated by ",\n".
    std::string ToString() const;

    int64_t m_signature = -1;
    std::vector<OesisPatchAgentPatchInfo> m_patches; // in reply order
};
