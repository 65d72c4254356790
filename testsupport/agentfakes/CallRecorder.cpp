/*
 * Keeps calls in one vector guarded by one mutex, so a test thread can read what worker threads
 * did. Record appends and then wakes the waiters; the readers copy what they need under the lock,
 * so their results stay valid after a later Record or Clear. CountLocked expects the mutex to be
 * held already, and Count and WaitForCall take it before calling in. The Arg overloads turn values
 * into the strings that fakes pass to Record.
 */
#include "testsupport/agentfakes/CallRecorder.h"

#include "common/SystemUtils/StringUtils.h"

namespace qs_test {

// Before C++17 a static constexpr member bound to a reference, as wait_for does with its duration,
// needs this definition to link.
constexpr std::chrono::milliseconds CallRecorder::kSafetyTimeout;

void CallRecorder::Record(const std::string& name, std::vector<std::string> args)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(RecordedCall{name, std::move(args)});
    }
    // Waiters may be waiting for different names or counts, so waking just one could wake the
    // wrong one.
    m_cond.notify_all();
}

std::vector<RecordedCall> CallRecorder::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<RecordedCall> CallRecorder::CallsOf(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedCall> calls;
    for (const RecordedCall& call : m_calls) {
        if (call.name == name)
            calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> CallRecorder::Names() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const RecordedCall& call : m_calls)
        names.push_back(call.name);
    return names;
}

std::size_t CallRecorder::Count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(name);
}

std::vector<std::string> CallRecorder::LastArgs(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->name == name)
            return it->args;
    }
    return {};
}

bool CallRecorder::WaitForCall(const std::string& name, std::size_t count,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs with the mutex held, so it must use CountLocked; Count would lock the
    // same non-recursive mutex again. A count of 0 is met at once.
    return m_cond.wait_for(lock, timeout, [&] { return CountLocked(name) >= count; });
}

void CallRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

std::size_t CallRecorder::CountLocked(const std::string& name) const
{
    std::size_t count = 0;
    for (const RecordedCall& call : m_calls) {
        if (call.name == name)
            ++count;
    }
    return count;
}

std::string Arg(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text, false);
}

std::string Arg(const std::string& text)
{
    return text;
}

// Without this overload a string literal would pick Arg(bool), because pointer to bool is a
// standard conversion while std::string needs a user-defined one.
std::string Arg(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

std::string Arg(bool flag)
{
    return flag ? "1" : "0";
}

std::string Arg(long long number)
{
    return std::to_string(number);
}

std::string Arg(int number)
{
    return std::to_string(number);
}

std::string Arg(unsigned int number)
{
    return std::to_string(number);
}

std::string Arg(long number)
{
    return std::to_string(number);
}

std::string Arg(unsigned long number)
{
    return std::to_string(number);
}

} // namespace qs_test
