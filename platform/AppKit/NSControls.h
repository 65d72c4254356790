// Headless stand-ins for the platform's controls: images, text fields,
// buttons, image views, progress indicators and tab views. They keep the
// state their callers set and run their actions; nothing draws.
//
// Text is measured by one metric (QSSetTextMeasurer replaces it): every
// UTF-16 unit is 0.6 times its font size wide (system font 13 when it has
// none), lines break at blanks before the width (a longer word alone on its
// line) and at line feeds, and every line is the largest font size of the
// text plus 4 high (17 for the system font).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSAttributedString.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreFoundation/CFBundle.h"

// The size that text needs within bounds (its height capped at the bounds'
// height). QSSetTextMeasurer(nullptr) restores the metric above.
using QSTextMeasurer = std::function<NSSize(const NSAttributedString& text, NSSize bounds)>;
void QSSetTextMeasurer(QSTextMeasurer measurer);
NSSize QSMeasureText(const NSAttributedString& text, NSSize bounds);

// An image that refers to a file; the file is read only when drawn, and a
// missing one draws nothing.
class NSImage : public NSObject {
public:
    explicit NSImage(std::string path) : m_path(std::move(path)) {}
    std::string className() const override { return "NSImage"; }
    // The resource of that file name in the main bundle; null when missing.
    static std::shared_ptr<NSImage> imageNamed(const std::string& name);
    // The resource of that file name in bundle (null: the main bundle); null
    // when missing.
    static std::shared_ptr<NSImage> imageForResource(CFBundleRef bundle, const std::string& name);
    // The resource name it was found by; empty for an image of a file.
    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    // An image of the file, whether or not it exists yet.
    static std::shared_ptr<NSImage> initByReferencingFile(const std::string& path);
    const std::string& path() const { return m_path; }
    // True when the file can be read now (drawing shows it).
    bool isValid() const;
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_path;
    std::string m_name;
};

typedef unsigned long NSTextAlignment;
enum : NSTextAlignment {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentRight = 1,
    NSTextAlignmentCenter = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};

typedef unsigned long NSLineBreakMode;
enum : NSLineBreakMode {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByClipping = 2,
};

// A control: enabled flag and an action run by performClick when enabled.
class NSControl : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "NSControl"; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setAction(std::function<void(NSControl& sender)> action) { m_action = std::move(action); }
    bool hasAction() const { return static_cast<bool>(m_action); }
    // Runs the action; false when disabled or without one.
    virtual bool performClick();

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    bool m_enabled = true;
    std::function<void(NSControl&)> m_action;
};

class NSTextView;

// Hears the commands of a text field's editor.
class NSTextFieldDelegate {
public:
    virtual ~NSTextFieldDelegate() = default;
    // True when it handled the command (the field then leaves it).
    virtual bool controlTextViewDoCommandBySelector(NSControl& control, NSTextView* textView,
                                                    const std::string& selector) = 0;
};

class NSTextField : public NSControl {
public:
    using NSControl::NSControl;
    std::string className() const override { return "NSTextField"; }

    std::string stringValue() const { return m_value.string(); }
    void setStringValue(const std::string& text);
    // Overwrites the value's characters, then empties it.
    void wipeStringValue() { m_value.wipe(); }
    const NSAttributedString& attributedStringValue() const { return m_value; }
    void setAttributedStringValue(const NSAttributedString& text) { m_value = text; }
    NSColor textColor() const { return m_textColor; }
    void setTextColor(const NSColor& color) { m_textColor = color; }
    NSFont font() const { return m_font; }
    void setFont(const NSFont& font) { m_font = font; }
    bool isBordered() const { return m_bordered; }
    void setBordered(bool on) { m_bordered = on; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool on) { m_drawsBackground = on; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool on) { m_selectable = on; }
    NSTextAlignment alignment() const { return m_alignment; }
    void setAlignment(NSTextAlignment alignment) { m_alignment = alignment; }
    bool allowsEditingTextAttributes() const { return m_allowsAttributes; }
    void setAllowsEditingTextAttributes(bool on) { m_allowsAttributes = on; }
    NSLineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(NSLineBreakMode mode) { m_lineBreak = mode; }
    bool usesSingleLineMode() const { return m_singleLine; }
    void setUsesSingleLineMode(bool on) { m_singleLine = on; }
    // The text shown grey while the field is empty.
    const std::string& placeholderString() const { return m_placeholder; }
    void setPlaceholderString(const std::string& text) { m_placeholder = text; }
    // The size of the text on one line.
    void sizeToFit();

    // Not owned.
    NSTextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSTextFieldDelegate* delegate) { m_delegate = delegate; }
    // An editor command ("insertNewline:" for Return): the delegate first;
    // Return that it leaves ends editing and runs the field's action. False
    // when the field is disabled or not editable.
    bool doCommandBySelector(const std::string& selector);
    // Return or Enter ("\r", "\n", "\x03") is the command "insertNewline:";
    // other keys are typed at the end of the text.
    void keyDown(const NSEvent& event) override;

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    NSTextFieldDelegate* m_delegate = nullptr;
    NSAttributedString m_value;
    NSColor m_textColor = NSColor::blackColor();
    NSFont m_font = NSFont::systemFontOfSize(NSFont::systemFontSize());
    bool m_bordered = true;
    bool m_drawsBackground = true;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_allowsAttributes = false;
    bool m_singleLine = false;
    std::string m_placeholder;
    NSTextAlignment m_alignment = NSTextAlignmentNatural;
    NSLineBreakMode m_lineBreak = NSLineBreakByClipping;
};

// A text field for secrets: its description and the text front end show the
// length of its value alone.
class NSSecureTextField : public NSTextField {
public:
    using NSTextField::NSTextField;
    std::string className() const override { return "NSSecureTextField"; }

protected:
    void describeState(std::vector<std::string>& lines) const override;
};

