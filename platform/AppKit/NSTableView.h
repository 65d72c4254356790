// Headless stand-in for table views: columns with identifiers, a data
// source that gives the number of rows and each cell's value, and a delegate
// that gives cell views, answers whether a row may be selected and hears of
// selection changes. The table asks its data source for the number of rows
// when it reloads. A cell's value is the text it shows. Data source and
// delegate are not owned (nib owners unbind themselves, see NSNib.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit/NSControls.h"

class NSTableColumn : public NSObject {
public:
    explicit NSTableColumn(std::string identifier) : m_identifier(std::move(identifier)) {}
    std::string className() const override { return "NSTableColumn"; }
    const std::string& identifier() const { return m_identifier; }
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }

private:
    std::string m_identifier;
    std::string m_title;
};

class NSTableView;

class NSTableViewDataSource {
public:
    virtual ~NSTableViewDataSource() = default;
    virtual long numberOfRowsInTableView(NSTableView& table) = 0;
    // The value of a cell; none when the cell shows a view instead.
    virtual std::optional<std::string> tableViewObjectValue(NSTableView&, NSTableColumn*, long /*row*/)
    {
        return std::nullopt;
    }
};

class NSTableViewDelegate {
public:
    virtual ~NSTableViewDelegate() = default;
    virtual std::shared_ptr<NSView> tableViewViewForColumn(NSTableView&, NSTableColumn*, long /*row*/)
    {
        return nullptr;
    }
    virtual bool tableViewShouldSelectRow(NSTableView&, long /*row*/) { return true; }
    virtual void tableViewSelectionDidChange(NSTableView&) {}
};

class NSTableView : public NSControl {
public:
    using NSControl::NSControl;
    std::string className() const override { return "NSTableView"; }

    // Null is ignored.
    void addTableColumn(const std::shared_ptr<NSTableColumn>& column);
    const std::vector<std::shared_ptr<NSTableColumn>>& tableColumns() const { return m_columns; }
    // Null or -1 when no column has the identifier.
    NSTableColumn* tableColumnWithIdentifier(const std::string& identifier) const;
    long columnWithIdentifier(const std::string& identifier) const;

    NSTableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(NSTableViewDataSource* source) { m_dataSource = source; }
    NSTableViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSTableViewDelegate* delegate) { m_delegate = delegate; }

    // Asks the data source for the number of rows (0 without one); a
    // selection past the end is dropped.
    void reloadData();
    int reloadCount() const { return m_reloads; }
    long numberOfRows() const { return m_rows; }

    // The value and the view of a cell, from the data source and the
    // delegate; none out of range.
    std::optional<std::string> objectValueAt(long column, long row);
    std::shared_ptr<NSView> viewAt(long column, long row);

    // Cell views by identifier, as the nib defines them: makeViewWithIdentifier
    // builds a new one (null for an identifier the table does not know).
    void registerViewBuilder(const std::string& identifier, std::function<std::shared_ptr<NSView>()> builder);
    std::shared_ptr<NSView> makeViewWithIdentifier(const std::string& identifier, NSObject* owner);

    // -1 when no row is selected.
    long selectedRow() const { return m_selected; }
    // Selects the row (a row out of range deselects) without asking the
    // delegate; the delegate hears of a change.
    void selectRow(long row);
    void deselectAll() { selectRow(-1); }
    // The user's click on a row: the delegate may refuse it; false when
    // refused or out of range.
    bool clickRow(long row);

protected:
    void describeState(std::vector<std::string>& lines) const override;

private:
    std::vector<std::shared_ptr<NSTableColumn>> m_columns;
    std::map<std::string, std::function<std::shared_ptr<NSView>()>> m_viewBuilders;
    NSTableViewDataSource* m_dataSource = nullptr;
    NSTableViewDelegate* m_delegate = nullptr;
    long m_rows = 0;
    long m_selected = -1;
    int m_reloads = 0;
};
