// The text front end of the menu-bar application and the component host
// (--console): one line for every visible change (status-item picture, the
// components' fields, text views, buttons, pop-ups with their items, tables
// with their rows, notification panels, sheets, alerts) and commands read
// from standard input: login, logout, retry, diagnostics (the diagnostics
// view's send-logs button), press <title> (a visible button), choose <number
// or text> (an item of a visible pop-up or a row of a visible table), form
// (asks again for the fields of the front window), quit, and the answer to
// an alert (its button number or title). Windows with a sheet take no
// commands; the sheet does. A window with fields to fill in (the credential
// box, the VPN login view) is asked for field by field when it appears,
// secrets without echo and never printed; an empty first answer cancels it.
// Main thread only, except the reader.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AppDelegate;

class ConsoleFrontEnd {
public:
    using Writer = std::function<void(const std::string& line)>;

    // writer: where the lines go.
    ConsoleFrontEnd(std::shared_ptr<AppDelegate> delegate, Writer writer);
    ~ConsoleFrontEnd();

    // Answers alerts from the commands and starts looking for changes on
    // the main loop every interval.
    void Start(double intervalSeconds = 0.2);
    // Starts reading commands from the descriptor (standard input).
    void ReadCommandsFrom(int fd);

    // Writes a line for every visible thing that changed since the last call.
    void Refresh();
    // Runs one command; false for an unknown one.
    bool Command(const std::string& line);
    // Queues a line as if it had been read (answers and commands).
    void Feed(const std::string& line);

    struct TableRows;

private:
    struct FormField {
        std::weak_ptr<class NSTextField> field;
        std::string label;
        bool secret = false;
    };

    std::string NextLine();
    // Starts asking for the fields of a window that has some; false when it
    // has none.
    bool StartForm(const std::shared_ptr<class NSWindow>& window);
    void AskNextField();
    void AnswerField(std::string line);
    // Presses the window's OK (accept) or Cancel button.
    void EndForm(bool accept);
    // The windows that take input, front first: the visible windows without
    // a sheet of their own (sheets included), then the delegate's.
    std::vector<std::shared_ptr<class NSWindow>> FrontWindows() const;
    void SetEcho(bool on);

    std::shared_ptr<AppDelegate> m_delegate;
    Writer m_writer;
    std::map<std::string, std::string> m_shown;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::string> m_lines;
    bool m_closed = false;
    std::thread m_reader;
    std::shared_ptr<bool> m_alive;
    int m_inputFd = -1;
    std::weak_ptr<class NSWindow> m_formWindow;
    std::vector<FormField> m_form;
    size_t m_formNext = 0;
    // The window whose form was answered last, while it keeps its fields.
    std::weak_ptr<class NSWindow> m_answered;
    std::vector<TableRows> m_tables;
};
