/*
 * Runs the files of three seed corpus folders through the matching fuzz entry functions as an
 * ordinary unit test, expecting 0 from each call.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/GatewayDocumentFuzzEntry.h"
#include "fuzz/ProfileStoreFuzzEntry.h"
#include "fuzz/TavioProfileFuzzEntry.h"

TEST(TavioProfileFuzzReplay, EverySeedRunsThroughTheEntry)
{
    const struct {
        const char* target;
        int (*entry)(const uint8_t*, size_t);
    } targets[] = {
        {"tavio_profile", qs_fuzz::FuzzTavioProfile},
        {"gateway_document", qs_fuzz::FuzzGatewayDocument},
        {"profile_store", qs_fuzz::FuzzProfileStore},
    };
    for (const auto& t : targets) {
        size_t seeds = 0;
        // A missing folder makes directory_iterator throw, which fails the test.
        for (const auto& file :
             std::filesystem::directory_iterator(std::string(QS_SOURCE_DIR "/fuzz/corpus/") + t.target)) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(file.path().string());
            EXPECT_EQ(t.entry(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
            ++seeds;
        }
        // An empty folder would otherwise pass without a single check, so the count turns it into
        // a failure.
        EXPECT_GT(seeds, 0u) << t.target;
    }
}
