#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/Probes/FileCheckHelper.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::CFileCheckHelper;
using VELMAR_COMMON::FileInfo;

namespace {

constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

FileInfo Info(const std::string& path, const std::string& type = "", const std::string& md5 = "")
{
    FileInfo info;
    info.m_path = path;
    info.m_fileType = type;
    info.m_md5 = md5;
    return info;
}

} // namespace

TEST(FileCheckHelperTest, PresenceFollowsLinksAndTakesTheLastComponent)
{
    qs_test::ScratchDir dir;
    const std::string file = dir.Write("folder/report.txt", "abc");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);

    std::string name = "before";
    EXPECT_TRUE(CFileCheckHelper::IsFilePresent(file, name));
    EXPECT_EQ(name, "report.txt");
    EXPECT_TRUE(CFileCheckHelper::IsFilePresent(dir / "folder", name)) << "a folder is present";
    EXPECT_EQ(name, "folder");
    EXPECT_TRUE(CFileCheckHelper::IsFilePresent(dir / "link", name));
    EXPECT_EQ(name, "link");

    qs_test::LogCapture log;
    name = "before";
    for (const std::string& missing : {dir / "dangling", std::string("~/"), dir / "nothing", std::string()}) {
        EXPECT_FALSE(CFileCheckHelper::IsFilePresent(missing, name)) << missing;
        EXPECT_EQ(name, "before");
    }
    EXPECT_TRUE(log.Contains(L"IsFilePresent: File missing - '" +
                             std::wstring(dir.Path().begin(), dir.Path().end()) +
                             L"/dangling'. Error - system:2"));

    // A leading tilde is a folder name like any other.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    ::mkdir("~", 0700);
    const bool literal = CFileCheckHelper::IsFilePresent("~/", name);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(literal);
    EXPECT_EQ(name, ".");
}

TEST(FileCheckHelperTest, DigestsOfRegularFilesOnly)
{
    qs_test::ScratchDir dir;
    std::string digest = "old";
    EXPECT_TRUE(CFileCheckHelper::GetMD5Checksum(dir.Write("empty", ""), digest));
    EXPECT_EQ(digest, kEmptyMd5);
    // Across several reads of the 8192-byte block.
    EXPECT_TRUE(CFileCheckHelper::GetMD5Checksum(dir.Write("big", std::string(20000, 'a')), digest));
    EXPECT_EQ(digest, "9bb57f821953f3c232116e38badc8e96");

    // A FIFO with no writer would block a plain open; it is neither waited for
    // nor read.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir / "fifo", dir.Path(), dir / "missing", std::string("/dev/null")}) {
        digest = "old";
        EXPECT_FALSE(CFileCheckHelper::GetMD5Checksum(path, digest)) << path;
        EXPECT_EQ(digest, "") << path;
    }
}

TEST(FileCheckHelperTest, FileInfoTypesAndDigest)
{
    qs_test::ScratchDir dir;
    const std::string file = dir.Write("file", "");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string socketPath = dir / "socket";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        std::string type;
        std::string md5;
    } cases[] = {
        {file, "NSFileTypeRegular", kEmptyMd5},
        {dir / "link", "NSFileTypeSymbolicLink", kEmptyMd5}, // the link itself, its target's content
        {dir.Path(), "NSFileTypeDirectory", ""},
        {dir / "fifo", "NSFileTypeUnknown", ""},
        {socketPath, "NSFileTypeSocket", ""},
        {"/dev/null", "NSFileTypeCharacterSpecial", ""},
    };
    for (const auto& c : cases) {
        FileInfo info = Info(c.path, "old", "old");
        EXPECT_TRUE(CFileCheckHelper::GetFileInfo(info, false)) << c.path;
        EXPECT_EQ(info.m_fileType, c.type) << c.path;
        EXPECT_EQ(info.m_md5, c.md5) << c.path;
    }
    ::close(s);

    FileInfo digestOnly = Info(file, "kept");
    EXPECT_TRUE(CFileCheckHelper::GetFileInfo(digestOnly, true));
    EXPECT_EQ(digestOnly.m_fileType, "kept");
    EXPECT_EQ(digestOnly.m_md5, kEmptyMd5);

    qs_test::LogCapture log;
    for (const std::string& path : {std::string(), dir / "missing"}) {
        FileInfo info = Info(path, "kept", "kept");
        EXPECT_FALSE(CFileCheckHelper::GetFileInfo(info, false));
        EXPECT_EQ(info.m_fileType, "kept");
        EXPECT_EQ(info.m_md5, "kept");
    }
    EXPECT_TRUE(log.Contains(L"GetFileInfoMac: File Path not set"));
    EXPECT_TRUE(log.Contains(L"GetFileInfoMac: File doesn't exist. Path - "));
}
