// Replays the seed corpus of the enforcement-attribute fuzz target, every
// prefix of each seed included, and a few shapes that must not crash.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/EnfAttrsFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, EnforcementAttributes)
{
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/enf_attrs")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzEnfProfileAttrs(reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
        ++files;
    }
    EXPECT_GT(files, 0u);

    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "Message=" + std::string(100, 'm') + "\nAgentScript=s\n";
    for (const std::string& text :
         {many,
          std::string("BounceDelay=\0"
                      "5",
                      13),
          std::string(100000, '\n'), std::string("SessionTimeout=") + std::string(400, '9')})
        EXPECT_EQ(qs_fuzz::FuzzEnfProfileAttrs(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  0);
}
