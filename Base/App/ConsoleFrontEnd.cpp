#include "Base/App/ConsoleFrontEnd.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>

#include "Base/App/AppDelegate.h"
#include "Base/Commom/KNLocalizedString.h"
#include "Base/UI/DownloadWindowController.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSControls.h"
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

// What a view shows, by a key naming its place; depth-first.
void Collect(const std::shared_ptr<NSView>& view, const std::string& where,
             std::map<std::string, std::string>* out)
{
    if (!view || view->isHidden()) {
        return;
    }
    if (const auto secret = std::dynamic_pointer_cast<NSSecureTextField>(view)) {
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
            Collect(item->view(), where + "." + std::to_string(i) + " " + item->label(), out);
            ++i;
        }
    }
    int i = 0;
    for (const auto& sub : view->subviews()) {
        Collect(sub, where + "." + std::to_string(i++), out);
    }
}

std::shared_ptr<NSButton> FindButton(const std::shared_ptr<NSView>& view, const std::string& title)
{
    if (!view || view->isHidden()) {
        return nullptr;
    }
    if (const auto button = std::dynamic_pointer_cast<NSButton>(view)) {
        if (Lower(button->title()) == Lower(title)) {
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
            out->push_back({field, *lastLabel});
        } else {
            *lastLabel = field->stringValue();
        }
    }
    for (const auto& sub : view->subviews()) {
        CollectFields(sub, lastLabel, out);
    }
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
        for (size_t i = 0; i < alert.buttons().size(); ++i) {
            m_writer("alert button " + std::to_string(i + 1) + ": " + alert.buttons()[i]);
        }
        if (alert.buttons().size() <= 1) {
            return NSAlertFirstButtonReturn;
        }
        for (;;) {
            const std::string answer = NextLine();
            if (answer.empty() && m_closed) {
                return NSAlertFirstButtonReturn;
            }
            for (size_t i = 0; i < alert.buttons().size(); ++i) {
                if (answer == std::to_string(i + 1) || Lower(answer) == Lower(alert.buttons()[i])) {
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
            for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (alive.expired()) {
                    return;
                }
                Feed(line);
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
            m_lines.pop_front();
        }
        if (!m_form.empty()) {
            AnswerField(std::move(next));
        } else if (!next.empty() && !Command(next)) {
            m_writer("unknown command: " + next + " (login, logout, retry, diagnostics, quit)");
        }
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
    m_lines.pop_front();
    return line;
}

bool ConsoleFrontEnd::Command(const std::string& line)
{
    const std::string word = Lower(line);
    const auto window = m_delegate->window();
    const auto content = window ? window->contentView() : nullptr;
    if (word == "quit") {
        m_delegate->performQuit();
        return true;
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
    std::map<std::string, std::string> now;
    if (const auto item = m_delegate->statusItem()) {
        now["status item"] =
            item->view() ? "spinner" : (item->image() ? FileName(item->image()->path()) : "none");
    }
    if (const auto window = m_delegate->window()) {
        Collect(window->contentView(), "window", &now);
    }
    int panel = 0;
    for (const auto& w : NSApplication::sharedApplication().windows()) {
        if (w == m_delegate->window() || !w->isVisible()) {
            continue;
        }
        std::map<std::string, std::string> inPanel;
        Collect(w->contentView(), "", &inPanel);
        std::string text;
        for (const auto& entry : inPanel) {
            if (!entry.second.empty()) {
                text += (text.empty() ? "" : " - ") + entry.second;
            }
        }
        now["panel " + std::to_string(panel++)] = text;
        if (m_form.empty()) {
            StartForm(w);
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
        EndForm("cancel_button_title");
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
    EndForm("ok_button_title");
}

void ConsoleFrontEnd::EndForm(const std::string& buttonKey)
{
    const auto window = m_formWindow.lock();
    m_form.clear();
    m_formWindow.reset();
    const auto button = window ? FindButton(window->contentView(), KNLocalizedString(buttonKey)) : nullptr;
    if (!button || !button->performClick()) {
        m_writer("form: no " + KNLocalizedString(buttonKey) + " button");
    }
    if (window && window->isVisible()) {
        m_writer("form: not accepted");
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
