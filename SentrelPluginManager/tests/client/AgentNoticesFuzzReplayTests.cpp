// Replays the seed corpus of the agent-notices fuzz target under every type
// selector, every prefix of each seed's body included.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/AgentNoticesFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, AgentNotices)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/agent_notices")) {
        SCOPED_TRACE(file.path().string());
        std::string bytes = qs_test::ReadFile(file.path().string());
        ASSERT_FALSE(bytes.empty());
        for (int selector = 0; selector < 19; ++selector) {
            bytes[0] = static_cast<char>(selector);
            EXPECT_EQ(qs_fuzz::FuzzAgentNotices(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      0);
        }
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzAgentNotices(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}
