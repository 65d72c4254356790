// Replays the seed corpus of the SDK reply fuzz target through its entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzOesisReply.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, OesisReply)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/oesis_reply")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        EXPECT_EQ(qs_fuzz::FuzzOesisReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        for (size_t k = 0; k < bytes.size(); ++k) {
            // Each prefix gets its own heap block of k bytes, so a memory checker can catch a read
            // past the end. The added (k == 0) makes the empty prefix's block one byte: a 3-byte
            // file gives blocks of 1, 1 and 2 bytes.
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[k + (k == 0)]);
            std::memcpy(prefix.get(), bytes.data(), k);
            qs_fuzz::FuzzOesisReply(prefix.get(), k);
        }
        ++files;
    }
    EXPECT_GT(files, 0u);
}
