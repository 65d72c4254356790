// The loader's file checks and the log sink, in process.
#include <dlfcn.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/SystemUtils.h"
#include "keeperd/KeeperdLog.h"
#include "keeperd/SentrelModule.h"
#include "testsupport/SigningFixture.h"

namespace {

using VELMAR_COMMON::SystemUtils;

class SentrelModuleTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        SystemUtils::SetRootFolder(dir.Path());
        library = dir.Write("app/Contents/MacOS/lib.dylib", qs_test::ReadFile(QS_START_FAILS_LIBRARY));
        ::chmod(library.c_str(), 0644);
        ::chmod((dir.Path() + "/app").c_str(), 0755);
        ::chmod((dir.Path() + "/app/Contents").c_str(), 0755);
        ::chmod((dir.Path() + "/app/Contents/MacOS").c_str(), 0755);
    }
    void TearDown() override
    {
        SystemUtils::SetRootFolder("");
        SigningFixture::TearDown();
    }
    std::string Refusal(const std::string& path)
    {
        qs_posix::UniqueFd fd;
        std::string why;
        return keeperd::OpenTrustedFile(path, dir.Path(), &fd, &why) ? "" : why;
    }

    std::string library;
};

TEST_F(SentrelModuleTest, OpensOnlyARegularFileInTrustedFolders)
{
    EXPECT_EQ("", Refusal(library));

    const std::string link = dir.Path() + "/app/Contents/MacOS/link.dylib";
    ASSERT_EQ(0, ::symlink(library.c_str(), link.c_str()));
    const std::string fifo = dir.Path() + "/app/Contents/MacOS/fifo.dylib";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    const std::string linkedFolder = dir.Path() + "/linked";
    ASSERT_EQ(0, ::symlink((dir.Path() + "/app").c_str(), linkedFolder.c_str()));
    const struct {
        std::string path;
        const char* why;
    } refused[] = {
        {link, "it is a link"},
        {dir.Path() + "/app/Contents", "it is a folder"},
        {fifo, "it is not a regular file"},
        {"/etc/passwd", "not inside the root folder"},
        {linkedFolder + "/Contents/MacOS/lib.dylib", "linked is not a folder"},
        {dir.Path() + "/app/Contents/MacOS/missing.dylib", "No such file"},
    };
    for (const auto& r : refused)
        EXPECT_NE(std::string::npos, Refusal(r.path).find(r.why)) << r.path << ": " << Refusal(r.path);

    // Writable by group or others: the file, a folder above it, or the root folder.
    for (const std::string& path : {library, dir.Path() + "/app/Contents", dir.Path()}) {
        struct stat st;
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        ASSERT_EQ(0, ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWOTH));
        EXPECT_NE(std::string::npos, Refusal(library).find("writable by group or others")) << path;
        ASSERT_EQ(0, ::chmod(path.c_str(), st.st_mode & 07777));
    }
}

TEST_F(SentrelModuleTest, LoadsTheCheckedFileAndNothingWhenItIsSwapped)
{
    Sign(library, application);
    void* handle = keeperd::LoadVerifiedLibrary(library, kApplication);
    ASSERT_NE(nullptr, handle);
    auto start = reinterpret_cast<int (*)()>(dlsym(handle, "StartService"));
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(1, start());

    // Another (unsigned) file takes the path between the check and the load.
    const std::string other =
        dir.Write("app/Contents/MacOS/other.dylib", qs_test::ReadFile(QS_NO_START_LIBRARY));
    const std::string swapped = dir.Write("app/Contents/MacOS/swapped.dylib", qs_test::ReadFile(library));
    ::chmod(swapped.c_str(), 0644);
    Sign(swapped, application);
    EXPECT_EQ(nullptr, keeperd::LoadVerifiedLibrary(swapped, kApplication, [&] {
                  ASSERT_EQ(0, ::rename(other.c_str(), swapped.c_str()));
              }));
}

TEST(KeeperdLogTest, LinesReachTheSystemLogAtNoticeOrMoreSevere)
{
    std::vector<std::pair<int, std::string>> written;
    keeperd::SetSysLogWriter([&](int level, const char* text) { written.emplace_back(level, text); });
    const struct {
        int bridgeLevel;
        int sysLevel;
    } cases[] = {{1, LOG_CRIT},   {2, LOG_ERR},    {3, LOG_WARNING},
                 {4, LOG_NOTICE}, {5, LOG_NOTICE}, {0, LOG_NOTICE}};
    for (const auto& c : cases)
        KNPrintLogMsgA(c.bridgeLevel, 0, "/src/keeperd/Keeperd.cpp", "f", 7, "level %d", c.bridgeLevel);
    keeperd::SetSysLogWriter(nullptr);
    ASSERT_EQ(std::size(cases), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(cases[i].sysLevel, written[i].first) << cases[i].bridgeLevel;
        EXPECT_EQ("Keeperd:f:7 level " + std::to_string(cases[i].bridgeLevel), written[i].second);
    }
}

} // namespace
