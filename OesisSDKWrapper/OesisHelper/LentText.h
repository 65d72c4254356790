// A thread's scratch text, lent to one use at a time, so that a long reply's
// storage is not made afresh for every call. A nested use gets a new one;
// storage beyond kKeep elements goes back to the system.
#pragma once

#include <cstddef>
#include <utility>

template <typename Text, typename Use> class LentText {
public:
    static constexpr size_t kKeep = size_t(1) << 20;

    LentText()
    {
        m_text.swap(Spare());
        m_text.clear();
    }
    ~LentText()
    {
        if (m_text.capacity() <= kKeep) {
            m_text.clear();
            Spare().swap(m_text);
        }
    }
    LentText(const LentText&) = delete;
    LentText& operator=(const LentText&) = delete;

    Text& operator*() { return m_text; }

private:
    static Text& Spare()
    {
        thread_local Text spare;
        return spare;
    }
    Text m_text;
};
