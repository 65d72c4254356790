#include "platform/AppKit/NSTableView.h"

void NSTableView::addTableColumn(const std::shared_ptr<NSTableColumn>& column)
{
    if (column) {
        m_columns.push_back(column);
    }
}

long NSTableView::columnWithIdentifier(const std::string& identifier) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->identifier() == identifier) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

NSTableColumn* NSTableView::tableColumnWithIdentifier(const std::string& identifier) const
{
    const long i = columnWithIdentifier(identifier);
    return i < 0 ? nullptr : m_columns[static_cast<size_t>(i)].get();
}

void NSTableView::reloadData()
{
    ++m_reloads;
    const long rows = m_dataSource != nullptr ? m_dataSource->numberOfRowsInTableView(*this) : 0;
    m_rows = rows > 0 ? rows : 0;
    if (m_selected >= m_rows) {
        selectRow(-1);
    }
}

std::optional<std::string> NSTableView::objectValueAt(long column, long row)
{
    if (m_dataSource == nullptr || column < 0 || column >= static_cast<long>(m_columns.size()) || row < 0 ||
        row >= m_rows) {
        return std::nullopt;
    }
    return m_dataSource->tableViewObjectValue(*this, m_columns[static_cast<size_t>(column)].get(), row);
}

std::shared_ptr<NSView> NSTableView::viewAt(long column, long row)
{
    if (m_delegate == nullptr || column < 0 || column >= static_cast<long>(m_columns.size()) || row < 0 ||
        row >= m_rows) {
        return nullptr;
    }
    return m_delegate->tableViewViewForColumn(*this, m_columns[static_cast<size_t>(column)].get(), row);
}

void NSTableView::registerViewBuilder(const std::string& identifier,
                                      std::function<std::shared_ptr<NSView>()> builder)
{
    if (builder) {
        m_viewBuilders[identifier] = std::move(builder);
    } else {
        m_viewBuilders.erase(identifier);
    }
}

std::shared_ptr<NSView> NSTableView::makeViewWithIdentifier(const std::string& identifier, NSObject*)
{
    const auto it = m_viewBuilders.find(identifier);
    return it == m_viewBuilders.end() ? nullptr : it->second();
}

void NSTableView::selectRow(long row)
{
    const long next = row >= 0 && row < m_rows ? row : -1;
    if (next == m_selected) {
        return;
    }
    m_selected = next;
    if (m_delegate != nullptr) {
        m_delegate->tableViewSelectionDidChange(*this);
    }
}

bool NSTableView::clickRow(long row)
{
    if (!isEnabled() || row < 0 || row >= m_rows ||
        (m_delegate != nullptr && !m_delegate->tableViewShouldSelectRow(*this, row))) {
        return false;
    }
    selectRow(row);
    return true;
}

void NSTableView::describeState(std::vector<std::string>& lines) const
{
    NSControl::describeState(lines);
    std::string columns;
    for (const auto& column : m_columns) {
        columns += " " + column->identifier();
    }
    lines.push_back("columns" + columns);
    lines.push_back("rows " + std::to_string(m_rows) + " selected " + std::to_string(m_selected));
    // The cells, as the table would show them now.
    auto& self = const_cast<NSTableView&>(*this);
    for (long row = 0; row < m_rows; ++row) {
        std::string values;
        std::vector<std::string> views;
        for (long column = 0; column < static_cast<long>(m_columns.size()); ++column) {
            if (const auto value = self.objectValueAt(column, row)) {
                values += " \"" + *value + "\"";
            } else if (const auto view = self.viewAt(column, row)) {
                values += " view";
                view->describe(views, 1);
            } else {
                values += " -";
            }
        }
        lines.push_back((row == m_selected ? "* row " : "  row ") + std::to_string(row) + ":" + values);
        lines.insert(lines.end(), views.begin(), views.end());
    }
}
