// Replays the seed corpora of the web-authentication reply and health-state
// fuzz targets, every prefix of each seed included, and a few shapes that
// must not crash or hang.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/WebAuthFuzzEntry.h"
#include "testsupport/ScratchDir.h"

namespace {

template <typename Entry> size_t Replay(const std::string& target, Entry entry)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/" + target)) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    return files;
}

int Feed(int (*entry)(const uint8_t*, size_t), const std::string& text)
{
    return entry(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

TEST(FuzzCorpusReplay, WebAuthReplyAndHealthState)
{
    EXPECT_GT(Replay("webauth_reply", qs_fuzz::FuzzWebAuthReply), 0u);
    EXPECT_GT(Replay("health_state_info", qs_fuzz::FuzzHealthStateInfo), 0u);
}

TEST(FuzzCorpusReplay, WebAuthOddShapes)
{
    const std::string ns = "urn:quillgate:sentrel:webauth:v2";
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    std::string laughs = "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    laughs += "]><a>&k;</a>";
    for (const std::string& text :
         {deep, laughs, std::string("\0<a/>", 5),
          "<a xmlns=\"" + ns + "\"><Sohr>" + std::string(100001, 'f') + "</Sohr></a>",
          std::string("<a xmlns=\"") + ns + "\"><Status>0</Status>\xff</a>"})
        EXPECT_EQ(Feed(qs_fuzz::FuzzWebAuthReply, text), 0);
    const std::string deepJson(100000, '[');
    for (const std::string& text : {std::to_string(deepJson.size()) + ":" + deepJson + ",",
                                    std::string("99999999999999999999:x,"), std::string("0:,")})
        EXPECT_EQ(Feed(qs_fuzz::FuzzHealthStateInfo, text), 0);
}
