// Replays the seed corpus of the class-responses fuzz target, every prefix of
// each seed included, each in a buffer of its own size.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/ClassResponsesFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, ClassResponses)
{
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/class_responses")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k) {
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[k + (k == 0)]);
            std::memcpy(prefix.get(), bytes.data(), k);
            EXPECT_EQ(qs_fuzz::FuzzClassResponses(prefix.get(), k), 0);
        }
        ++files;
    }
    EXPECT_GT(files, 0u);
}
