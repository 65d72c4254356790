// Replays the seed corpus of the agent-frames fuzz target under every chunk
// size up to 64, and every prefix of each seed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/AgentFramesFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, AgentFrames)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/agent_frames")) {
        SCOPED_TRACE(file.path().string());
        std::string bytes = qs_test::ReadFile(file.path().string());
        ASSERT_FALSE(bytes.empty());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzAgentFrames(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        for (int chunk = 0; chunk < 64; ++chunk) {
            bytes[0] = static_cast<char>(chunk);
            EXPECT_EQ(qs_fuzz::FuzzAgentFrames(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      0);
        }
        ++files;
    }
    EXPECT_GT(files, 0u);
}
