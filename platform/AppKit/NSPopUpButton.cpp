#include "platform/AppKit/NSPopUpButton.h"

void NSPopUpButton::addItemWithTitle(const std::string& title)
{
    m_titles.push_back(title);
    if (m_selected < 0) {
        m_selected = 0;
    }
}

void NSPopUpButton::addItemsWithTitles(const std::vector<std::string>& titles)
{
    for (const std::string& title : titles) {
        addItemWithTitle(title);
    }
}

void NSPopUpButton::removeAllItems()
{
    m_titles.clear();
    m_selected = -1;
}

void NSPopUpButton::removeItemAtIndex(long index)
{
    if (index < 0 || index >= numberOfItems()) {
        return;
    }
    m_titles.erase(m_titles.begin() + index);
    if (m_titles.empty()) {
        m_selected = -1;
    } else if (index == m_selected) {
        m_selected = 0;
    } else if (index < m_selected) {
        --m_selected;
    }
}

std::string NSPopUpButton::itemTitleAtIndex(long index) const
{
    return index >= 0 && index < numberOfItems() ? m_titles[static_cast<size_t>(index)] : std::string();
}

long NSPopUpButton::indexOfItemWithTitle(const std::string& title) const
{
    for (size_t i = 0; i < m_titles.size(); ++i) {
        if (m_titles[i] == title) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

void NSPopUpButton::selectItemAtIndex(long index)
{
    m_selected = index >= 0 && index < numberOfItems() ? index : -1;
}

bool NSPopUpButton::chooseItemAtIndex(long index)
{
    if (!isEnabled() || index < 0 || index >= numberOfItems()) {
        return false;
    }
    m_selected = index;
    NSControl::performClick();
    return true;
}

void NSPopUpButton::describeState(std::vector<std::string>& lines) const
{
    NSControl::describeState(lines);
    lines.push_back("items " + std::to_string(m_titles.size()) + " selected " + std::to_string(m_selected));
    for (size_t i = 0; i < m_titles.size(); ++i) {
        lines.push_back((static_cast<long>(i) == m_selected ? "* item \"" : "  item \"") + m_titles[i] +
                        "\"");
    }
}
