// Replays the seed corpus of the agent-readers fuzz target, every prefix of
// each seed included, and checks that the seeds reach every reader.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/AgentReadersFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, AgentReaders)
{
    std::set<char> readers;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/agent_readers")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzAgentReaders(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        if (!bytes.empty())
            readers.insert(bytes[0]);
    }
    EXPECT_EQ(readers, (std::set<char>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}
