// Replays the seed corpus of the control-channel fuzz target under every
// chunk size up to 64, and every prefix of each seed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/ControlChannelFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, ControlChannel)
{
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/control_channel")) {
        SCOPED_TRACE(file.path().string());
        std::string bytes = qs_test::ReadFile(file.path().string());
        ASSERT_FALSE(bytes.empty());
        for (int chunk = 0; chunk < 64; ++chunk) {
            bytes[0] = static_cast<char>(chunk);
            EXPECT_EQ(
                qs_fuzz::FuzzControlChannel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        }
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzControlChannel(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}
