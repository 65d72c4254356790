#include "common/SystemUtils/StringUtils.h"

#include <charconv>
#include <climits>

#include <cctype>
#include <cstdint>
#include <cwctype>
#include <sstream>
#include <type_traits>

namespace {

const char* const kSplitTrimSet = " \t\r\n";
const wchar_t* const kSplitTrimSetW = L" \t\r\n";

template <typename S> S TrimImpl(const S& s, const S& chars)
{
    if (s.empty() || chars.empty())
        return s;
    const auto first = s.find_first_not_of(chars);
    if (first == S::npos)
        return S();
    const auto last = s.find_last_not_of(chars);
    return s.substr(first, last - first + 1);
}

template <typename S> S ReplaceAllImpl(S s, const S& from, const S& to)
{
    if (from.empty())
        return s;
    typename S::size_type pos = 0;
    while ((pos = s.find(from, pos)) != S::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

template <typename Container, typename S>
void SplitImpl(Container* out, const S& s, typename S::value_type sep, bool trim, const S& trimSet)
{
    out->clear();
    typename S::size_type start = 0;
    typename S::size_type pos;
    while ((pos = s.find(sep, start)) != S::npos) {
        S piece = s.substr(start, pos - start);
        out->push_back(trim ? TrimImpl(piece, trimSet) : piece);
        start = pos + 1;
    }
    S rest = s.substr(start);
    if (trim)
        rest = TrimImpl(rest, trimSet);
    if (!rest.empty())
        out->push_back(rest);
}

template <typename S, typename Items> S JoinImpl(const Items& items, const S& sep)
{
    S result;
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            result += sep;
        result += item;
        first = false;
    }
    return result;
}

// Decodes one UTF-8 sequence at s[i]. On success stores the code point and the
// sequence length; overlong forms, surrogates and values above U+10FFFF fail.
bool DecodeUtf8(const std::string& s, size_t i, uint32_t* cp, size_t* len)
{
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t value;
    uint32_t min;
    if (lead < 0x80) {
        *cp = lead;
        *len = 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2;
        value = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        value = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        value = lead & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < n)
        return false;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (c & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    *cp = value;
    *len = n;
    return true;
}

void EncodeUtf8(uint32_t cp, std::string* out)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsEncodable(uint32_t cp)
{
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// UTF-8 copy of in without its invalid sequences. A bad sequence costs only
// its first byte, so a valid character right after it survives.
std::string CleanUtf8(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        uint32_t cp;
        size_t len;
        if (DecodeUtf8(in, i, &cp, &len)) {
            out.append(in, i, len);
            i += len;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

std::string StringUtils::trim(const std::string& s, const std::string& chars)
{
    return TrimImpl(s, chars);
}

std::wstring StringUtils::wtrim(const std::wstring& s, const std::wstring& chars)
{
    return TrimImpl(s, chars);
}

std::string StringUtils::replace_all(std::string s, const std::string& from, const std::string& to)
{
    return ReplaceAllImpl(std::move(s), from, to);
}

std::wstring StringUtils::replace_all(std::wstring s, const std::wstring& from, const std::wstring& to)
{
    return ReplaceAllImpl(std::move(s), from, to);
}

void StringUtils::split(std::list<std::string>* out, const std::string& s, char sep, bool trim)
{
    SplitImpl(out, s, sep, trim, std::string(kSplitTrimSet));
}

void StringUtils::split(std::vector<std::string>* out, const std::string& s, char sep, bool trim)
{
    SplitImpl(out, s, sep, trim, std::string(kSplitTrimSet));
}

void StringUtils::wsplit(std::list<std::wstring>* out, const std::wstring& s, char sep, bool trim)
{
    SplitImpl(out, s, static_cast<wchar_t>(static_cast<unsigned char>(sep)), trim,
              std::wstring(kSplitTrimSetW));
}

void StringUtils::wsplit(std::vector<std::wstring>* out, const std::wstring& s, char sep, bool trim)
{
    SplitImpl(out, s, static_cast<wchar_t>(static_cast<unsigned char>(sep)), trim,
              std::wstring(kSplitTrimSetW));
}

bool StringUtils::beginsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0 && s.size() >= prefix.size();
}

bool StringUtils::beginsWith(const std::wstring& s, const std::wstring& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0 && s.size() >= prefix.size();
}

bool StringUtils::endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StringUtils::endsWith(const std::wstring& s, const std::wstring& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string StringUtils::toHexString(const std::string& bytes, bool prefix)
{
    return toHexString(bytes.data(), static_cast<int>(bytes.size()), prefix);
}

bool StringUtils::toHexBuffer(const unsigned char* bytes, int count, char* out, int outLen)
{
    static const char kDigits[] = "0123456789abcdef";
    if (bytes == nullptr || out == nullptr || count < 0 || count > (INT_MAX - 1) / 2 ||
        outLen < 2 * count + 1)
        return false;
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    out[2 * count] = '\0';
    return true;
}

int StringUtils::hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string StringUtils::toHexString(const char* data, int len, bool prefix)
{
    static const char kDigits[] = "0123456789abcdef";
    if (data == nullptr)
        return std::string();
    std::string out = prefix ? "0x" : "";
    if (len <= 0)
        return out;
    out.reserve(out.size() + 2 * static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

void StringUtils::join(std::string* out, const std::list<std::string>& items, char sep)
{
    if (items.empty())
        return;
    *out = JoinImpl(items, std::string(1, sep));
}

void StringUtils::join(std::wstring* out, const std::list<std::wstring>& items, char sep)
{
    if (items.empty())
        return;
    *out = JoinImpl(items, std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(sep))));
}

int StringUtils::toUTF8(const std::string& in, std::string* out)
{
    *out = CleanUtf8(in);
    return 0;
}

int StringUtils::fromUTF8(const std::string& in, std::string* out)
{
    *out = CleanUtf8(in);
    return 0;
}

std::string StringUtils::convertListToString(const std::list<std::string>& items, bool spaced)
{
    return JoinImpl(items, std::string(spaced ? ", " : ","));
}

std::wstring StringUtils::convertListToString(const std::list<std::wstring>& items, bool spaced)
{
    return JoinImpl(items, std::wstring(spaced ? L", " : L","));
}

std::string StringUtils::convertSetToString(const std::set<std::string>& items, bool spaced)
{
    return JoinImpl(items, std::string(spaced ? ", " : ","));
}

std::wstring StringUtils::convertSetToString(const std::set<std::wstring>& items, bool spaced)
{
    return JoinImpl(items, std::wstring(spaced ? L", " : L","));
}

bool StringUtils::findValueInList(const std::list<std::string>& items, const std::string& value)
{
    for (const auto& item : items) {
        if (item == value)
            return true;
    }
    return false;
}

std::wstring StringUtils::convertStringToWideString(const std::string& utf8, bool)
{
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t cp;
        size_t len;
        if (DecodeUtf8(utf8, i, &cp, &len)) {
            out.push_back(static_cast<wchar_t>(cp));
            i += len;
        } else {
            ++i;
        }
    }
    return out;
}

std::string StringUtils::convertWideStringToString(const std::wstring& w, bool, char)
{
    std::string out;
    convertWideStringToString(w, out);
    return out;
}

void StringUtils::convertWideStringToString(const std::wstring& w, std::string& out)
{
    // ASCII straight into place, then character by character from the first
    // other one.
    out.resize(w.size());
    size_t i = 0;
    for (; i < w.size() && static_cast<uint32_t>(w[i]) < 0x80; ++i)
        out[i] = static_cast<char>(w[i]);
    out.resize(i);
    for (; i < w.size(); ++i) {
        const uint32_t cp = static_cast<uint32_t>(w[i]);
        if (IsEncodable(cp))
            EncodeUtf8(cp, &out);
    }
}

std::string StringUtils::toLower(std::string s)
{
    for (auto& c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80)
            c = static_cast<char>(std::tolower(b));
    }
    return s;
}

std::wstring StringUtils::toLowerW(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

bool StringUtils::caseIgnoreCmp(const std::string& a, const std::string& b)
{
    return toLower(a) == toLower(b);
}

bool StringUtils::caseIgnoreCmpW(const std::wstring& a, const std::wstring& b)
{
    return toLowerW(a) == toLowerW(b);
}

template <typename T> bool StringUtils::toIntType(const std::string& text, T* out)
{
    // As stream extraction reads it: white space, one optional sign, decimal
    // digits to the end; out of range fails. A negative text is no unsigned
    // number (stream extraction would turn "-1" into the type's maximum).
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-')
            return false;
    } else if (std::is_unsigned<T>::value && p != end && *p == '-') {
        return false;
    }
    T value{};
    const auto result = std::from_chars(p, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    *out = value;
    return true;
}

template bool StringUtils::toIntType<int>(const std::string&, int*);
template bool StringUtils::toIntType<unsigned int>(const std::string&, unsigned int*);
template bool StringUtils::toIntType<long>(const std::string&, long*);
template bool StringUtils::toIntType<unsigned long>(const std::string&, unsigned long*);
