#include "Base/App/ConsoleFrontEnd.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Base/App/AppDelegate.h"
#include "Base/Commom/KNLocalizedString.h"
#include "Base/UI/DownloadWindowController.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSTableView.h"
#include "platform/AppKit/NSTimer.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = '|';
        }
    }
    return text;
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WipeLine(std::string& line)
{
    if (!line.empty()) {
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&line[0], static_cast<int32_t>(line.size()));
    }
    line.clear();
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Enabled(const NSControl& control)
{
    return control.isEnabled() ? "" : " (disabled)";
}

// "<selected> [1 first | 2 second]".
std::string PopUpLine(const NSPopUpButton& popup)
{
    std::string items;
    for (long i = 0; i < popup.numberOfItems(); ++i) {
        items += (i == 0 ? "" : " | ") + std::to_string(i + 1) + " " + OneLine(popup.itemTitleAtIndex(i));
    }
    return OneLine(popup.titleOfSelectedItem()) + " [" + items + "]" + Enabled(popup);
}

} // namespace

// The texts of a table's rows as its data source and delegate give them,
// kept until the table reloads.
struct ConsoleFrontEnd::TableRows {
    std::weak_ptr<NSTableView> table;
    int reloads = -1;
    long rows = -1;
    std::vector<std::string> texts;
};

