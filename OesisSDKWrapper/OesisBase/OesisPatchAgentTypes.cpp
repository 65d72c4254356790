#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"

#include <sstream>

std::string OesisPatchAgentPatchInfo::ToString() const
{
    return "KBId=" + m_kbId + " Title=" + m_title + " Description=" + m_description +
           " Product=" + m_product + " Vendor=" + m_vendor + " Severity=" + m_severity +
           " Category=" + m_category + " SecurityUpdateId=" + m_securityUpdateId;
}

std::string OesisPatchAgentPatchesList::ToString() const
{
    std::ostringstream out;
    out << "Signature=" << m_signature << " PatchesList=[";
    const char* sep = "";
    for (const OesisPatchAgentPatchInfo& patch : m_patches) {
        out << sep << "(" << patch.ToString() << ")";
        sep = ",\n";
    }
    out << "]";
    return out.str();
}
