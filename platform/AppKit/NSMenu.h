// Headless stand-ins for menus, menu items and the status item of the menu
// bar. A status item keeps its image, its custom view (shown in place of the
// image), its menu and its highlight mode; opening its menu is recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSControls.h"

class NSMenu;

class NSMenuItem : public NSObject {
public:
    NSMenuItem(std::string title, std::function<void(NSMenuItem&)> action, std::string keyEquivalent);
    NSMenuItem() : NSMenuItem("", nullptr, "") {}
    static std::shared_ptr<NSMenuItem> separatorItem();
    std::string className() const override { return "NSMenuItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool on) { m_hidden = on; }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    NSControlStateValue state() const { return m_state; }
    void setState(NSControlStateValue state) { m_state = state; }
    bool isSeparatorItem() const { return m_separator; }
    const std::string& keyEquivalent() const { return m_key; }
    void setAction(std::function<void(NSMenuItem&)> action) { m_action = std::move(action); }
    std::shared_ptr<NSMenu> submenu() const { return m_submenu; }
    void setSubmenu(std::shared_ptr<NSMenu> menu) { m_submenu = std::move(menu); }
    // Runs the action of an enabled item; false otherwise.
    bool performAction();
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_title;
    std::function<void(NSMenuItem&)> m_action;
    std::string m_key;
    bool m_enabled = true;
    bool m_hidden = false;
    bool m_separator = false;
    long m_tag = 0;
    NSControlStateValue m_state = NSControlStateValueOff;
    std::shared_ptr<NSMenu> m_submenu;
};

class NSMenu : public NSObject, public std::enable_shared_from_this<NSMenu> {
public:
    explicit NSMenu(std::string title = std::string()) : m_title(std::move(title)) {}
    std::string className() const override { return "NSMenu"; }
    const std::string& title() const { return m_title; }
    const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return m_items; }
    long numberOfItems() const { return static_cast<long>(m_items.size()); }
    // Null items are ignored; an index past the end appends.
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    void insertItem(const std::shared_ptr<NSMenuItem>& item, long index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    std::shared_ptr<NSMenuItem> itemWithTitle(const std::string& title) const;
    std::shared_ptr<NSMenuItem> itemWithTag(long tag) const;
    long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const;
    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool on) { m_autoenables = on; }
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    std::string m_title;
    std::vector<std::shared_ptr<NSMenuItem>> m_items;
    bool m_autoenables = true;
};

constexpr CGFloat NSVariableStatusItemLength = -1;
constexpr CGFloat NSSquareStatusItemLength = -2;

class NSStatusItem : public NSObject {
public:
    explicit NSStatusItem(CGFloat length) : m_length(length) {}
    std::string className() const override { return "NSStatusItem"; }
    CGFloat length() const { return m_length; }
    std::shared_ptr<NSImage> image() const { return m_image; }
    void setImage(std::shared_ptr<NSImage> image) { m_image = std::move(image); }
    // The custom view, shown in place of the image; null removes it.
    std::shared_ptr<NSView> view() const { return m_view; }
    void setView(std::shared_ptr<NSView> view) { m_view = std::move(view); }
    std::shared_ptr<NSMenu> menu() const { return m_menu; }
    void setMenu(std::shared_ptr<NSMenu> menu) { m_menu = std::move(menu); }
    bool highlightMode() const { return m_highlightMode; }
    void setHighlightMode(bool on) { m_highlightMode = on; }
    // Opens the menu under the item (recorded: the menu last opened and how
    // often a menu was opened).
    void popUpStatusItemMenu(const std::shared_ptr<NSMenu>& menu);
    std::shared_ptr<NSMenu> lastOpenedMenu() const { return m_opened; }
    int menuOpenCount() const { return m_openCount; }
    // Draws the menu bar's background under a custom view; the last
    // highlighted flag is kept.
    void drawStatusBarBackgroundInRect(NSRect rect, bool highlighted);
    bool backgroundHighlighted() const { return m_backgroundHighlighted; }
    int backgroundDrawCount() const { return m_backgroundDraws; }
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    friend class NSStatusBar;
    CGFloat m_length;
    std::shared_ptr<NSImage> m_image;
    std::shared_ptr<NSView> m_view;
    std::shared_ptr<NSMenu> m_menu;
    std::shared_ptr<NSMenu> m_opened;
    bool m_highlightMode = false;
    int m_openCount = 0;
    bool m_backgroundHighlighted = false;
    int m_backgroundDraws = 0;
};

class NSStatusBar : public NSObject {
public:
    static NSStatusBar& systemStatusBar();
    std::string className() const override { return "NSStatusBar"; }
    std::shared_ptr<NSStatusItem> statusItemWithLength(CGFloat length);
    // Takes the item off the bar; it lets go of its menu and view, which
    // often hold the item in turn.
    void removeStatusItem(const std::shared_ptr<NSStatusItem>& item);
    const std::vector<std::shared_ptr<NSStatusItem>>& items() const { return m_items; }

private:
    std::vector<std::shared_ptr<NSStatusItem>> m_items;
};
