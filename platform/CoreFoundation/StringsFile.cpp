#include "platform/CoreFoundation/StringsFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/CoreFoundation/Unicode.h"

namespace qs_platform {
namespace cf {

namespace {

bool Decode(const std::string& bytes, std::u32string* text, StringsFileError* error)
{
    auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    size_t bad = 0;
    bool ok;
    const char* coding;
    size_t skip = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        skip = 2;
        coding = "UTF-16";
        ok = DecodeUtf16(p + 2, n - 2, false, text, &bad);
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        skip = 2;
        coding = "UTF-16";
        ok = DecodeUtf16(p + 2, n - 2, true, text, &bad);
    } else {
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            skip = 3;
        }
        coding = "UTF-8";
        ok = DecodeUtf8(p + skip, n - skip, text, &bad);
    }
    if (!ok) {
        error->line = 0;
        error->column = skip + bad;
        error->what = std::string("not valid ") + coding + " at byte " + std::to_string(skip + bad);
    }
    return ok;
}

bool IsSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0x0B || c == 0x0C || c == 0x2028 ||
           c == 0x2029;
}

bool IsWordChar(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
           c == U'$' || c == U'+' || c == U'/' || c == U':' || c == U'.' || c == U'-';
}

int HexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return int(c - U'A' + 10);
    return -1;
}

class Parser {
public:
    Parser(const std::u32string& text, StringsFileError* error) : m_text(text), m_error(error) {}

    bool Run(StringsTable* table)
    {
        if (!SkipSpace())
            return false;
        while (m_pos < m_text.size()) {
            std::u32string key;
            std::u32string value;
            if (!ReadText(&key, "a key"))
                return false;
            if (!SkipSpace())
                return false;
            if (Peek() == U'=') {
                ++m_pos;
                if (!SkipSpace())
                    return false;
                if (!ReadText(&value, "a value after '='"))
                    return false;
                if (!SkipSpace())
                    return false;
            } else {
                value = key;
            }
            if (Peek() != U';')
                return Fail(m_pos, "expected ';'");
            ++m_pos;
            (*table)[std::move(key)] = std::move(value);
            if (!SkipSpace())
                return false;
        }
        return true;
    }

private:
    char32_t Peek(size_t ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : char32_t(0xFFFFFFFF);
    }

    bool Fail(size_t at, const std::string& what)
    {
        size_t line = 1;
        size_t column = 1;
        for (size_t i = 0; i < at && i < m_text.size(); ++i) {
            if (m_text[i] == U'\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        m_error->line = line;
        m_error->column = column;
        m_error->what = what;
        return false;
    }

    bool SkipSpace()
    {
        while (m_pos < m_text.size()) {
            const char32_t c = m_text[m_pos];
            if (IsSpace(c)) {
                ++m_pos;
            } else if (c == U'/' && Peek(1) == U'*') {
                const size_t start = m_pos;
                const size_t end = m_text.find(U"*/", m_pos + 2);
                if (end == std::u32string::npos)
                    return Fail(start, "comment not closed");
                m_pos = end + 2;
            } else if (c == U'/' && Peek(1) == U'/') {
                const size_t end = m_text.find(U'\n', m_pos);
                m_pos = end == std::u32string::npos ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    bool ReadText(std::u32string* out, const char* what)
    {
        if (Peek() == U'"')
            return ReadQuoted(out);
        const size_t start = m_pos;
        while (m_pos < m_text.size() && IsWordChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return Fail(start, std::string("expected ") + what);
        out->assign(m_text, start, m_pos - start);
        return true;
    }

    // Four hex digits after \U at m_pos.
    bool ReadHex4(size_t escapeAt, char32_t* unit)
    {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = HexValue(Peek());
            if (h < 0)
                return Fail(escapeAt, "\\U needs four hexadecimal digits");
            v = (v << 4) | char32_t(h);
            ++m_pos;
        }
        *unit = v;
        return true;
    }

    bool ReadQuoted(std::u32string* out)
    {
        const size_t open = m_pos++;
        out->clear();
        while (true) {
            if (m_pos >= m_text.size())
                return Fail(open, "quoted text not closed");
            const char32_t c = m_text[m_pos];
            if (c == U'"') {
                ++m_pos;
                return true;
            }
            if (c != U'\\') {
                out->push_back(c);
                ++m_pos;
                continue;
            }
            const size_t escapeAt = m_pos;
            ++m_pos;
            const char32_t e = Peek();
            ++m_pos;
            switch (e) {
            case U'"':
                out->push_back(U'"');
                break;
            case U'\\':
                out->push_back(U'\\');
                break;
            case U'\'':
                out->push_back(U'\'');
                break;
            case U'n':
                out->push_back(U'\n');
                break;
            case U't':
                out->push_back(U'\t');
                break;
            case U'r':
                out->push_back(U'\r');
                break;
            case U'U':
            case U'u': {
                char32_t unit = 0;
                if (!ReadHex4(escapeAt, &unit))
                    return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return Fail(escapeAt, "low surrogate without a high one");
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (Peek() != U'\\' || (Peek(1) != U'U' && Peek(1) != U'u')) {
                        return Fail(escapeAt, "high surrogate without a low one");
                    }
                    m_pos += 2;
                    char32_t low = 0;
                    if (!ReadHex4(escapeAt, &low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return Fail(escapeAt, "high surrogate without a low one");
                    }
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                out->push_back(unit);
                break;
            }
            default:
                return Fail(escapeAt, "unknown escape");
            }
        }
    }

    const std::u32string& m_text;
    StringsFileError* m_error;
    size_t m_pos = 0;
};

} // namespace

bool ParseStringsFile(const std::string& bytes, StringsTable* table, StringsFileError* error)
{
    table->clear();
    if (bytes.size() > kMaxStringsFileBytes) {
        error->line = 0;
        error->column = 0;
        error->what = "file larger than " + std::to_string(kMaxStringsFileBytes) + " bytes";
        return false;
    }
    std::u32string text;
    if (!Decode(bytes, &text, error)) {
        return false;
    }
    StringsTable parsed;
    if (!Parser(text, error).Run(&parsed)) {
        return false;
    }
    table->swap(parsed);
    return true;
}

bool ReadStringsFile(const std::string& path, StringsTable* table, StringsFileError* error)
{
    table->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error->line = 0;
        error->column = 0;
        error->what = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, size_t(in.gcount()));
        if (bytes.size() > kMaxStringsFileBytes) {
            break; // refused below without reading the rest
        }
    }
    if (in.bad()) {
        error->line = 0;
        error->column = 0;
        error->what = "read error";
        return false;
    }
    return ParseStringsFile(bytes, table, error);
}

} // namespace cf
} // namespace qs_platform
