// A program run as a child process for tests: its standard output and
// standard error read as lines from one pipe, its standard input a pipe the
// test closes, its end waited for. Also the loopback helpers such tests need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qs_test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // args[0] is the program; extraEnv comes before the test's own environment.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);
    pid_t Pid() const { return m_pid; }

    // The next line of output ("" when none came within the time or the
    // output ended).
    std::string ReadLine(int timeoutMs = 20000);
    // Lines until one contains text (that one included); false when the
    // output ended or the time ran out first.
    bool ReadUntil(const std::string& text, std::vector<std::string>* lines = nullptr, int timeoutMs = 20000);
    // Writes bytes to its standard input; false once that is closed.
    bool Write(const std::string& bytes);

    // Sends signal, then waits as Wait does.
    int Signal(int signal);
    // The same, but -2 when it has not ended within timeoutMs (it is killed
    // when the object goes).
    int Signal(int signal, int timeoutMs);
    // Closes its standard input and waits. The exit status, or 128 plus the
    // signal that ended it.
    int Wait();

private:
    bool Next(std::string& line, std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// How many of the lines contain text.
size_t LinesWith(const std::vector<std::string>& lines, const std::string& text);

// A loopback TCP port that was free a moment ago.
unsigned short FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port.
bool CanConnectLoopback(unsigned short port);
// Waits (up to timeoutMs) until 127.0.0.1:port accepts connections.
bool WaitForLoopbackListener(unsigned short port, int timeoutMs = 20000);

} // namespace qs_test
