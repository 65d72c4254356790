#include "JSONWrapper/utils/FlatJSON.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace JSON_WRAPPER {

namespace {

class FlatReader {
public:
    FlatReader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    bool Object(Json::Value* out)
    {
        Blanks();
        if (!Take('{'))
            return false;
        Json::Value object(Json::objectValue);
        do {
            Blanks();
            const char* nameBegin = nullptr;
            const char* nameEnd = nullptr;
            if (!Text(nameBegin, nameEnd))
                return false;
            Blanks();
            if (!Take(':'))
                return false;
            Blanks();
            // Every value read here is non-null: a non-null slot is a repeated name.
            Json::Value* slot = object.demand(nameBegin, nameEnd);
            if (!slot->isNull() || !Value(slot))
                return false;
            Blanks();
        } while (Take(','));
        if (!Take('}'))
            return false;
        *out = std::move(object);
        return true;
    }

private:
    bool Take(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // The general reader's white space.
    void Blanks()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // A string of printable ASCII without escapes.
    bool Text(const char*& begin, const char*& end)
    {
        if (!Take('"'))
            return false;
        begin = m_p;
        for (; m_p != m_end && *m_p != '"'; ++m_p) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c < 0x20 || c > 0x7E || c == '\\')
                return false;
        }
        end = m_p;
        return Take('"');
    }

    // A string, or an integer of at most 18 digits without leading zeros
    // (always a signed 64-bit value, as the general reader makes it).
    bool Value(Json::Value* out)
    {
        if (m_p != m_end && *m_p == '"') {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (!Text(begin, end))
                return false;
            *out = Json::Value(begin, end);
            return true;
        }
        const char* start = m_p;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        const char* digits = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        const auto count = m_p - digits;
        if (count == 0 || count > 18 || (*digits == '0' && count > 1))
            return false;
        // A fraction or an exponent goes to the general reader.
        if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        int64_t number = 0;
        if (std::from_chars(start, m_p, number).ptr != m_p)
            return false;
        *out = Json::Value(static_cast<Json::Int64>(number));
        return true;
    }

    const char* m_p;
    const char* m_end;
};

} // namespace

bool ParseFlatObject(const char* begin, const char* end, Json::Value* out)
{
    return FlatReader(begin, end).Object(out);
}

} // namespace JSON_WRAPPER
