// The client's text, time, dictionary, file and command helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Tavio/Mac/DictionaryExtensions.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/Mac/ShellCommand.h"
#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TimeZone.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Tavio::CFRef;

TEST(TextExtensionsTest, Escaping)
{
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a b/c", "a%20b%2fc"},
        {"\xc3\xa9", "%c3%a9"},
        {"\t", "%09"},
        {"\n", "%0a"},
        {"Az09", "Az09"},
        {"", ""},
        {std::string("\0~", 2), "%00%7e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.escaped, Tavio::StringByEscapingCharacters(c.text)) << c.text;
    // No length limit: a long form field is escaped whole.
    EXPECT_EQ(3 * 5000u, Tavio::StringByEscapingCharacters(std::string(5000, ' ')).size());
}

TEST(TextExtensionsTest, ElapsedSeconds)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0s"}, {59.9, "59s"}, {60, "1m 0s"}, {3600, "1h 0m 0s"}, {90061, "25h 1m 1s"}, {-5, "0s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Tavio::StringByFormattingVPNConnectionTime(c.seconds)) << c.seconds;
}

TEST(TextExtensionsTest, ConnectionTimeSinceADate)
{
    qs_test::ManualClock clock;
    EXPECT_EQ("01h:02m:03s", Tavio::VpnConnectionTimeFormatString(clock.Now() - seconds(3723)));
    EXPECT_EQ("30h:00m:00s", Tavio::VpnConnectionTimeFormatString(clock.Now() - hours(30)));
    EXPECT_EQ("00h:00m:00s", Tavio::VpnConnectionTimeFormatString(clock.Now()));
}

TEST(TextExtensionsTest, DateTextsInTheLocalTimeZone)
{
    setenv("LC_ALL", "C", 1);
    const qs_test::TimeZone zone("XST-05:30");
    // 2024-01-02 03:35:07 UTC is 09:05:07 at +05:30.
    const system_clock::time_point date(seconds(1704166507));
    EXPECT_EQ("09_05_07", Tavio::LogNameFormatString(date));

    using Style = Tavio::DateFormatterStyle;
    EXPECT_EQ("01/02/24 09:05", Tavio::StringWithDateFormattingStyle(date, Style::Short, Style::Short));
    EXPECT_EQ("Jan 02, 2024 09:05:07",
              Tavio::StringWithDateFormattingStyle(date, Style::Medium, Style::Medium));
    EXPECT_EQ("Tuesday, January 02, 2024",
              Tavio::StringWithDateFormattingStyle(date, Style::Full, Style::None));
    EXPECT_EQ("", Tavio::StringWithDateFormattingStyle(date, Style::None, Style::None));

    const Tavio::DateComponents c =
        Tavio::DateComponentsOf(date, Tavio::kCalendarUnitHour | Tavio::kCalendarUnitMinute);
    EXPECT_EQ(9, c.hour);
    EXPECT_EQ(5, c.minute);
    EXPECT_EQ(Tavio::kUndefinedComponent, c.second);
}

TEST(TextExtensionsTest, Sha1)
{
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Tavio::Sha1Hash(""));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Tavio::Sha1Hash("abc"));
}

