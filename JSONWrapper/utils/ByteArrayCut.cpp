#include "JSONWrapper/utils/ByteArrayCut.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace JSON_WRAPPER {

namespace {

struct Cut {
    std::size_t begin;
    std::size_t end;
    std::string name;
    std::string bytes;
};

class Scanner {
public:
    explicit Scanner(const std::string& text) : m_text(text), m_pos(0) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    std::size_t Pos() const { return m_pos; }

    void SkipSpace()
    {
        while (!AtEnd() && IsSpace(m_text[m_pos]))
            ++m_pos;
    }

    bool Take(char c)
    {
        if (AtEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // A member name without escapes or control bytes.
    bool Name(std::string* name)
    {
        if (!Take('"'))
            return false;
        const std::size_t start = m_pos;
        while (!AtEnd() && m_text[m_pos] != '"') {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '\\' || c < 0x20)
                return false;
            ++m_pos;
        }
        if (AtEnd())
            return false;
        name->assign(m_text, start, m_pos - start);
        ++m_pos;
        return true;
    }

    // Any value, nested ones included, by its brackets and strings; the
    // general reader checks it later.
    bool SkipValue()
    {
        if (AtEnd())
            return false;
        if (Peek() == '"')
            return SkipString();
        if (Peek() == '{' || Peek() == '[') {
            std::string closers; // of the brackets open, innermost last
            while (!AtEnd()) {
                const char c = m_text[m_pos];
                if (c == '"') {
                    if (!SkipString())
                        return false;
                    continue;
                }
                ++m_pos;
                if (c == '{' || c == '[') {
                    closers.push_back(c == '{' ? '}' : ']');
                } else if (c == '}' || c == ']') {
                    if (closers.back() != c)
                        return false;
                    closers.pop_back();
                    if (closers.empty())
                        return true;
                }
            }
            return false;
        }
        // A scalar: up to the next separator.
        const std::size_t start = m_pos;
        while (!AtEnd() && m_text[m_pos] != ',' && m_text[m_pos] != '}' && m_text[m_pos] != ']' &&
               !IsSpace(m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    // [int, int, ...] into *bytes; false for any other element.
    bool ByteArray(std::string* bytes)
    {
        if (!Take('['))
            return false;
        SkipSpace();
        if (Take(']'))
            return true;
        for (;;) {
            std::int32_t value = 0;
            if (!Integer(&value))
                return false;
            bytes->push_back(static_cast<char>(value & 0xFF));
            SkipSpace();
            if (Take(']'))
                return true;
            if (!Take(','))
                return false;
            SkipSpace();
        }
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool SkipString()
    {
        ++m_pos; // the opening quote
        while (!AtEnd()) {
            const char c = m_text[m_pos++];
            if (c == '\\') {
                if (AtEnd())
                    return false;
                ++m_pos;
            } else if (c == '"') {
                return true;
            }
        }
        return false;
    }

    // -?(0|[1-9][0-9]*) within the signed 32-bit range, not followed by a
    // fraction or an exponent.
    bool Integer(std::int32_t* out)
    {
        const bool negative = Take('-');
        if (!IsDigit(Peek()))
            return false;
        std::int64_t value = 0;
        if (Peek() == '0') {
            ++m_pos;
            if (negative || IsDigit(Peek()))
                return false;
        } else {
            unsigned digits = 0;
            while (IsDigit(Peek())) {
                if (++digits > 10)
                    return false;
                value = value * 10 + (m_text[m_pos++] - '0');
            }
        }
        const char next = Peek();
        if (next == '.' || next == 'e' || next == 'E')
            return false;
        if (negative)
            value = -value;
        if (value < INT32_MIN || value > INT32_MAX)
            return false;
        *out = static_cast<std::int32_t>(value);
        return true;
    }

    const std::string& m_text;
    std::size_t m_pos;
};

} // namespace

bool CutByteArrays(const std::string& text, const std::vector<std::string>& keys, std::string* rest,
                   std::map<std::string, std::string>* bytes)
{
    if (keys.empty() || rest == nullptr || bytes == nullptr)
        return false;
    Scanner scan(text);
    scan.SkipSpace();
    if (!scan.Take('{'))
        return false;
    scan.SkipSpace();
    if (scan.Take('}'))
        return false;
    std::vector<Cut> cuts;
    std::vector<std::string> seen;
    for (;;) {
        std::string name;
        if (!scan.Name(&name))
            return false;
        scan.SkipSpace();
        if (!scan.Take(':'))
            return false;
        scan.SkipSpace();
        const bool named = std::find(keys.begin(), keys.end(), name) != keys.end();
        if (named) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                return false;
            seen.push_back(name);
        }
        if (named && scan.Peek() == '[') {
            Cut cut{scan.Pos(), 0, name, std::string()};
            if (!scan.ByteArray(&cut.bytes))
                return false;
            cut.end = scan.Pos();
            cuts.push_back(std::move(cut));
        } else if (!scan.SkipValue()) {
            return false;
        }
        scan.SkipSpace();
        if (scan.Take('}'))
            break;
        if (!scan.Take(','))
            return false;
        scan.SkipSpace();
    }
    if (cuts.empty())
        return false;

    std::string kept;
    std::size_t from = 0;
    for (const Cut& cut : cuts) {
        kept.append(text, from, cut.begin - from);
        kept += "null";
        from = cut.end;
    }
    kept.append(text, from, std::string::npos);
    rest->swap(kept);
    for (Cut& cut : cuts)
        (*bytes)[cut.name] = std::move(cut.bytes);
    return true;
}

} // namespace JSON_WRAPPER
