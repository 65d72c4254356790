// Small builders of the records a health class gets back from the server.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "common/SoHFactory/HealthRecords.h"

namespace qs_test {

// One list-attribute field: a 16-bit big-endian count and the bytes.
inline std::string Counted(const std::string& text)
{
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
}

inline VELMAR_COMMON::CApplicationInfo VerdictApp(const std::string& name, HRESULT status,
                                                  const std::map<UINT16, std::string>& attributes)
{
    VELMAR_COMMON::CApplicationInfo app;
    app.m_strName = name;
    app.m_hrStatus = status;
    for (const auto& [id, value] : attributes)
        app.AddAttribute(VELMAR_COMMON::CAttribute(id, value));
    return app;
}

inline VELMAR_COMMON::CHealthClassInfo
VerdictClass(int classId, HRESULT status, std::initializer_list<VELMAR_COMMON::CApplicationInfo> apps)
{
    VELMAR_COMMON::CHealthClassInfo info;
    info.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(classId);
    info.m_hrStatus = status;
    for (const VELMAR_COMMON::CApplicationInfo& app : apps)
        info.AddApplication(app);
    return info;
}

} // namespace qs_test