namespace {

// The text of a cell view: its fields' values, joined.
std::string CellText(const std::shared_ptr<NSView>& view)
{
    if (!view || view->isHidden()) {
        return std::string();
    }
    std::string text;
    if (const auto field = std::dynamic_pointer_cast<NSTextField>(view)) {
        if (!std::dynamic_pointer_cast<NSSecureTextField>(view)) {
            text = OneLine(field->stringValue());
        }
    }
    for (const auto& sub : view->subviews()) {
        const std::string part = CellText(sub);
        if (!part.empty()) {
            text += (text.empty() ? "" : " ") + part;
        }
    }
    return text;
}

const std::vector<std::string>& RowTexts(const std::shared_ptr<NSTableView>& table,
                                         std::vector<ConsoleFrontEnd::TableRows>* cache)
{
    ConsoleFrontEnd::TableRows* entry = nullptr;
    for (auto& cached : *cache) {
        if (cached.table.lock() == table) {
            entry = &cached;
        }
    }
    if (!entry) {
        cache->emplace_back();
        entry = &cache->back();
        entry->table = table;
    }
    if (entry->reloads == table->reloadCount() && entry->rows == table->numberOfRows()) {
        return entry->texts;
    }
    entry->reloads = table->reloadCount();
    entry->rows = table->numberOfRows();
    entry->texts.clear();
    const long columns = static_cast<long>(table->tableColumns().size());
    for (long row = 0; row < entry->rows; ++row) {
        std::string text;
        for (long column = 0; column < columns; ++column) {
            const auto value = table->objectValueAt(column, row);
            const std::string cell = value ? OneLine(*value) : CellText(table->viewAt(column, row));
            if (!cell.empty()) {
                text += (text.empty() ? "" : " - ") + cell;
            }
        }
        entry->texts.push_back(text);
    }
    return entry->texts;
}

// What a view shows, by a key naming its place; depth-first. Tables show one
// line per row.
void Collect(const std::shared_ptr<NSView>& view, const std::string& where,
             std::map<std::string, std::string>* out, std::vector<ConsoleFrontEnd::TableRows>* tables)
{
    if (!view || view->isHidden()) {
        return;
    }
    if (const auto popup = std::dynamic_pointer_cast<NSPopUpButton>(view)) {
        (*out)[where + " popup"] = PopUpLine(*popup);
    } else if (const auto table = std::dynamic_pointer_cast<NSTableView>(view)) {
        const std::vector<std::string>& rows = RowTexts(table, tables);
        (*out)[where + " table"] = std::to_string(rows.size()) + " rows" + Enabled(*table);
        for (size_t i = 0; i < rows.size(); ++i) {
            (*out)[where + " row " + std::to_string(i + 1)] = rows[i];
        }
    } else if (const auto secret = std::dynamic_pointer_cast<NSSecureTextField>(view)) {
        (*out)[where + " field"] = secret->attributedStringValue().length() == 0 ? "" : "(hidden)";
    } else if (const auto field = std::dynamic_pointer_cast<NSTextField>(view)) {
        (*out)[where + " field"] = OneLine(field->stringValue());
    } else if (const auto text = std::dynamic_pointer_cast<NSTextView>(view)) {
        (*out)[where + " text"] = OneLine(text->string());
    } else if (const auto button = std::dynamic_pointer_cast<NSButton>(view)) {
        std::string state = button->title();
        if (button->buttonType() == NSButtonTypeSwitch) {
            state += button->state() == NSControlStateValueOn ? " [x]" : " [ ]";
        }
        (*out)[where + " button"] = state + (button->isEnabled() ? "" : " (disabled)");
    } else if (const auto image = std::dynamic_pointer_cast<NSImageView>(view)) {
        (*out)[where + " image"] = image->image() ? FileName(image->image()->path()) : "none";
    } else if (const auto tabs = std::dynamic_pointer_cast<NSTabView>(view)) {
        int i = 0;
        for (const auto& item : tabs->tabViewItems()) {
            Collect(item->view(), where + "." + std::to_string(i) + " " + item->label(), out, tables);
            ++i;
        }
    }
    int i = 0;
    for (const auto& sub : view->subviews()) {
        Collect(sub, where + "." + std::to_string(i++), out, tables);
    }
}

std::shared_ptr<NSButton> FindButton(const std::shared_ptr<NSView>& view, const std::string& title)
{
    if (!view || view->isHidden()) {
        return nullptr;
    }
    if (const auto button = std::dynamic_pointer_cast<NSButton>(view)) {
        if (!std::dynamic_pointer_cast<NSPopUpButton>(view) && Lower(button->title()) == Lower(title)) {
            return button;
        }
    }
    for (const auto& sub : view->subviews()) {
        if (auto found = FindButton(sub, title)) {
            return found;
        }
    }
    return nullptr;
}

// The user's choice of a visible pop-up item or table row by its number
// (from 1) or its text; false when the control has no such item or refuses it.
bool ChooseIn(const std::shared_ptr<NSView>& view, const std::string& choice)
{
    if (!view || view->isHidden()) {
        return false;
    }
    long number = 0;
    if (!choice.empty() && choice.size() < 10 &&
        choice.find_first_not_of("0123456789") == std::string::npos) {
        number = std::stol(choice);
    }
    if (const auto popup = std::dynamic_pointer_cast<NSPopUpButton>(view)) {
        for (long i = 0; i < popup->numberOfItems(); ++i) {
            if ((number == i + 1 || Lower(popup->itemTitleAtIndex(i)) == Lower(choice)) &&
                popup->chooseItemAtIndex(i)) {
                return true;
            }
        }
    } else if (const auto table = std::dynamic_pointer_cast<NSTableView>(view)) {
        const long columns = static_cast<long>(table->tableColumns().size());
        for (long row = 0; row < table->numberOfRows(); ++row) {
            bool match = number == row + 1;
            for (long column = 0; !match && column < columns; ++column) {
                const auto value = table->objectValueAt(column, row);
                match = Lower(value ? *value : CellText(table->viewAt(column, row))) == Lower(choice);
            }
            if (match && table->isEnabled() && table->clickRow(row)) {
                return true;
            }
        }
    }
    for (const auto& sub : view->subviews()) {
        if (ChooseIn(sub, choice)) {
            return true;
        }
    }
    return false;
}

// The editable fields of a view in order, each with the text of the label
// before it.
void CollectFields(const std::shared_ptr<NSView>& view, std::string* lastLabel,
                   std::vector<std::pair<std::shared_ptr<NSTextField>, std::string>>* out)
{
    if (!view || view->isHidden()) {
        return;
    }
    if (const auto field = std::dynamic_pointer_cast<NSTextField>(view)) {
        if (field->isEditable() && field->isEnabled()) {
            out->push_back({field, lastLabel->empty() ? field->placeholderString() : *lastLabel});
            lastLabel->clear();
        } else {
            *lastLabel = field->stringValue();
        }
    }
    for (const auto& sub : view->subviews()) {
        CollectFields(sub, lastLabel, out);
    }
}

constexpr const char* kCommands =
    "login, logout, retry, diagnostics, press <button>, choose <number or text>, form, quit";

// Presses the window's visible button of that title; false when it has none
// or the button refuses.
bool PressIn(const std::shared_ptr<NSWindow>& window, const std::string& title)
{
    const auto button = window ? FindButton(window->contentView(), title) : nullptr;
    return button && button->performClick();
}

} // namespace

