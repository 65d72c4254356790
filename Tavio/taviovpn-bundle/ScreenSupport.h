// Small helpers of the client's screens: wiping secrets, the result form of
// an authentication profile and state lines of a screen's printout.
#pragma once

#include <string>
#include <vector>

#include "Tavio/common/tavioprofile/AuthProfile.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/AppKit/NSControls.h"

namespace Tavio {

class ApplicationManager;

// Overwrites the text's characters, then empties it.
void WipeSecret(std::string& secret);
// Overwrites and empties the field's value; nothing for null.
void WipeField(NSTextField* field);

// The result a list screen dismisses with: the profile's dictionary form;
// null for none.
CFRef<CFDictionaryRef> AuthProfileResult(const AuthProfilePtr& profile);
// The profile of such a result (an empty name kept); null for anything
// but a dictionary.
AuthProfilePtr AuthProfileOfResult(CFTypeRef result);

// The shared application manager; null without one (a log line says so).
ApplicationManager* ScreenManager(const char* asker);

// One state line of a printout at depth.
void AddStateLine(std::vector<std::string>& lines, int depth, const std::string& text);

} // namespace Tavio
