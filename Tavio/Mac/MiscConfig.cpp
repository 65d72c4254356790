#include "Tavio/Mac/MiscConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/KNError.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

namespace {

const char* const kItemSuffix = ".desktop";
const char* const kExecKey = "Exec=";
const char* const kHideKey = "X-HideOnLaunch=true";

bool SameBundle(std::string a, std::string b)
{
    while (a.size() > 1 && a.back() == '/')
        a.pop_back();
    while (b.size() > 1 && b.back() == '/')
        b.pop_back();
    return !a.empty() && a == b;
}

struct SessionItem {
    std::string file;   // path of the item's file
    std::string target; // "" when it does not resolve
};

// The session's login items in list order (by file name); false when the
// folder exists but cannot be listed. A missing folder is an empty list.
bool SnapshotItems(const std::string& folder, std::vector<SessionItem>& items)
{
    items.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return errno == ENOENT;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t n = std::strlen(kItemSuffix);
        if (name.size() > n && name.compare(name.size() - n, n, kItemSuffix) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const size_t cap = qs_settings::GetNumber("VPNFileCap", 1048576);
    for (const std::string& name : names) {
        SessionItem item{folder + "/" + name, std::string()};
        std::string text;
        if (qs_posix::ReadFileBounded(item.file, cap, text, true) == qs_posix::ReadStatus::Ok)
            item.target = LoginItemTarget(text);
        items.push_back(std::move(item));
    }
    return true;
}

// A file name in folder that no item uses yet.
std::string FreeItemPath(const std::string& folder, const std::string& bundlePath)
{
    std::string base = bundlePath.substr(bundlePath.find_last_of('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    std::replace(base.begin(), base.end(), ' ', '-');
    if (base.empty())
        base = "item";
    struct stat st {};
    std::string path = folder + "/" + base + kItemSuffix;
    for (int n = 2; lstat(path.c_str(), &st) == 0; ++n)
        path = folder + "/" + base + "-" + std::to_string(n) + kItemSuffix;
    return path;
}

void Fail(TavioErrorPtr& error)
{
    error = KNError::errorWithCode(-1);
}

} // namespace

std::string LoginItemText(const std::string& bundlePath)
{
    if (bundlePath.find_first_of("\r\n") != std::string::npos)
        return std::string();
    // Quoted argument: '"', '`', '$' and '\' take a backslash, which the
    // file's own escaping doubles; '%' is doubled for the field codes.
    std::string exec = "\"";
    for (char c : bundlePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            exec += "\\\\";
        else if (c == '%')
            exec += '%';
        // A backslash is itself a backslash of the file's escaping.
        exec += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    exec += '"';
    std::string name = bundlePath.substr(bundlePath.find_last_of('/') + 1);
    std::replace(name.begin(), name.end(), '\\', '/');
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + kExecKey + exec + "\n" + kHideKey +
           "\n";
}

std::string LoginItemTarget(const std::string& text)
{
    // The Exec line of the [Desktop Entry] group.
    std::string value;
    bool inEntry = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.compare(0, std::strlen(kExecKey), kExecKey) == 0) {
            value = line.substr(std::strlen(kExecKey));
            break;
        }
    }
    // The file's own escapes first, then the argument's quoting.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            unescaped += c == 's' ? ' ' : c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            unescaped += value[i];
        }
    }
    std::string target;
    if (!unescaped.empty() && unescaped[0] == '"') {
        size_t i = 1;
        for (; i < unescaped.size() && unescaped[i] != '"'; ++i) {
            if (unescaped[i] == '\\' && i + 1 < unescaped.size())
                ++i;
            target += unescaped[i];
        }
        if (i >= unescaped.size())
            return std::string(); // unterminated quote
    } else {
        target = unescaped.substr(0, unescaped.find_first_of(" \t"));
    }
    std::string out;
    for (size_t i = 0; i < target.size(); ++i) {
        out += target[i];
        if (target[i] == '%' && i + 1 < target.size() && target[i + 1] == '%')
            ++i;
    }
    return out;
}

std::string MiscConfig::LoginItemsFolder()
{
    return AppConfigurationInfo::GetCurrentUserHomeDir() + "/.config/autostart";
}

bool MiscConfig::launchOnLogin()
{
    std::vector<SessionItem> items;
    if (!SnapshotItems(LoginItemsFolder(), items)) {
        TAVIO_LOG(kTavioLogError,
                  "Can't determine launch on login parameter. Failed to get list of session items");
        return false;
    }
    const std::string bundle = AppConfigurationInfo::GetExecutablePath();
    for (const SessionItem& item : items) {
        if (!item.target.empty() && SameBundle(item.target, bundle))
            return true;
    }
    return false;
}

bool MiscConfig::setLaunchOnLogin(bool add, TavioErrorPtr* errorOut)
{
    TavioErrorPtr error;
    bool result = false;
    const std::string bundle = AppConfigurationInfo::GetExecutablePath();
    const std::string folder = LoginItemsFolder();
    std::vector<SessionItem> items;
    if (bundle.empty()) {
        TAVIO_LOG(kTavioLogError, "Can't update launch item list. Failed to create bundle URL");
        Fail(error);
    } else if (!qs_posix::CreateFolders(folder, 0700) || !SnapshotItems(folder, items)) {
        TAVIO_LOG(kTavioLogError, "Can't update launch item list. Failed to get list of session items");
        Fail(error);
    } else if (add) {
        const std::string text = LoginItemText(bundle);
        if (text.empty() || !qs_posix::WriteFileAtomic(FreeItemPath(folder, bundle), text)) {
            TAVIO_LOG(kTavioLogError,
                      "Failed to insert launch item list. LSSharedFileListInsertItemURL Failed to get launch "
                      "inserted item");
            Fail(error);
        } else {
            result = true;
        }
    } else {
        result = true;
        for (const SessionItem& item : items) {
            if (item.target.empty() || !SameBundle(item.target, bundle))
                continue;
            if (unlink(item.file.c_str()) != 0) {
                const int status = errno;
                TAVIO_LOG(
                    kTavioLogError,
                    "Failed to remove launch item. LSSharedFileListItemRemove Failed with OSStauts error "
                    "code - %d",
                    status);
                error = KNError::errorWithOSStatus(status);
            }
        }
    }
    if (errorOut)
        *errorOut = error;
    const char* request = add ? "add" : "remove";
    if (result) {
        TAVIO_LOG(kTavioLogEvent, "Request to %s launch items. Successfully updated launch item list",
                  request);
    } else {
        const std::string description = error ? error->Text(kTavioLocalizedDescriptionKey) : std::string();
        TAVIO_LOG(kTavioLogEvent, "Request to %s launch items failed. Error - %s", request,
                  description.c_str());
    }
    return result;
}

} // namespace Tavio