ConsoleFrontEnd::ConsoleFrontEnd(std::shared_ptr<AppDelegate> delegate, Writer writer)
    : m_delegate(std::move(delegate)), m_writer(std::move(writer)), m_alive(std::make_shared<bool>(true))
{
}

ConsoleFrontEnd::~ConsoleFrontEnd()
{
    SetEcho(true);
    *m_alive = false;
    QSSetAlertResponder(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
    if (m_reader.joinable()) {
        m_reader.detach(); // blocked in read(); ends with the process
    }
}

void ConsoleFrontEnd::Start(double intervalSeconds)
{
    QSSetAlertResponder([this](const NSAlert& alert) -> NSModalResponse {
        m_writer("alert: " + OneLine(alert.messageText()) + " - " + OneLine(alert.informativeText()));
        // Buttons without a title are not shown and can't be chosen.
        size_t titled = 0;
        for (size_t i = 0; i < alert.buttons().size(); ++i) {
            if (!alert.buttons()[i].empty()) {
                m_writer("alert button " + std::to_string(i + 1) + ": " + alert.buttons()[i]);
                ++titled;
            }
        }
        if (titled <= 1) {
            return NSAlertFirstButtonReturn;
        }
        for (;;) {
            const std::string answer = NextLine();
            if (answer.empty() && m_closed) {
                return NSAlertFirstButtonReturn;
            }
            for (size_t i = 0; i < alert.buttons().size(); ++i) {
                if (!alert.buttons()[i].empty() &&
                    (answer == std::to_string(i + 1) || Lower(answer) == Lower(alert.buttons()[i]))) {
                    m_writer("alert answered: " + alert.buttons()[i]);
                    return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
                }
            }
            m_writer("alert: answer with a button number");
        }
    });
    Refresh();
    std::weak_ptr<bool> alive = m_alive;
    NSTimer::scheduledTimerWithTimeInterval(intervalSeconds, true, [this, alive](NSTimer& timer) {
        if (alive.expired()) {
            timer.invalidate();
            return;
        }
        Refresh();
    });
}

void ConsoleFrontEnd::ReadCommandsFrom(int fd)
{
    m_inputFd = fd;
    std::weak_ptr<bool> alive = m_alive;
    m_reader = std::thread([this, fd, alive] {
        std::string pending;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<size_t>(n));
            VELMAR_COMMON::SystemUtils::SecureClearMemory(buffer, static_cast<int32_t>(sizeof buffer));
            for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                std::string line = pending.substr(0, nl);
                std::string rest = pending.substr(nl + 1);
                WipeLine(pending);
                pending.swap(rest);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (alive.expired()) {
                    WipeLine(line);
                    return;
                }
                Feed(line);
                WipeLine(line);
            }
        }
        if (!alive.expired()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_ready.notify_all();
        }
    });
}

