// The text front end of the menu-bar application (--console): one line for
// every visible change (status-item picture, the component's fields and text
// views, buttons, notification panels, alerts) and commands read from
// standard input: login, logout, retry, diagnostics (the diagnostics view's
// send-logs button), quit, and the answer to an alert
// (its button number or title). A window with fields to fill in (the
// credential box) is asked for field by field, secrets without echo; an
// empty first answer cancels it. Main thread only, except the reader.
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
    void EndForm(const std::string& buttonKey);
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
};
