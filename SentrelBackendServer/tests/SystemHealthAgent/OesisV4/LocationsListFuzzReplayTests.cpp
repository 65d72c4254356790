// Replays the seed corpus of the location list fuzz target, every prefix of
// each seed included.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/LocationsListFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, LocationsList)
{
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/locations_list")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzLocationsList(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);
}
