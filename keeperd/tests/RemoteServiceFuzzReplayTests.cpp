// Replays the seed corpus of the remote-service fuzz target, every prefix of
// each seed included, over the target's fakes in a scratch root.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/RemoteServiceFuzzEntry.h"
#include "testsupport/ScratchDir.h"

TEST(FuzzCorpusReplay, RemoteService)
{
    qs_test::ScratchDir root;
    qs_fuzz::RemoteServiceFuzzWorld world(root.Path());
    size_t files = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(QS_SOURCE_DIR "/fuzz/corpus/remote_service")) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = qs_test::ReadFile(file.path().string());
        for (size_t k = 0; k <= bytes.size(); ++k)
            EXPECT_EQ(qs_fuzz::FuzzRemoteService(world, reinterpret_cast<const uint8_t*>(bytes.data()), k),
                      0);
        ++files;
    }
    EXPECT_GT(files, 0u);
    // The signed downloads reached the install, which checked the installer
    // copy and asked to start it (nothing was started).
    EXPECT_GT(world.InstallsStarted(), 0u);
}

// Each input starts from the same state: a download saved by one input is
// gone for the next, and a download whose signature fails saves nothing.
TEST(FuzzCorpusReplay, RemoteServiceInputsStartAfresh)
{
    qs_test::ScratchDir root;
    qs_fuzz::RemoteServiceFuzzWorld world(root.Path());
    const auto run = [&world](const std::string& seed) {
        const std::string bytes = qs_test::ReadFile(QS_SOURCE_DIR "/fuzz/corpus/remote_service/" + seed);
        return qs_fuzz::FuzzRemoteService(world, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
    };
    EXPECT_EQ(run("download_signed_installs"), 0);
    EXPECT_TRUE(std::filesystem::exists(keeperd::InstallerImagePath()));
    EXPECT_EQ(world.InstallsStarted(), 1u);
    EXPECT_EQ(run("download_bad_signature"), 0);
    EXPECT_FALSE(std::filesystem::exists(keeperd::InstallerImagePath()));
    EXPECT_EQ(world.InstallsStarted(), 1u);
    EXPECT_FALSE(world.helper.InstallerVersion().has_value());
}