CFRef<CFDictionaryRef> Dictionary(std::vector<std::pair<CFStringRef, CFTypeRef>> items)
{
    std::vector<const void*> keys;
    std::vector<const void*> values;
    for (const auto& [k, v] : items) {
        keys.push_back(k);
        values.push_back(v);
    }
    return CFRef<CFDictionaryRef>::Adopt(
        CFDictionaryCreate(nullptr, keys.data(), values.data(), CFIndex(keys.size()),
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

TEST(DictionaryExtensionsTest, ValueForLabelComparesExactly)
{
    const auto record = Dictionary({{CFSTR("label"), CFSTR("Common Name")}, {CFSTR("value"), CFSTR("gw")}});
    const CFTypeRef value = Tavio::ValueForLabel(record.get(), CFSTR("Common Name"));
    ASSERT_NE(nullptr, value);
    EXPECT_EQ("gw", Tavio::Utf8Of(static_cast<CFStringRef>(value)));
    EXPECT_EQ(nullptr, Tavio::ValueForLabel(record.get(), CFSTR("common name")));
    EXPECT_EQ(nullptr, Tavio::ValueForLabel(record.get(), nullptr));
}

TEST(DictionaryExtensionsTest, VendorDataSecretsAreMaskedWhateverTheirForm)
{
    const UInt8 bytes[] = {'s', '3', 'c'};
    const auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, 3));
    const long long pin = 424242;
    const auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt64Type, &pin));
    const auto cert = Dictionary({{CFSTR("pem"), CFSTR("CERTBYTES")}});
    const auto inner = Dictionary({{CFSTR("ecpass"), CFSTR("innersecret")}, {CFSTR("mode"), CFSTR("aggr")}});
    const auto vendor = Dictionary({{CFSTR("xauthpassword"), CFSTR("hunter2")},
                                    {CFSTR("psk_encrypted"), data.get()},
                                    {CFSTR("ecpass"), number.get()},
                                    {CFSTR("eccert"), cert.get()},
                                    {CFSTR("ike"), inner.get()},
                                    {CFSTR("gateway"), CFSTR("vpn.example.com")}});
    const std::string text = Tavio::VendorDataDescription(vendor.get());
    for (const char* secret : {"hunter2", "424242", "CERTBYTES", "innersecret", "3 bytes"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << text;
    for (const char* shown :
         {"gateway = vpn.example.com;", "xauthpassword = ********;", "eccert = ********;", "mode = aggr;"})
        EXPECT_NE(std::string::npos, text.find(shown)) << text;

    qs_tavio::ClearLoggedLines();
    Tavio::LogVendorData(vendor.get());
    EXPECT_TRUE(qs_tavio::Logged("Vendor Data - {"));
    EXPECT_FALSE(qs_tavio::Logged("hunter2"));
}

class FileExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override { qs_tavio::ClearLoggedLines(); }
    std::string Src() const { return dir / "src"; }
    std::string Dest() const { return dir / "dest"; }
    bool Has(const std::string& path) const
    {
        std::error_code ec;
        return fs::symlink_status(dir / path, ec).type() != fs::file_type::not_found;
    }

    qs_test::ScratchDir dir;
};

TEST_F(FileExtensionsTest, RemoveByNamePattern)
{
    for (const char* name : {"src/vpnservice.1.log", "src/VPNServiceXlog", "src/A-VPNService.log",
                             "src/sub/VPNService.log", "src/VPNService.txt"})
        dir.Write(name, "x");
    EXPECT_TRUE(Tavio::RemoveFilesMatchingName(Src(), "VPNService", "log"));
    EXPECT_FALSE(Has("src/vpnservice.1.log"));
    EXPECT_FALSE(Has("src/VPNServiceXlog"));
    EXPECT_TRUE(Has("src/A-VPNService.log"));
    EXPECT_TRUE(Has("src/sub/VPNService.log"));
    EXPECT_TRUE(Has("src/VPNService.txt"));

    EXPECT_FALSE(Tavio::RemoveFilesMatchingName(Src(), "", "log"));
    EXPECT_TRUE(qs_tavio::Logged("Empty matching pattern provided"));
    EXPECT_TRUE(Has("src/A-VPNService.log"));
    EXPECT_FALSE(Tavio::RemoveFilesMatchingName(dir / "src/VPNService.txt", "VPNService", ""));
    EXPECT_TRUE(qs_tavio::Logged("It's not a drectory"));
    // Without an extension the name alone decides, in subfolders by their path.
    EXPECT_TRUE(Tavio::RemoveFilesMatchingName(Src(), "sub/", ""));
    EXPECT_FALSE(Has("src/sub/VPNService.log"));
}

