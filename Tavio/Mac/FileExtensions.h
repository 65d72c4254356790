// File and folder operations on path texts, with logging. None of them follows
// a symbolic link: a link is copied, removed or walked past as the link itself.
// Failures are logged and reported through the error pointer (when not null),
// which receives null on success.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

// Domain of the errors of file operations; the code is the errno value.
#define kTavioPOSIXErrorDomain "NSPOSIXErrorDomain"

// True when something exists at the path (a link counts by its target).
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// True at once when something is already at the path; otherwise creates the
// folder and the missing folders above it.
bool CreateDirectory(const std::string& path, TavioErrorPtr* error);
// Removes the file or the folder with its content.
bool RemoveFile(const std::string& path, TavioErrorPtr* error);
bool RemoveDirectory(const std::string& path, TavioErrorPtr* error);
// Copies the item (a folder with its content) into folder under its own name;
// fails when that name is taken.
bool CopyFileToDir(const std::string& path, const std::string& folder, TavioErrorPtr* error);
// The names in the folder (not recursive), sorted; nullopt when it is no folder.
std::optional<std::vector<std::string>> ContentsOfDirectory(const std::string& path, TavioErrorPtr* error);

// Removes, in the folder and below, every item whose extension is exactly ext.
bool RemoveFilesMatchingExtension(const std::string& path, const std::string& ext);
// Removes every item whose path relative to the folder matches the pattern of
// name and ext: "^<name>.*<ext>$" (both inserted as regular expressions,
// without regard to case), or "^<name>.*$" for an empty ext.
bool RemoveFilesMatchingName(const std::string& path, const std::string& name, const std::string& ext);
// Copies every matching item flat into dest; a null name counts as empty.
bool CopyFilesMatchingName(const std::string& path, const std::optional<std::string>& name,
                           const std::string& ext, const std::string& dest);
// Copies the tree below the path into dest, keeping relative paths.
bool CopyAllFilesToDirectory(const std::string& path, const std::string& dest, TavioErrorPtr* error);

} // namespace Tavio
