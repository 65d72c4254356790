// File functions of the diagnostics archive: check, create, copy and delete
// files and folders, and the location of the application's crash reports.
//
// Paths are plain file-system paths, never handed to a shell. In FileExist,
// DeleteFile, DeleteDirectory, CopyFile and CopyDirectory the last path
// component may hold the wildcard '*' (any run of characters; a leading '*'
// does not match names that begin with a dot); such a path stands for every
// matching entry of its folder, and for nothing when none matches. No other
// character is special. Symbolic links are never followed out of the named
// folder: a matching link is deleted, tested and copied as a link.
// Each function writes one information line with its outcome.
#pragma once

#include <string>

// True when at least one entry matches (a link counts even when dangling);
// false for null.
bool FileExist(const char* path);
// Removes every matching entry that is not a folder; a matching folder is
// kept and makes the result false. No match: true. Null: false.
bool DeleteFile(const char* path);
// Removes every matching entry with everything below it. No match: true.
// Null: false.
bool DeleteDirectory(const char* path);
// Creates the folder and the missing folders above it, each 0700 whatever
// the file-creation mask; an existing folder keeps its mode. Null: true.
bool CreateDirectory(const char* path);
// Copies every matching file into the destination folder under its own name,
// or to the destination name (replacing a file there) when that is no
// folder; several matches need a folder. Matching folders (and other
// entries that are no file or link) are not copied and make the result
// false. No match or null: false.
bool CopyFile(const char* source, const char* destination);
// Copies every matching entry with everything below it into the destination
// folder, or as a new entry at the destination path when that is no folder
// (one match only). No match or null: false.
bool CopyDirectory(const char* source, const char* destination);
// Sets the path's permissions to 0777 (a link is refused); null does nothing.
void SetPermissionForAllUsers(const char* path);
// "<home>/Library/Logs/DiagnosticReports/QuillgateSentrel_*".
std::string AppCrashLogPath();
