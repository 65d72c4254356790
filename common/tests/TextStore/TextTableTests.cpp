// The compiled text id table against the rows it is generated from
// (common/TextStore/TextIdTable.tsv), plus rows quoted letter for letter.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using namespace VELMAR_COMMON;

namespace {

// One line of the tsv file. The key is empty for ids that have a default text but no translation
// key.
struct Row {
    std::wstring key;
    std::wstring text;
};

// Resolves the escapes on the UTF-8 bytes and converts afterwards. A backslash before a character
// other than n, r or t gives that character, so two backslashes become one, and a single backslash
// at the very end is kept.
std::wstring Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            out.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
        } else {
            out.push_back(s[i]);
        }
    }
    return StringUtils::convertStringToWideString(out);
}

// Splits a line at its first two tabs into id, key and text, so further tabs stay in the text. A
// file that cannot be opened gives an empty map, which the row count in the first test catches.
std::map<int, Row> ReadRows()
{
    std::map<int, Row> rows;
    std::ifstream in(QS_SOURCE_DIR "/common/TextStore/TextIdTable.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t a = line.find('\t');
        // If there is no first tab, a + 1 wraps around to 0 and this search finds nothing either,
        // so the check below reports the line.
        const size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            ADD_FAILURE() << "bad row: " << line;
            continue;
        }
        // A repeated id replaces the earlier row, which then shows as a wrong row count. An id
        // that is not a number makes std::stoi throw.
        rows[std::stoi(line.substr(0, a))] = {Unescape(line.substr(a + 1, b - a - 1)),
                                              Unescape(line.substr(b + 1))};
    }
    return rows;
}

class TextTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A store left by another test would be returned again, so it is freed before a new one is
        // requested.
        CTextStore::FreeInstance();
        m_store = CTextStore::GetInstance(false);
        ASSERT_NE(m_store, nullptr);
    }
    void TearDown() override { CTextStore::FreeInstance(); }
    CTextStore* m_store = nullptr;
};

} // namespace

TEST_F(TextTable, MatchesItsRowsLetterForLetter)
{
    const std::map<int, Row> rows = ReadRows();
    ASSERT_EQ(rows.size(), 654u);
    size_t keyed = 0;
    // The range goes past both ends of the table, 102 and 987, so ids before, between and after
    // the rows have to give empty strings.
    for (int id = -1; id <= 1100; ++id) {
        auto it = rows.find(id);
        const std::wstring& key = m_store->GetTextId(TextId(id));
        const std::wstring& text = m_store->GetDefaultText(TextId(id));
        if (it == rows.end()) {
            EXPECT_EQ(key, L"") << id;
            EXPECT_EQ(text, L"") << id;
            continue;
        }
        EXPECT_EQ(key, it->second.key) << id;
        EXPECT_EQ(text, it->second.text) << id;
        EXPECT_FALSE(text.empty()) << id;
        keyed += key.empty() ? 0 : 1;
    }
    // 519 of the 654 rows have a key. The 135 others are the ranges listed in the next test: 16 +
    // 8 + 98 + 2 + 1 + 1 + 9.
    EXPECT_EQ(keyed, 519u);
    EXPECT_EQ(rows.begin()->first, 102);
    EXPECT_EQ(rows.rbegin()->first, 987);
}

TEST_F(TextTable, QuotedRowsAndTheNamedGaps)
{
    struct Quoted {
        int id;
        const wchar_t* key;
        const wchar_t* text;
    };
    // These texts are written out here and not read from the tsv file. A mistaken edit of that
    // file, which the generated table would follow, still fails this test.
    const Quoted quoted[] = {
        {102, L"DISCONNECT_TEXT", L"Disconnect"},
        {329, L"UPDATE_CONFIRM_1_TEXT",
         L"A new version of %ls  is available.\r\n<a>Click here</a> to download and install the upgrade."},
        {399, L"AV_HTTP_URL_HREF_LINK_TEXT", L"<A href=\"%ls\"> Click here to update. </A>\r"},
        {504, L"PROCESSES_CHECK_TEXT", L"\nProcesses Check:\r"},
        {508, L"PROCESSES_STARTED_PROCESS_TEXT", L"Started the following process - [%ls].\r"},
        {127, L"ChangeServer_TEXT", L"Change Server"},
        {128, L"Download_TEXT", L"Download"},
        {423, L"", L"\nWindows Hotfixes Check:\r"},
        {590, L"", L"All"},
        {662, L"", L"\nQuillgate Mac SHV:\r"},
        {667, L"", L"This Client or Operating System is not allowed by policy."},
        {716, L"AGENT_LIBRARY_UPDATE_START_TEXT",
         L"%ls: Starting update of the Sentrel Agent Library from version %ls to version %ls."},
        {727, L"SERVER_CERT_ALERT_TEXT", L"Security Alert"},
        {732, L"SYSTEMTRAY_TWIN_DETECTED_TEXT", L"Potential Evil Twin detected, quarantining system."},
        {743, L"CUSTOM_SCRIPT_EXECUTE_FAILED_TEXT", L"Failed to execute '%ls' script.\n"},
        {906, L"QS_SETUP_WIZARD_INTRO_TITLE_TEXT",
         L"Welcome to the Korvel\nQuillgate Sentrel %1 \nSetup Wizard"},
        {987, L"IPVERSION_IPV4_AND_IPV6_TEXT", L"Both (IPv4 and IPv6)"},
    };
    for (const auto& q : quoted) {
        EXPECT_EQ(m_store->GetTextId(TextId(q.id)), q.key) << q.id;
        EXPECT_EQ(m_store->GetDefaultText(TextId(q.id)), q.text) << q.id;
    }
    // 101 and 988 lie directly outside the table, and the ids from 697 to 956 are holes inside it.
    for (int id : {0, 101, 697, 705, 708, 711, 770, 794, 909, 944, 956, 988}) {
        EXPECT_EQ(m_store->GetTextId(TextId(id)), L"") << id;
        EXPECT_EQ(m_store->GetDefaultText(TextId(id)), L"") << id;
    }
    // The rows without a key are the listed ranges.
    std::set<int> keyless;
    for (const auto& r : ReadRows()) {
        if (r.second.key.empty())
            keyless.insert(r.first);
    }
    std::set<int> expected;
    for (auto range : {std::pair<int, int>{423, 438},
                       {516, 523},
                       {564, 661},
                       {662, 663},
                       {667, 667},
                       {669, 669},
                       {734, 742}}) {
        // Both ends belong to the range, so {667, 667} stands for a single id.
        for (int id = range.first; id <= range.second; ++id)
            expected.insert(id);
    }
    EXPECT_EQ(keyless, expected);
}
