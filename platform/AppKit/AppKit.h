// The headless AppKit model: every piece in one include.
#pragma once

#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSAttributedString.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSGeometry.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/AppKit/NSNib.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSTableView.h"
#include "platform/AppKit/NSTimer.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWorkspaceOpenURL.h"
#include "platform/AppKit/WebView.h"
