// Stand-in for application preferences (CFPreferences).
//
// A named domain belongs to the current user: its values live in the XML
// property list "Library/Preferences/<domain>.plist" below the user's home
// (HOME, inside the root folder; QSCFPreferencesPath). The file is read when
// the domain is first used and again by a synchronisation that has nothing
// to write; a synchronisation writes pending changes atomically (0600, in
// folders made 0700). A file that is malformed, larger than the setting
// "PropertyListCap" or holds anything but a dictionary is renamed with
// ".bad", reported as a diagnostic line, and the domain starts empty. Without
// HOME a domain is kept in the process alone and cannot be synchronised.
// Host and user arguments are accepted for the current user on any host.
//
// The pseudo-domain kCFPreferencesCurrentApplication is kept in the process.
// Its "AppleLanguages", the user's preferred languages, falls back to the
// environment when the application has no value of its own: the entries of
// LANGUAGE (colon-separated), else LANG, as language tags ("fr_CA.UTF-8"
// gives "fr-CA"; "C" and "POSIX" give none).
#pragma once

#include <string>

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

#define kCFPreferencesCurrentApplication CFSTR("kCFPreferencesCurrentApplication")
#define kCFPreferencesCurrentUser CFSTR("kCFPreferencesCurrentUser")
#define kCFPreferencesAnyUser CFSTR("kCFPreferencesAnyUser")
#define kCFPreferencesCurrentHost CFSTR("kCFPreferencesCurrentHost")
#define kCFPreferencesAnyHost CFSTR("kCFPreferencesAnyHost")

// The value (a new reference) or null when there is none.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// Stores a copy of the value (null removes the key) until the next
// synchronisation writes it. A value that a property list cannot hold is
// refused with a diagnostic line.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
// Writes the domain's pending changes, or reads its file again when there
// are none; true on success (always for kCFPreferencesCurrentApplication).
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName);
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID,
                           CFStringRef userName, CFStringRef hostName);
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);

// Stand-in only: the file of a named domain for the current HOME; empty
// without HOME or for a domain that is not a plain file name.
std::string QSCFPreferencesPath(const std::string& domain);
