// Regular-expression matching of configured values and pattern checks.
#pragma once

#include <string>

namespace VELMAR_COMMON {

class ConfigUtils {
public:
    ConfigUtils() = delete;

    // The characters that make a text a pattern: "[]^-?+*(){}$|!" and the
    // backslash (not the full stop).
    static const std::wstring REGEX_PATTERNS;

    // Texts of the pattern error codes 0 to 10 and of any other code.
    static const std::wstring ERR_REPARSE_OK;
    static const std::wstring ERR_REPARSE_OUTOFMEMORY;
    static const std::wstring ERR_REPARSE_BRACE_EXPECTED;
    static const std::wstring ERR_REPARSE_PAREN_EXPECTED;
    static const std::wstring ERR_REPARSE_BRACKET_EXPECTED;
    static const std::wstring ERR_REPARSE_UNEXPECTED;
    static const std::wstring ERR_REPARSE_EMPTY_RANGE;
    static const std::wstring ERR_REPARSE_INVALID_GROUP;
    static const std::wstring ERR_REPARSE_INVALID_RANGE;
    static const std::wstring ERR_REPARSE_EMPTY_REPEATOP;
    static const std::wstring ERR_REPARSE_INVALID_INPUT;
    static const std::wstring ERR_UNKNOWN;

    // Whether the whole value matches pattern (Perl syntax; syntaxFlags are
    // passed to the regex engine, 0 for the default). An empty value matches
    // without compiling when emptyValueMatches is set. Any regex error gives
    // false; the wide form logs it.
    static bool MatchExpression(const std::wstring& value, const std::wstring& pattern,
                                bool emptyValueMatches, bool ignoreCase, int syntaxFlags);
    static bool MatchExpression(const std::string& value, const std::string& pattern, bool emptyValueMatches,
                                bool ignoreCase, int syntaxFlags);

    // 0 when the pattern compiles (or is empty and emptyIsValid), else 5.
    static int ParsePattern(const std::wstring& pattern, bool emptyIsValid);

    static std::wstring GetRegexErrText(int code);

    static bool IsRegexPattern(const std::wstring& text);
};

} // namespace VELMAR_COMMON
