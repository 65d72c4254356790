#include "common/SystemUtils/PlainPath.h"

#include <sys/stat.h>

#include <vector>

#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

bool IsPlainPathInside(const std::string& path, const std::string& folder, std::string& why)
{
    if (path.empty() || path[0] != '/') {
        why = "'" + path + "' is not an absolute path";
        return false;
    }
    std::vector<std::string> parts;
    StringUtils::split(&parts, path.substr(1), '/', false);
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") {
            why = "'" + path + "' is not a plain path";
            return false;
        }
    }
    if (folder.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0 ||
        path.size() <= folder.size() + 1) {
        why = "'" + path + "' is outside the agent's folder " + folder;
        return false;
    }
    std::string prefix = folder;
    std::vector<std::string> below;
    StringUtils::split(&below, path.substr(folder.size() + 1), '/', false);
    for (const std::string& part : below) {
        prefix += "/" + part;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0)
            break; // the rest does not exist yet
        if (S_ISLNK(st.st_mode)) {
            why = "'" + prefix + "' is a link";
            return false;
        }
    }
    return true;
}

} // namespace VELMAR_COMMON
