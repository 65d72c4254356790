/*
 * Runs each file of the gateway page corpus through the fuzz entry as an ordinary test and expects
 * 0 every time.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/GatewayPageFuzzEntry.h"

TEST(GatewayPageFuzzReplay, EverySeedRunsThroughTheEntry)
{
    size_t seeds = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/gateway_page")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().string());
        EXPECT_EQ(qs_fuzz::FuzzGatewayPage(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
        ++seeds;
    }
    // An empty corpus directory would otherwise pass without running anything.
    EXPECT_GT(seeds, 0u);
}
