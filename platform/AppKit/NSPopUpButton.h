// Headless stand-in for pop-up buttons: a list of item titles and the
// selected position. Unlike the platform, an item whose title another item
// has already is kept, so items are told apart by position alone; titles are
// plain text.
#pragma once

#include <string>
#include <vector>

#include "platform/AppKit/NSControls.h"

class NSPopUpButton : public NSButton {
public:
    using NSButton::NSButton;
    std::string className() const override { return "NSPopUpButton"; }

    // The first item added to an empty pop-up is selected.
    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void removeAllItems();
    // Out of range: ignored. Removing the selected item selects the first.
    void removeItemAtIndex(long index);
    long numberOfItems() const { return static_cast<long>(m_titles.size()); }
    const std::vector<std::string>& itemTitles() const { return m_titles; }
    // Empty out of range.
    std::string itemTitleAtIndex(long index) const;
    // The first item of that title; -1 when none.
    long indexOfItemWithTitle(const std::string& title) const;

    // -1 or a position out of range: no selection.
    void selectItemAtIndex(long index);
    void selectItemWithTitle(const std::string& title) { selectItemAtIndex(indexOfItemWithTitle(title)); }
    long indexOfSelectedItem() const { return m_selected; }
    // Empty when nothing is selected.
    std::string titleOfSelectedItem() const { return itemTitleAtIndex(m_selected); }

    // The user's choice: selects the item and runs the action; false when
    // disabled or out of range.
    bool chooseItemAtIndex(long index);
    // A click only opens the menu: no action runs.
    bool performClick() override { return false; }

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::vector<std::string> m_titles;
    long m_selected = -1;
};
