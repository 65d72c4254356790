// The preference store of the menu-bar application and the agent bundle:
// plain functions over the current user's preferences in the domain
// "com.korvelnetworks.quillgatesentrel". Every write is followed by a
// synchronisation of the domain. A stored value of an unexpected kind reads
// as absent.
#pragma once

#include <cstdint>

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

extern const char* const kKNPreferencesDomain;

// Sets the value (null removes the key) and synchronises; the
// synchronisation's success.
bool KnSetValueInPreference(CFStringRef key, CFPropertyListRef value);
// The stored value (the caller releases it), or null.
CFPropertyListRef KnCopyValueFromPreference(CFStringRef key);

// "SaveCredOptionKey", a 32-bit integer number.
void KnSetSaveCredOption(int32_t option);
// False, option untouched, when the key is absent or not a number;
// otherwise the value as a 32-bit integer and whether it converted exactly.
bool KnGetSaveCredOption(int32_t* option);

// "SupportMailId" and "SentrelSupportMailId"; null does nothing.
void KNSetEmailId(CFStringRef address);
void KNSetSentrelEmailId(CFStringRef address);
// The addresses to mail diagnostics to (the caller releases the string):
// the support address, the agent address, or both as "<agent>,<support>";
// an empty address counts as absent; null when neither is set.
CFStringRef KNCopyeMailId();

// "ApplicationMode", a 32-bit integer number.
void KNSetApplicationMode(int32_t mode);
bool KNGetApplicationMode(int32_t* mode);
