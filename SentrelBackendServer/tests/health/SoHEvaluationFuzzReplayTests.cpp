// Replays the network statement-of-health corpus, every prefix of each seed
// included, through the health processor's evaluation: no input crashes or
// wedges the Process Health Thread.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SentrelBackendServer/tests/collector/HealthWorld.h"
#include "fuzz/SoHEvaluationFuzzEntry.h"
#include "testsupport/ScratchDir.h"

using qs_health_test::g_world;

namespace {

using SoHEvaluationReplay = qs_health_test::HealthWorldTest;

} // namespace

TEST_F(SoHEvaluationReplay, EverySeedAndPrefixIsAnswered)
{
    CMacAgentHealthProcessor processor(nullptr);
    ASSERT_TRUE(processor.Start());
    std::vector<std::string> inputs;
    for (const auto& file : std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/network_soh"))
        inputs.push_back(qs_test::ReadFile(file.path().string()));
    ASSERT_FALSE(inputs.empty());
    // A response the processing reaches, with remediation asked for.
    const int32_t fail = static_cast<int32_t>(0x80000008u);
    const std::string whole =
        qs_health_test::ServerResponse({3, 1}, qs_health_test::VendorResponse({{0, 0}, {13, fail}}, "text"));
    std::string evaluated = whole;
    evaluated[0] |= 1;
    inputs.push_back(evaluated);
    for (const std::string& bytes : inputs) {
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(
                qs_fuzz::FuzzSoHEvaluation(processor, reinterpret_cast<const uint8_t*>(bytes.data()), k), 0);
    }
    // Still answering: the whole response is processed.
    EXPECT_TRUE(processor.ProcessHealthResponse(whole, false, "en").success);
    EXPECT_GT(g_world.classes[13]->responses, 0);
    processor.Stop(false);
}
