// Replays the network statement-of-health corpus, every prefix of each seed
// included, through the health processor's evaluation: no input crashes or
// wedges the Process Health Thread.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "SentrelBackendServer/tests/collector/HealthWorld.h"
#include "fuzz/SoHEvaluationFuzzEntry.h"
#include "testsupport/ScratchDir.h"

using qs_health_test::g_world;
using namespace std::string_literals;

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
    inputs.push_back("\x01" + whole);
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

// The flags byte stands before the packet, so that asking for remediation
// leaves the packet readable.
TEST_F(SoHEvaluationReplay, TheFlagsByteAsksForRemediation)
{
    CMacAgentHealthProcessor processor(nullptr);
    ASSERT_TRUE(processor.Start());
    const int32_t fail = static_cast<int32_t>(0x80000008u);
    const std::string whole =
        qs_health_test::ServerResponse({3, 1}, qs_health_test::VendorResponse({{13, fail}}, "text"));
    for (const bool remediate : {true, false}) {
        SCOPED_TRACE(remediate);
        const std::string input = (remediate ? "\x01" : "\x00"s) + whole;
        // The engine and its classes are made by the first evaluation.
        const int before = g_world.classes.count(13) != 0 ? g_world.classes[13]->responses : 0;
        EXPECT_EQ(qs_fuzz::FuzzSoHEvaluation(processor, reinterpret_cast<const uint8_t*>(input.data()),
                                             input.size()),
                  0);
        ASSERT_EQ(g_world.classes.count(13), 1u);
        EXPECT_EQ(g_world.classes[13]->responses, before + 1);
        EXPECT_EQ(g_world.classes[13]->actionRemediate, remediate);
    }
    processor.Stop(false);
}

namespace {

using qs_test::Counted;
using qs_test::VerdictApp;
using qs_test::VerdictClass;

// The policy server's response with one unhealthy class, after the flags
// byte that asks for remediation.
std::string ClassSeed(const VELMAR_COMMON::CHealthClassInfo& record)
{
    VELMAR_COMMON::CHealthRes response;
    response.m_uiSystemHealthId = 0x635302;
    response.m_strProductName = "DAZA";
    response.m_uiProductVersion = 0x01000000;
    response.m_ucSoHVersion = 1;
    response.AddHealthClass(record);
    VELMAR_COMMON::AgentSoHConstructor soh;
    EXPECT_GE(VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHResponse(response, soh), 0);
    return "\x01" + qs_health_test::ServerResponse({3, 1}, soh.toByteString(true));
}

// The corpus's seeds for the class verdicts and the list values they carry,
// one per class: fuzz/corpus/network_soh/class_<name>.
std::map<std::string, std::string> ClassSeeds()
{
    const std::string script = R"({"Name":"check","Path":"/Library/Scripts/check.sh","Command":"/bin/sh )"
                               R"(check.sh","ExecutionLevel":"System","OSType":"macOS","SHA256":"ab12"})";
    return {
        {"services", ClassSeed(VerdictClass(1, 1,
                                            {VerdictApp("MacServices", 1,
                                                        {{3, Counted("com.apple.screensharing")},
                                                         {4, Counted("org.example.agent")},
                                                         {5, Counted("com.apple.ftp")}})}))},
        {"p2p", ClassSeed(VerdictClass(5, 1, {VerdictApp("Transmission", 1, {{4, "\x01"}})}))},
        {"processes",
         ClassSeed(VerdictClass(6, 1,
                                {VerdictApp("MacProcesses", 1,
                                            {{3, Counted("Safari") + Counted("Web browser") +
                                                     Counted("/Applications/Safari.app")},
                                             {4, Counted("finder") + Counted("Finder") + Counted("")}})}))},
        {"usb", ClassSeed(VerdictClass(13, 1, {VerdictApp("MacUSBDevices", 1, {{2, "\x01"}})}))},
        {"network_connections",
         ClassSeed(VerdictClass(
             15, 1,
             {VerdictApp("NetworkConnections", 1, {{256, "\x01"}, {257, "\x01\x02\x07"}, {320, "\x02"}})}))},
        {"disk_encryption",
         ClassSeed(
             VerdictClass(16, 1, {VerdictApp("Vault", 1, {{6, Counted("/")}, {7, " "}, {8, "\x01"}})}))},
        {"installed_apps",
         ClassSeed(VerdictClass(
             17, 1,
             {VerdictApp("InstalledApplications", 1,
                         {{20, "\x01"},
                          {22, Counted("^Zoom.*") + Counted("\x01")},
                          {23, Counted("Skype") + Counted("Remove Skype")}}),
              VerdictApp("Skype", 1,
                         {{16, Counted("Firefox")}, {17, Counted("Skype")}, {21, "Remove Skype"}})}))},
        {"file_check", ClassSeed(VerdictClass(18, 1,
                                              {VerdictApp("FileCheck", 1, {{36, Counted("/etc/hosts")}}),
                                               VerdictApp("hosts", 1,
                                                          {{32, Counted("/etc/hosts")},
                                                           {33, Counted("/tmp/x")},
                                                           {35, "Fix the hosts file"}})}))},
        {"custom_script",
         ClassSeed(
             VerdictClass(19, 1,
                          {VerdictApp("DefaultCustomScriptsApp", 1, {{16, "[" + script + "]"}}),
                           VerdictApp("check", 1, {{18, "\0"s}, {3, "\x10\x20\x30\x40"}, {17, script}})}))},
    };
}

} // namespace

// The class seeds are those above: QS_WRITE_FUZZ_SEEDS=<folder> writes them
// there.
TEST_F(SoHEvaluationReplay, ClassSeedsAreTheirBuilders)
{
    const char* folder = std::getenv("QS_WRITE_FUZZ_SEEDS");
    for (const auto& [name, bytes] : ClassSeeds()) {
        SCOPED_TRACE(name);
        if (folder != nullptr)
            std::ofstream(std::string(folder) + "/class_" + name, std::ios::binary) << bytes;
        EXPECT_EQ(qs_test::ReadFile(QS_SOURCE_DIR "/fuzz/corpus/network_soh/class_" + name), bytes);
    }
}
