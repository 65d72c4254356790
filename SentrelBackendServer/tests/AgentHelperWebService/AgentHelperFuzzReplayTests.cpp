// Replays the seed corpus of the helper reply fuzz target, every prefix of
// each seed included, and a few shapes that must not crash or hang.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/AgentHelperFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, AgentHelperReply)
{
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/agent_helper_reply")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzAgentHelperReply(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);

    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    std::string laughs = "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    laughs += "]><a>&k;</a>";
    for (const std::string& text : {deep, laughs, std::string("\0<a/>", 5), std::string("<a>\xff</a>")})
        EXPECT_EQ(qs_fuzz::FuzzAgentHelperReply(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  0);
}