TEST_F(FileExtensionsTest, RemoveByExtensionIsExact)
{
    for (const char* name : {"src/a.log", "src/b.LOG", "src/sub/c.log", "src/d.log.gz"})
        dir.Write(name, "x");
    EXPECT_TRUE(Tavio::RemoveFilesMatchingExtension(Src(), "log"));
    EXPECT_FALSE(Has("src/a.log"));
    EXPECT_FALSE(Has("src/sub/c.log"));
    EXPECT_TRUE(Has("src/b.LOG"));
    EXPECT_TRUE(Has("src/d.log.gz"));
    EXPECT_FALSE(Tavio::RemoveFilesMatchingExtension(Src(), ""));
}

TEST_F(FileExtensionsTest, LinksAreNeverFollowed)
{
    dir.Write("outside/keep.log", "x");
    dir.Write("outside/deep/keep.crash", "x");
    fs::create_directories(Src());
    fs::create_directory_symlink(dir / "outside", dir / "src/link.log");
    fs::create_directory_symlink(dir / "outside", dir / "src/linked");
    fs::create_directories(Dest());

    // Copies take the link itself and never walk into it.
    EXPECT_TRUE(Tavio::CopyFilesMatchingName(Src(), std::nullopt, "crash", Dest()));
    EXPECT_FALSE(Has("dest/keep.crash"));
    EXPECT_TRUE(Tavio::CopyAllFilesToDirectory(Src(), Dest(), nullptr));
    EXPECT_TRUE(fs::is_symlink(dir / "dest/linked"));

    // Removal takes the link, not what it points at.
    EXPECT_TRUE(Tavio::RemoveFilesMatchingName(Src(), "link", "log"));
    EXPECT_FALSE(Has("src/link.log"));
    EXPECT_TRUE(Has("outside/keep.log"));
    EXPECT_TRUE(Tavio::RemoveFile(dir / "src/linked", nullptr));
    EXPECT_TRUE(Has("outside/deep/keep.crash"));
}

TEST_F(FileExtensionsTest, CopyMatchingIsFlatAndGoesOnAfterAFailure)
{
    for (const char* name : {"src/a.crash", "src/x/b.crash", "src/x/y/c.crash", "src/d.log", "dest/a.crash"})
        dir.Write(name, "new");
    dir.Write("dest/a.crash", "old");
    EXPECT_FALSE(Tavio::CopyFilesMatchingName(Src(), std::nullopt, "crash", Dest()));
    EXPECT_TRUE(qs_tavio::Logged("Failed to copy file - " + Src() + "/a.crash"));
    EXPECT_EQ("old", qs_test::ReadFile(dir / "dest/a.crash"));
    EXPECT_EQ("new", qs_test::ReadFile(dir / "dest/b.crash"));
    EXPECT_EQ("new", qs_test::ReadFile(dir / "dest/c.crash"));
    EXPECT_FALSE(Has("dest/d.log"));

    EXPECT_FALSE(Tavio::CopyFilesMatchingName(Src(), std::nullopt, "crash", dir / "none"));
    EXPECT_TRUE(qs_tavio::Logged("Destination file is not directory - " + dir / "none"));
}

