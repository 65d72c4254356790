// Replays the seed corpus of the agent-settings fuzz target, every prefix of
// each seed included, and a few shapes that must not crash.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/AgentSettingsFuzzEntry.h"
#include "testsupport/ScratchDir.h"

namespace {

int FeedSettings(const std::string& text)
{
    return qs_fuzz::FuzzAgentSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

TEST(FuzzCorpusReplay, AgentSettings)
{
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/agent_settings")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(FeedSettings(bytes.substr(0, k)), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}

TEST(FuzzCorpusReplay, AgentSettingsOddShapes)
{
    const std::string deep(100000, '[');
    for (const std::string& text :
         {deep, "{\"a\":" + deep, std::string("{\"nodes\":{\"g\":[\"a\"]},\"nodes\":7}"),
          std::string("{\"nodeDetails\":[{\"a\":{\"hostName\":[],\"fqdn\":{}}}]}"),
          std::string("{\"extraParams\":{\"customRemediationUIConfig\":{\"configured\":1}}}"),
          std::string("{\"KeepAliveIntervalSeconds\":\"99999999999999999999\"}"), std::string("\0{}", 3)})
        EXPECT_EQ(FeedSettings(text), 0);
}
