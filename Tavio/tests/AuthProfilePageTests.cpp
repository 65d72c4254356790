#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/utils/AuthProfilePage.h"
#include "Tavio/common/utils/KNDownloadConfig.h"

using Tavio::ParseAuthProfilePage;

namespace {

const std::string kMarker = "var tavio_auth_profiles = new Array(";
using Names = std::optional<std::vector<std::string>>;

std::string Line(const std::string& list)
{
    return kMarker + list + ");//list";
}

} // namespace

TEST(AuthProfilePage, ExtractionRule)
{
    const struct {
        const char* name;
        std::string page;
        Names expected;
    } cases[] = {
        {"N/A alone", Line("N/A"), std::vector<std::string>{}},
        {"quoted N/A alone", Line("\"N/A\""), std::vector<std::string>{}},
        {"three pieces give the second", Line("Staff/staff/x"), std::vector<std::string>{"staff"}},
        {"without slash skipped", Line("bare,a/b"), std::vector<std::string>{"b"}},
        {"blanks and quotes stay", Line("\"x/ my profile /y\", z/\"q\""),
         std::vector<std::string>{" my profile ", "\"q\""}},
        {"N/A among others", Line("\"N/A\",g/guests,N/A"), std::vector<std::string>{"guests"}},
        {"empty second piece", Line("a/"), std::vector<std::string>{""}},
        {"marker anywhere in the line counts from its start", "  " + kMarker + "a/b);//list",
         std::vector<std::string>{"b"}},
        {"first marker line wins", "x\n" + Line("a/one") + "\n" + Line("a/two") + "\n",
         std::vector<std::string>{"one"}},
        {"exactly M + 8 characters", kMarker + ");//list", std::nullopt},
        {"one more character", kMarker + "x);//list", std::vector<std::string>{}},
        {"no marker", "<html>var other = new Array(a/b);//list</html>", std::nullopt},
        {"empty page", "", std::nullopt},
        {"characters, not bytes", "\xc3\xa9" + kMarker + "a/\xc3\xa9\xc3\xa9);//lis\xc3\xa9",
         std::vector<std::string>{"\xc3\xa9\xc3\xa9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseAuthProfilePage(c.page, 1 << 16), c.expected);
    }
}

TEST(AuthProfilePage, BadBytesAndLongLines)
{
    // A stray byte is one replacement character: the list keeps its length.
    const std::string bad = kMarker + "a/\xff/c);//list";
    EXPECT_EQ(ParseAuthProfilePage(bad, 1 << 16), (Names{{"\xef\xbf\xbd"}}));
    EXPECT_EQ(Tavio::DecodeUtf8Lossy("a\xc3(\xe2\x82"), "a\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(Tavio::DecodeUtf8Lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"); // a surrogate

    // A line over the cap is not searched; a later one still is.
    const std::string longLine = Line(std::string(100, 'x') + ",a/long");
    EXPECT_EQ(ParseAuthProfilePage(longLine, 64), std::nullopt);
    EXPECT_EQ(ParseAuthProfilePage(longLine + "\n" + Line("a/short"), 64), (Names{{"short"}}));
}

TEST(AuthProfilePage, ProfilesHaveTheNameAndNoDescription)
{
    auto profiles = Tavio::KNDownloadConfig::parseResponseAndGetAuthProfiles(Line("x/staff/y,N/A"));
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 1u);
    EXPECT_EQ((*profiles)[0]->name(), "staff");
    EXPECT_FALSE(Tavio::KNDownloadConfig::parseResponseAndGetAuthProfiles("nothing"));
}
