#include "common/SystemUtils/ConfigUtils.h"

#include <boost/regex.hpp>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

namespace {

Logger& Log()
{
    static Logger s_log("Common.ConfigUtils");
    return s_log;
}

template <typename Char>
bool MatchImpl(const std::basic_string<Char>& value, const std::basic_string<Char>& pattern, bool ignoreCase,
               int syntaxFlags)
{
    auto flags = static_cast<boost::regex_constants::syntax_option_type>(syntaxFlags);
    if (ignoreCase)
        flags |= boost::regex_constants::icase;
    const boost::basic_regex<Char> expression(pattern, flags);
    return boost::regex_match(value, expression);
}

} // namespace

const std::wstring ConfigUtils::REGEX_PATTERNS = L"[]^-?+*(){}$|!\\";

const std::wstring ConfigUtils::ERR_REPARSE_OK = L"Parsing success";
const std::wstring ConfigUtils::ERR_REPARSE_OUTOFMEMORY = L"Out of memory";
const std::wstring ConfigUtils::ERR_REPARSE_BRACE_EXPECTED = L"A closing brace was expected";
const std::wstring ConfigUtils::ERR_REPARSE_PAREN_EXPECTED = L"A closing parenthesis was expected";
const std::wstring ConfigUtils::ERR_REPARSE_BRACKET_EXPECTED = L"A closing bracket was expected";
const std::wstring ConfigUtils::ERR_REPARSE_UNEXPECTED = L"An unspecified fatal error occurred";
const std::wstring ConfigUtils::ERR_REPARSE_EMPTY_RANGE = L"A range expression was empty";
const std::wstring ConfigUtils::ERR_REPARSE_INVALID_GROUP =
    L"A backreference was made to a group that did not exist";
const std::wstring ConfigUtils::ERR_REPARSE_INVALID_RANGE = L"An invalid range was specified";
const std::wstring ConfigUtils::ERR_REPARSE_EMPTY_REPEATOP = L"A possibly empty * or + was detected";
const std::wstring ConfigUtils::ERR_REPARSE_INVALID_INPUT = L"The input string was invalid";
const std::wstring ConfigUtils::ERR_UNKNOWN = L"Unknown error";

bool ConfigUtils::MatchExpression(const std::wstring& value, const std::wstring& pattern,
                                  bool emptyValueMatches, bool ignoreCase, int syntaxFlags)
{
    if (emptyValueMatches && value.empty())
        return true;
    try {
        return MatchImpl(value, pattern, ignoreCase, syntaxFlags);
    } catch (...) {
        QS_LOG_ERROR(Log(), L"MatchExpression: Caught unexpected error while matching the value="
                                << value << L" with the expression=" << pattern);
        return false;
    }
}

bool ConfigUtils::MatchExpression(const std::string& value, const std::string& pattern,
                                  bool emptyValueMatches, bool ignoreCase, int syntaxFlags)
{
    if (emptyValueMatches && value.empty())
        return true;
    try {
        return MatchImpl(value, pattern, ignoreCase, syntaxFlags);
    } catch (...) {
        return false;
    }
}

int ConfigUtils::ParsePattern(const std::wstring& pattern, bool emptyIsValid)
{
    if (emptyIsValid && pattern.empty())
        return 0;
    try {
        const boost::wregex expression(pattern);
        return 0;
    } catch (...) {
        return 5;
    }
}

std::wstring ConfigUtils::GetRegexErrText(int code)
{
    switch (code) {
    case 0:
        return ERR_REPARSE_OK;
    case 1:
        return ERR_REPARSE_OUTOFMEMORY;
    case 2:
        return ERR_REPARSE_BRACE_EXPECTED;
    case 3:
        return ERR_REPARSE_PAREN_EXPECTED;
    case 4:
        return ERR_REPARSE_BRACKET_EXPECTED;
    case 5:
        return ERR_REPARSE_UNEXPECTED;
    case 6:
        return ERR_REPARSE_EMPTY_RANGE;
    case 7:
        return ERR_REPARSE_INVALID_GROUP;
    case 8:
        return ERR_REPARSE_INVALID_RANGE;
    case 9:
        return ERR_REPARSE_EMPTY_REPEATOP;
    case 10:
        return ERR_REPARSE_INVALID_INPUT;
    default:
        return ERR_UNKNOWN;
    }
}

bool ConfigUtils::IsRegexPattern(const std::wstring& text)
{
    return text.find_first_of(REGEX_PATTERNS) != std::wstring::npos;
}

} // namespace VELMAR_COMMON
