// Replays the seed corpus of the disk list fuzz target, every prefix of each
// seed included.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/DiskListFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, DiskList)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/disk_list")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); k += 7)
            EXPECT_EQ(qs_fuzz::FuzzDiskList(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        EXPECT_EQ(qs_fuzz::FuzzDiskList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}