void ConsoleFrontEnd::Feed(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    m_ready.notify_all();
    std::weak_ptr<bool> alive = m_alive;
    dispatch_async(dispatch_get_main_queue(), [this, alive] {
        if (alive.expired()) {
            return;
        }
        std::string next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_lines.empty()) {
                return; // an alert took it
            }
            next = m_lines.front();
            WipeLine(m_lines.front());
            m_lines.pop_front();
        }
        if (!m_form.empty()) {
            AnswerField(std::move(next));
        } else if (!next.empty() && !Command(next)) {
            // Not echoed: it may be a secret typed when no form was open.
            m_writer("unknown command (" + std::string(kCommands) + ")");
        }
        WipeLine(next);
        Refresh();
    });
}

std::string ConsoleFrontEnd::NextLine()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_lines.empty() || m_closed; });
    if (m_lines.empty()) {
        return std::string();
    }
    std::string line = m_lines.front();
    WipeLine(m_lines.front());
    m_lines.pop_front();
    return line;
}

std::vector<std::shared_ptr<NSWindow>> ConsoleFrontEnd::FrontWindows() const
{
    // A window with a sheet takes no input; the sheet does.
    std::vector<std::shared_ptr<NSWindow>> front;
    const auto main = m_delegate->window();
    auto all = NSApplication::sharedApplication().windows();
    for (auto w = all.rbegin(); w != all.rend(); ++w) {
        const auto sheet = (*w)->attachedSheet();
        if (*w != main && (*w)->isVisible() && !(sheet && sheet->isVisible())) {
            front.push_back(*w);
        }
    }
    if (main) {
        const auto sheet = main->attachedSheet();
        if (!(sheet && sheet->isVisible())) {
            front.push_back(main);
        }
    }
    return front;
}

bool ConsoleFrontEnd::Command(const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string word = Lower(line.substr(0, space));
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    const auto window = m_delegate->window();
    const auto content = window ? window->contentView() : nullptr;
    if (word == "quit" && argument.empty()) {
        m_delegate->performQuit();
        return true;
    }
    if ((word == "press" || word == "choose") && !argument.empty()) {
        for (const auto& w : FrontWindows()) {
            if (word == "press" ? PressIn(w, argument) : ChooseIn(w->contentView(), argument)) {
                return true;
            }
        }
        m_writer("not available now: " + word + " " + OneLine(argument));
        return true;
    }
    if (word == "form" && argument.empty()) {
        m_answered.reset();
        for (const auto& w : FrontWindows()) {
            if (w != window && StartForm(w)) {
                return true;
            }
        }
        m_writer("not available now: form");
        return true;
    }
    if (!argument.empty()) {
        return false;
    }
    std::shared_ptr<NSButton> button;
    if (word == "login" || word == "logout") {
        button = FindButton(content, KNLocalizedString("Login"));
        if (!button) {
            button = FindButton(content, KNLocalizedString("Logout"));
        }
    } else if (word == "retry") {
        button = FindButton(content, KNLocalizedString("Retry"));
    } else if (word == "diagnostics") {
        button = FindButton(content, KNLocalizedString("send_logs_button_title"));
    } else {
        return false;
    }
    if (!button || !button->performClick()) {
        m_writer("not available now: " + word);
    }
    return true;
}

