// The record of a fake: every call with its arguments as text, in call order,
// from any thread. WaitForCall blocks until a call arrives, bounded by a
// safety time-out so that a missing call fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qs_test {

struct RecordedCall {
    std::string name;
    std::vector<std::string> args;
};

class CallRecorder {
public:
    static constexpr std::chrono::milliseconds kSafetyTimeout{10000};

    void Record(const std::string& name, std::vector<std::string> args = {});

    std::vector<RecordedCall> Calls() const;
    // The calls of one operation, in order.
    std::vector<RecordedCall> CallsOf(const std::string& name) const;
    std::vector<std::string> Names() const;
    std::size_t Count(const std::string& name) const;
    // The arguments of the last call of name; empty when there is none.
    std::vector<std::string> LastArgs(const std::string& name) const;
    // True once name has been called count times in all; false after timeout.
    bool WaitForCall(const std::string& name, std::size_t count = 1,
                     std::chrono::milliseconds timeout = kSafetyTimeout) const;
    void Clear();

private:
    std::size_t CountLocked(const std::string& name) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<RecordedCall> m_calls;
};

// A scripted answer of a fake, read and set from any thread.
template <typename T> class Scripted {
public:
    Scripted() : m_value() {}
    explicit Scripted(T value) : m_value(std::move(value)) {}
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }
    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

// Argument texts: UTF-8 for wide strings, "1"/"0" for flags, decimal numbers.
std::string Arg(const std::wstring& text);
std::string Arg(const std::string& text);
std::string Arg(const char* text);
std::string Arg(bool flag);
std::string Arg(long long number);
std::string Arg(int number);
std::string Arg(unsigned int number);
std::string Arg(long number);
std::string Arg(unsigned long number);

} // namespace qs_test
