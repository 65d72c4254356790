#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"

#include "common/SystemUtils/ByteWriter.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/FileNames/FileNames.h"

namespace HealthListAttribute {

bool AppendEntry(std::string& value, const std::string& entry)
{
    if (value.size() > kMaxValueBytes || kMaxValueBytes - value.size() < 2 ||
        kMaxValueBytes - value.size() - 2 < entry.size())
        return false;
    VELMAR_COMMON::ByteWriter writer(value);
    writer.WriteBE16(static_cast<uint16_t>(entry.size()));
    writer.WriteBytes(entry.data(), entry.size());
    return true;
}

bool SameWatchList(const std::string& a, const std::string& b)
{
    return qs_platform::FileNamesAreCaseSensitive() ? a == b : StringUtils::caseIgnoreCmp(a, b);
}

bool SameWatchList(const std::wstring& a, const std::wstring& b)
{
    return qs_platform::FileNamesAreCaseSensitive() ? a == b : StringUtils::caseIgnoreCmpW(a, b);
}

} // namespace HealthListAttribute