TEST_F(FileExtensionsTest, TreeCopyKeepsRelativePaths)
{
    for (const char* name : {"src/top.log", "src/a/one.log", "src/a/b/two.log"})
        dir.Write(name, name);
    fs::create_directories(dir / "src/empty");
    fs::create_directories(Dest());
    Tavio::TavioErrorPtr error = Tavio::MakeTavioError("x", 1);
    EXPECT_TRUE(Tavio::CopyAllFilesToDirectory(Src(), Dest(), &error));
    EXPECT_EQ(nullptr, error);
    for (const char* name : {"top.log", "a/one.log", "a/b/two.log"})
        EXPECT_EQ(std::string("src/") + name, qs_test::ReadFile(Dest() + "/" + name));
    EXPECT_TRUE(fs::is_directory(Dest() + "/empty"));

    // A second copy meets what the first one made: the first failure stops it.
    EXPECT_FALSE(Tavio::CopyAllFilesToDirectory(Src(), Dest(), &error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(EEXIST, error->code);
    EXPECT_TRUE(qs_tavio::Logged("Failed to copy file "));
    EXPECT_FALSE(Tavio::CopyAllFilesToDirectory(Src(), dir / "none", nullptr));
}

TEST_F(FileExtensionsTest, SingleItemOperations)
{
    Tavio::TavioErrorPtr error;
    EXPECT_TRUE(Tavio::CreateDirectory(dir / "a/b/c", &error));
    EXPECT_TRUE(Tavio::IsDirectory(dir / "a/b/c"));
    const std::string file = dir.Write("a/f.txt", "x");
    EXPECT_TRUE(Tavio::CreateDirectory(file, &error)); // something is already there
    EXPECT_FALSE(Tavio::CreateDirectory(file + "/sub", &error));
    ASSERT_NE(nullptr, error);
    EXPECT_TRUE(qs_tavio::Logged("Failed to create directory - " + file + "/sub"));

    EXPECT_EQ((std::vector<std::string>{"b", "f.txt"}), Tavio::ContentsOfDirectory(dir / "a", nullptr));
    EXPECT_EQ(std::nullopt, Tavio::ContentsOfDirectory(file, &error));
    EXPECT_TRUE(qs_tavio::Logged("File is not directory - " + file));

    EXPECT_TRUE(Tavio::CopyFileToDir(dir / "a/b", dir.Path(), &error));
    EXPECT_EQ(nullptr, error);
    EXPECT_TRUE(Tavio::IsDirectory(dir / "b/c"));
    EXPECT_FALSE(Tavio::CopyFileToDir(dir / "a/b", dir.Path(), &error));
    EXPECT_TRUE(qs_tavio::Logged("Failed to copy file " + dir / "a/b" + " to directory - "));

    EXPECT_TRUE(Tavio::RemoveDirectory(dir / "a", &error));
    EXPECT_FALSE(Tavio::FileExists(file));
    EXPECT_FALSE(Tavio::RemoveFile(dir / "a", &error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(ENOENT, error->code);
    EXPECT_TRUE(qs_tavio::Logged("Failed to remove file - " + dir / "a"));
}

TEST(ShellCommandTest, OutputErrorAndStatus)
{
    Tavio::TavioErrorPtr error;
    EXPECT_EQ("", Tavio::ExecuteShellCommand("exit 3", std::nullopt, &error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("TavioErrorDomainGeneral", error->domain);
    EXPECT_EQ(1000, error->code);
    EXPECT_EQ("", error->Text(kTavioLocalizedDescriptionKey));

    EXPECT_EQ("out\n", Tavio::ExecuteShellCommand("echo out; echo err >&2; exit 1", std::nullopt, &error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("err\n", error->Text(kTavioLocalizedDescriptionKey));

    EXPECT_EQ("ok\n", Tavio::ExecuteShellCommand("echo ok; echo noise >&2", std::nullopt, &error));
    EXPECT_EQ(nullptr, error);
    EXPECT_EQ("", Tavio::ExecuteShellCommand("exit 1", std::nullopt, nullptr));
}

TEST(ShellCommandTest, ArgumentsArePositionalParametersTakenLiterally)
{
    Tavio::TavioErrorPtr error;
    const std::vector<std::string> args = {"zero", "it's; $(touch x)", "two words"};
    EXPECT_EQ("zero|it's; $(touch x)|two words",
              Tavio::ExecuteShellCommand("printf '%s|%s|%s' \"$0\" \"$1\" \"$2\"", args, &error));
    EXPECT_EQ(nullptr, error);
}

TEST(ShellCommandTest, MuchOutputOnBothStreamsDoesNotBlock)
{
    Tavio::TavioErrorPtr error;
    const std::string out = Tavio::ExecuteShellCommand(
        "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; exit 2",
        std::nullopt, &error);
    EXPECT_EQ(std::string(300000, 'a'), out);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(std::string(300000, 'b'), error->Text(kTavioLocalizedDescriptionKey));
}

} // namespace
