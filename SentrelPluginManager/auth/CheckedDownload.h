// Downloads that are checked before they land: the body goes to a temporary
// file made exclusively in the target's own folder, is checked there, and
// only then renamed over the target. Targets must lie inside a folder of the
// agent's own, by a plain path that passes no link.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace checked_download {

// True when path is absolute, has no empty, "." or ".." component, lies below
// folder, and neither folder nor any existing component below it is a link;
// otherwise false with why.
bool IsPlainPathInside(const std::string& path, const std::string& folder, std::string& why);

// Creates folder (its parents 0700 as needed) as a real folder of this
// process's user, mode 0700; false with why when it cannot be used.
bool MakePrivateFolder(const std::string& folder, std::string& why);

enum class Result {
    Placed,      // checked and renamed over the target
    FetchFailed, // no temporary file, or the fetch failed
    CheckFailed, // fetched, but the check refused it
    PlaceFailed, // checked, but the rename failed
};

typedef std::function<bool(const std::string& temporaryPath)> Step;

// fetch writes the download to the temporary path (and any companion, the
// temporary path with a suffix of companions); check decides on it. Placed
// renames each companion and then the file over target (with the same
// suffixes). Every temporary file is removed on any other result.
Result FetchCheckAndPlace(const std::string& target, const std::vector<std::string>& companions,
                          const Step& fetch, const Step& check, std::string& why);

} // namespace checked_download
