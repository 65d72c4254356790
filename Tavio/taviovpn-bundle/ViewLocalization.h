// Localisation of loaded screens: texts are keys of the host application's
// main-bundle string table; a key without translation stays as it is.
#pragma once

#include "platform/AppKit/NSControls.h"

namespace Tavio {

// Translates a non-empty tool tip, then each direct subview: a control by
// localizeControl, any other view by localizeView.
void localizeView(NSView& view);
// A button's title; a text field's placeholder, and its text when it is not
// editable. Other controls and a control's tool tip stay.
void localizeControl(NSControl& control);

} // namespace Tavio