// A view of styled text: the text, whether the user may edit and select it,
// and what a click on a link does.
class NSTextView : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "NSTextView"; }
    const NSAttributedString& textStorage() const { return m_text; }
    void setAttributedString(const NSAttributedString& text) { m_text = text; }
    std::string string() const { return m_text.string(); }
    void setString(const std::string& text) { m_text = NSAttributedString(text); }
    // Appends to the storage, attributes kept.
    void appendAttributedString(const NSAttributedString& text);
    // Nothing scrolls; the range last asked to be visible is kept.
    void scrollRangeToVisible(NSRange range) { m_visible = range; }
    NSRange visibleRange() const { return m_visible; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool on) { m_selectable = on; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool on) { m_drawsBackground = on; }
    // Receives the address of a clicked link; true when it handled it.
    void setLinkHandler(std::function<bool(const std::string& url)> handler)
    {
        m_linkHandler = std::move(handler);
    }
    // A click on the UTF-16 unit at index: runs the link handler when the
    // unit lies in a link; false otherwise.
    bool clickedOnCharacterAtIndex(size_t index);

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    NSAttributedString m_text;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_drawsBackground = true;
    NSRange m_visible;
    std::function<bool(const std::string&)> m_linkHandler;
};

typedef long NSControlStateValue;
enum : NSControlStateValue {
    NSControlStateValueOff = 0,
    NSControlStateValueOn = 1,
};

typedef unsigned long NSButtonType;
enum : NSButtonType {
    NSButtonTypeMomentaryLight = 0,
    NSButtonTypeSwitch = 3,
};

class NSButton : public NSControl {
public:
    using NSControl::NSControl;
    std::string className() const override { return "NSButton"; }
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }
    NSButtonType buttonType() const { return m_type; }
    void setButtonType(NSButtonType type) { m_type = type; }
    NSControlStateValue state() const { return m_state; }
    void setState(NSControlStateValue state) { m_state = state; }
    // A check box toggles its state before the action runs.
    bool performClick() override;

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::string m_title = "Button";
    NSButtonType m_type = NSButtonTypeMomentaryLight;
    NSControlStateValue m_state = NSControlStateValueOff;
};

typedef unsigned long NSImageScaling;
enum : NSImageScaling {
    NSImageScaleProportionallyDown = 0,
    NSImageScaleAxesIndependently = 1,
    NSImageScaleNone = 2,
};

class NSImageView : public NSControl {
public:
    using NSControl::NSControl;
    std::string className() const override { return "NSImageView"; }
    std::shared_ptr<NSImage> image() const { return m_image; }
    void setImage(std::shared_ptr<NSImage> image) { m_image = std::move(image); }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    NSImageScaling imageScaling() const { return m_scaling; }
    void setImageScaling(NSImageScaling scaling) { m_scaling = scaling; }
    // Drawing shows the image's file when it can be read; the path last
    // shown, empty when the last drawing showed nothing.
    void drawRect(NSRect) override;
    const std::string& drawnImagePath() const { return m_drawn; }

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::shared_ptr<NSImage> m_image;
    bool m_editable = false;
    NSImageScaling m_scaling = NSImageScaleProportionallyDown;
    std::string m_drawn;
};

typedef unsigned long NSProgressIndicatorStyle;
enum : NSProgressIndicatorStyle {
    NSProgressIndicatorStyleBar = 0,
    NSProgressIndicatorStyleSpinning = 1,
};

typedef unsigned long NSControlSize;
enum : NSControlSize {
    NSControlSizeRegular = 0,
    NSControlSizeSmall = 1,
    NSControlSizeMini = 2,
};

class NSProgressIndicator : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "NSProgressIndicator"; }
    NSProgressIndicatorStyle style() const { return m_style; }
    void setStyle(NSProgressIndicatorStyle style) { m_style = style; }
    bool isBezeled() const { return m_bezeled; }
    void setBezeled(bool on) { m_bezeled = on; }
    NSControlSize controlSize() const { return m_controlSize; }
    void setControlSize(NSControlSize size) { m_controlSize = size; }
    bool isAnimating() const { return m_animating; }
    void startAnimation(NSObject* sender);
    void stopAnimation(NSObject* sender);
    // A spinning indicator takes the square of its control size (32, 16 or
    // 10 points); a bar keeps its frame.
    void sizeToFit();

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    NSProgressIndicatorStyle m_style = NSProgressIndicatorStyleBar;
    bool m_bezeled = true;
    NSControlSize m_controlSize = NSControlSizeRegular;
    bool m_animating = false;
};

class NSTabViewItem : public NSObject {
public:
    // identifier: the object the item stands for (not owned).
    explicit NSTabViewItem(const void* identifier) : m_identifier(identifier) {}
    std::string className() const override { return "NSTabViewItem"; }
    const void* identifier() const { return m_identifier; }
    const std::string& label() const { return m_label; }
    void setLabel(const std::string& label) { m_label = label; }
    std::shared_ptr<NSView> view() const { return m_view; }
    void setView(std::shared_ptr<NSView> view) { m_view = std::move(view); }
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    const void* m_identifier;
    std::string m_label;
    std::shared_ptr<NSView> m_view;
};

class NSTabView : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "NSTabView"; }
    const std::vector<std::shared_ptr<NSTabViewItem>>& tabViewItems() const { return m_items; }
    // Appends the item; null is ignored.
    void addTabViewItem(const std::shared_ptr<NSTabViewItem>& item);
    long numberOfTabViewItems() const { return static_cast<long>(m_items.size()); }

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::vector<std::shared_ptr<NSTabViewItem>> m_items;
};
