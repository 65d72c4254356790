#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "common/TextStore/TextFormat.h"

using namespace VELMAR_COMMON::TextFormat;

namespace {

std::wstring Format(bool* truncated, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring out = FormatBounded(format, args, truncated);
    va_end(args);
    return out;
}

} // namespace

TEST(TextFormat, FormatConversionsInOrder)
{
    struct Case {
        std::wstring format;
        std::vector<std::wstring> conversions;
    };
    const std::vector<Case> cases = {
        {L"no conversions", {}},
        {L"Install '%ls' using %ls application.\r", {L"%ls", L"%ls"}},
        {L"100%% sure %ls", {L"%ls"}},
        {L"%d %5.2f %-10ls %1$ls %*d %zu %lld",
         {L"%d", L"%5.2f", L"%-10ls", L"%1$ls", L"%*d", L"%zu", L"%lld"}},
        {L"50 % de %ls", {L"% d", L"%ls"}},
        {L"Welcome %1 \nSetup", {L"%1 \n"}},
        {L"ends with %", {L"%"}},
        {L"%n", {L"%n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatConversions(c.format), c.conversions)
            << std::string(c.format.begin(), c.format.end());
    }
}

TEST(TextFormat, BoundedFormattingTruncatesAtTheCapacity)
{
    bool truncated = true;
    EXPECT_EQ(Format(&truncated, L"[%ls] %d", L"caf\u00e9", 7), L"[caf\u00e9] 7");
    EXPECT_FALSE(truncated);

    const std::wstring big(kFormatBufferChars * 3, L'x');
    const std::wstring out = Format(&truncated, L"<%ls>", big.c_str());
    EXPECT_TRUE(truncated);
    ASSERT_EQ(out.size(), kFormatBufferChars - 1);
    EXPECT_EQ(out.substr(0, 3), L"<xx");
    EXPECT_EQ(out.back(), L'x');
}
