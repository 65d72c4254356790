// Text helpers shared by every deliverable. Narrow strings hold UTF-8, wide
// strings one code point per character. Nothing here throws for bad input.
#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

class StringUtils {
public:
    StringUtils() = delete;

    // Copy of s without leading and trailing characters found in chars; s as it
    // is when s or chars is empty.
    static std::string trim(const std::string& s, const std::string& chars);
    static std::wstring wtrim(const std::wstring& s, const std::wstring& chars);

    // Every non-overlapping occurrence of from, left to right; the replacement
    // is never rescanned. An empty from leaves s unchanged.
    static std::string replace_all(std::string s, const std::string& from, const std::string& to);
    static std::wstring replace_all(std::wstring s, const std::wstring& from, const std::wstring& to);

    // Clears *out and appends the pieces between separators (each trimmed of
    // " \t\r\n" when trim is set). Pieces before a separator are kept even when
    // empty; the last piece only when it is not empty.
    static void split(std::list<std::string>* out, const std::string& s, char sep, bool trim);
    static void split(std::vector<std::string>* out, const std::string& s, char sep, bool trim);
    static void wsplit(std::list<std::wstring>* out, const std::wstring& s, char sep, bool trim);
    static void wsplit(std::vector<std::wstring>* out, const std::wstring& s, char sep, bool trim);

    static bool beginsWith(const std::string& s, const std::string& prefix);
    static bool beginsWith(const std::wstring& s, const std::wstring& prefix);
    static bool endsWith(const std::string& s, const std::string& suffix);
    static bool endsWith(const std::wstring& s, const std::wstring& suffix);

    // Two lower-case hex digits per byte, "0x" in front when prefix is set.
    static std::string toHexString(const std::string& bytes, bool prefix = false);
    // A null data gives the empty text; len <= 0 gives only the prefix.
    static std::string toHexString(const char* data, int len, bool prefix);
    // count bytes as 2 * count lower-case hex digits and a zero into out;
    // false when outLen < 2 * count + 1.
    static bool toHexBuffer(const unsigned char* bytes, int count, char* out, int outLen);
    // The value of one hex digit of either case; -1 for any other character.
    static int hexDigitValue(char c);

    // Items joined by sep into *out; an empty list leaves *out untouched.
    static void join(std::string* out, const std::list<std::string>& items, char sep);
    static void join(std::wstring* out, const std::list<std::wstring>& items, char sep);

    // Copy of the UTF-8 text in without its invalid byte sequences; return 0.
    static int toUTF8(const std::string& in, std::string* out);
    static int fromUTF8(const std::string& in, std::string* out);

    // Items joined by ", " (spaced) or ",".
    static std::string convertListToString(const std::list<std::string>& items, bool spaced);
    static std::wstring convertListToString(const std::list<std::wstring>& items, bool spaced);
    static std::string convertSetToString(const std::set<std::string>& items, bool spaced);
    static std::wstring convertSetToString(const std::set<std::wstring>& items, bool spaced);

    static bool findValueInList(const std::list<std::string>& items, const std::string& value);

    // UTF-8 to code points and back; what cannot be converted is skipped. The
    // flag and the replacement character have no effect.
    static std::wstring convertStringToWideString(const std::string& utf8, bool strict = true);
    static std::string convertWideStringToString(const std::wstring& w, bool strict = true,
                                                 char replacement = '?');
    // The same into out, whose storage is reused: for long texts converted often.
    static void convertWideStringToString(const std::wstring& w, std::string& out);

    // Only A to Z change; bytes of 0x80 and above stay as they are.
    static std::string toLower(std::string s);
    // Lower-cases by the process's character-type locale (Unicode case mapping
    // under a UTF-8 locale, A to Z only under the default one).
    static std::wstring toLowerW(std::wstring s);

    // Equality after lower-casing both; no ordering.
    static bool caseIgnoreCmp(const std::string& a, const std::string& b);
    static bool caseIgnoreCmpW(const std::wstring& a, const std::wstring& b);

    // Whole-text decimal parse (leading white space and a sign accepted); *out
    // is set only on success. Instances: int, unsigned int, long, unsigned long.
    template <typename T> static bool toIntType(const std::string& text, T* out);
};
