#include "platform/AppKit/NSMenu.h"

#include <algorithm>

NSMenuItem::NSMenuItem(std::string title, std::function<void(NSMenuItem&)> action, std::string keyEquivalent)
    : m_title(std::move(title)), m_action(std::move(action)), m_key(std::move(keyEquivalent))
{
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem()
{
    auto item = std::make_shared<NSMenuItem>();
    item->m_separator = true;
    item->m_enabled = false;
    return item;
}

bool NSMenuItem::performAction()
{
    if (!m_enabled || !m_action) {
        return false;
    }
    const auto action = m_action;
    action(*this);
    return true;
}

void NSMenuItem::describe(std::vector<std::string>& lines, int depth) const
{
    if (m_separator) {
        lines.push_back(QSDescribeIndent(depth) + "NSMenuItem separator");
        return;
    }
    lines.push_back(QSDescribeIndent(depth) + "NSMenuItem \"" + m_title + "\"" +
                    (m_enabled ? "" : " disabled") + (m_hidden ? " hidden" : "") +
                    (m_state == NSControlStateValueOn ? " on" : "") + " tag " + std::to_string(m_tag));
    if (m_submenu) {
        m_submenu->describe(lines, depth + 1);
    }
}

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item)
{
    if (item) {
        m_items.push_back(item);
    }
}

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, long index)
{
    if (!item) {
        return;
    }
    const long at = std::clamp(index, 0L, numberOfItems());
    m_items.insert(m_items.begin() + at, item);
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item)
{
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(const std::string& title) const
{
    for (const auto& item : m_items) {
        if (item->title() == title) {
            return item;
        }
    }
    return nullptr;
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTag(long tag) const
{
    for (const auto& item : m_items) {
        if (item->tag() == tag) {
            return item;
        }
    }
    return nullptr;
}

long NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
}

void NSMenu::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + "NSMenu \"" + m_title + "\"" +
                    (m_autoenables ? " autoenables" : ""));
    for (const auto& item : m_items) {
        item->describe(lines, depth + 1);
    }
}

void NSStatusItem::popUpStatusItemMenu(const std::shared_ptr<NSMenu>& menu)
{
    m_opened = menu;
    ++m_openCount;
}

void NSStatusItem::drawStatusBarBackgroundInRect(NSRect, bool highlighted)
{
    m_backgroundHighlighted = highlighted;
    ++m_backgroundDraws;
}

void NSStatusItem::describe(std::vector<std::string>& lines, int depth) const
{
    const std::string pad = QSDescribeIndent(depth);
    lines.push_back(pad + "NSStatusItem image " + (m_image ? m_image->path() : std::string("none")) +
                    (m_highlightMode ? " highlights" : ""));
    if (m_view) {
        m_view->describe(lines, depth + 1);
    }
    if (m_menu) {
        m_menu->describe(lines, depth + 1);
    }
}

NSStatusBar& NSStatusBar::systemStatusBar()
{
    static auto* bar = new NSStatusBar();
    return *bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItemWithLength(CGFloat length)
{
    auto item = std::make_shared<NSStatusItem>(length);
    m_items.push_back(item);
    return item;
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item)
{
    if (!item) {
        return;
    }
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
    item->m_menu.reset();
    item->m_view.reset();
    item->m_opened.reset();
}
