#include "Tavio/Mac/PropertyListFile.h"

#include <cerrno>
#include <cstring>

#include "Tavio/common/logger/KNLogger.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

CFRef<CFDictionaryRef> ReadDictionaryFile(const std::string& path, const char* what)
{
    const size_t cap = qs_settings::GetNumber("VPNFileCap", 1048576);
    std::string bytes;
    switch (qs_posix::ReadFileBounded(path, cap, bytes)) {
    case qs_posix::ReadStatus::Ok:
        break;
    case qs_posix::ReadStatus::NotFound:
        TAVIO_LOG(kTavioLogTrace, "No %s at %s", what, path.c_str());
        return {};
    case qs_posix::ReadStatus::TooLarge:
        TAVIO_LOG(kTavioLogError, "Ignoring %s %s: larger than %zu bytes", what, path.c_str(), cap);
        return {};
    default:
        TAVIO_LOG(kTavioLogError, "Failed to read %s %s. Error - %s", what, path.c_str(),
                  std::strerror(errno));
        return {};
    }
    const auto data = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    const auto plist = CFRef<CFPropertyListRef>::Adopt(
        data ? CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr)
             : nullptr);
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) {
        TAVIO_LOG(kTavioLogError, "Ignoring %s %s: not a property-list dictionary", what, path.c_str());
        return {};
    }
    return CFRef<CFDictionaryRef>::Retain(static_cast<CFDictionaryRef>(plist.get()));
}

bool WriteDictionaryFile(const std::string& path, CFDictionaryRef dict, const char* what)
{
    const auto data = CFRef<CFDataRef>::Adopt(
        CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data) {
        TAVIO_LOG(kTavioLogError, "Failed to write %s %s: not a property list", what, path.c_str());
        return false;
    }
    const std::string folder = FolderOf(path);
    const std::string_view text(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                                size_t(CFDataGetLength(data.get())));
    if ((!folder.empty() && !qs_posix::CreateFolders(folder, 0700)) ||
        !qs_posix::WriteFileAtomic(path, text)) {
        TAVIO_LOG(kTavioLogError, "Failed to write %s %s. Error - %s", what, path.c_str(),
                  std::strerror(errno));
        return false;
    }
    return true;
}

std::string NonEmptyText(CFDictionaryRef dict, const char* key, const std::string& fallback)
{
    const auto text = TextValue(dict, key);
    return text && !text->empty() ? *text : fallback;
}

} // namespace Tavio