void ConsoleFrontEnd::Refresh()
{
    m_tables.erase(std::remove_if(m_tables.begin(), m_tables.end(),
                                  [](const TableRows& rows) { return rows.table.expired(); }),
                   m_tables.end());
    std::map<std::string, std::string> now;
    if (const auto item = m_delegate->statusItem()) {
        now["status item"] =
            item->view() ? "spinner" : (item->image() ? FileName(item->image()->path()) : "none");
    }
    if (const auto window = m_delegate->window()) {
        Collect(window->contentView(), "window", &now, &m_tables);
    }
    int panel = 0;
    for (const auto& w : NSApplication::sharedApplication().windows()) {
        if (w == m_delegate->window() || !w->isVisible()) {
            continue;
        }
        std::map<std::string, std::string> inPanel;
        Collect(w->contentView(), "", &inPanel, &m_tables);
        std::string text;
        for (const auto& entry : inPanel) {
            if (!entry.second.empty()) {
                text += (text.empty() ? "" : " - ") + entry.second;
            }
        }
        now["panel " + std::to_string(panel++)] = text;
        if (!m_form.empty()) {
            continue;
        }
        // A window whose form was answered is asked again when it is shown
        // again, or on the form command.
        const auto sheet = w->attachedSheet();
        if (w != m_answered.lock() && !(sheet && sheet->isVisible())) {
            StartForm(w);
        }
    }
    if (const auto answered = m_answered.lock()) {
        if (!answered->isVisible()) {
            m_answered.reset();
        }
    }
    // The download window's alert, a sheet of its controller and no window.
    if (const auto downloads = DownloadWindowController::existingController()) {
        if (const auto& sheet = downloads->attachedSheet()) {
            const std::string& details = sheet->informativeText();
            now["download alert"] = sheet->messageText() + (details.empty() ? "" : " - " + details);
        }
    }
    for (const auto& entry : now) {
        const auto shown = m_shown.find(entry.first);
        if (shown == m_shown.end() || shown->second != entry.second) {
            m_writer(entry.first + ": " + entry.second);
        }
    }
    for (const auto& entry : m_shown) {
        if (now.find(entry.first) == now.end()) {
            m_writer(entry.first + ": (gone)");
        }
    }
    m_shown = std::move(now);
}

bool ConsoleFrontEnd::StartForm(const std::shared_ptr<NSWindow>& window)
{
    std::vector<std::pair<std::shared_ptr<NSTextField>, std::string>> fields;
    std::string label;
    CollectFields(window->contentView(), &label, &fields);
    if (fields.empty()) {
        return false;
    }
    m_formWindow = window;
    m_form.clear();
    for (const auto& entry : fields) {
        m_form.push_back({entry.first, entry.second.empty() ? "value" : entry.second,
                          std::dynamic_pointer_cast<NSSecureTextField>(entry.first) != nullptr});
    }
    m_formNext = 0;
    m_writer("form: " + OneLine(window->title()) + " (an empty first answer cancels)");
    AskNextField();
    return true;
}

void ConsoleFrontEnd::AskNextField()
{
    const FormField& next = m_form[m_formNext];
    SetEcho(!next.secret);
    m_writer(OneLine(next.label) + ":" + (next.secret ? " (not shown)" : ""));
}

void ConsoleFrontEnd::AnswerField(std::string line)
{
    const FormField current = m_form[m_formNext];
    if (current.secret) {
        SetEcho(true);
    }
    const auto window = m_formWindow.lock();
    if (!window || !window->isVisible()) {
        WipeLine(line);
        m_form.clear();
        return;
    }
    if (m_formNext == 0 && line.empty()) {
        WipeLine(line);
        EndForm(false);
        return;
    }
    if (const auto field = current.field.lock()) {
        field->setStringValue(line);
    }
    WipeLine(line);
    if (++m_formNext < m_form.size()) {
        AskNextField();
        return;
    }
    EndForm(true);
}

void ConsoleFrontEnd::EndForm(bool accept)
{
    const auto window = m_formWindow.lock();
    const auto last = m_form.empty() ? nullptr : m_form.back().field.lock();
    m_form.clear();
    m_formWindow.reset();
    m_answered = window;
    // The application's own button, else what the keyboard does: Return in
    // the last field, or the window's Cancel button.
    const std::string own = KNLocalizedString(accept ? "ok_button_title" : "cancel_button_title");
    bool done = PressIn(window, own);
    if (!done && accept && last) {
        done = last->doCommandBySelector("insertNewline:");
    } else if (!done && !accept) {
        done = PressIn(window, "Cancel");
    }
    if (!done) {
        m_writer("form: no " + own + " button");
    }
}

void ConsoleFrontEnd::SetEcho(bool on)
{
    if (m_inputFd < 0 || ::isatty(m_inputFd) != 1) {
        return;
    }
    termios mode{};
    if (::tcgetattr(m_inputFd, &mode) != 0) {
        return;
    }
    if (on) {
        mode.c_lflag |= ECHO;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    ::tcsetattr(m_inputFd, TCSANOW, &mode);
}
