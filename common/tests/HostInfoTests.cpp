#include <gtest/gtest.h>

#include <vector>

#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/tests/NetworkWorld.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ShellRun.h"

using namespace VELMAR_COMMON;

namespace {

using HostInfoTest = qs_test::NetworkWorld;

std::string Md5Sum(const std::string& text)
{
    return qs_test::ShellRun("printf '%s' '" + text + "' | md5sum | cut -c1-32 | tr -d '\\n'");
}

std::string Profile(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n"
           "<key>_dataType</key><string>SPHardwareDataType</string>\n"
           "<key>_items</key>\n<array>\n" +
           items + "</array>\n</dict>\n</array>\n</plist>\n";
}

std::string Item(const std::string& uuid, const std::string& serial)
{
    std::string s = "<dict><key>_name</key><string>hardware_overview</string>";
    if (!uuid.empty())
        s += "<key>platform_UUID</key><string>" + uuid + "</string>";
    if (!serial.empty())
        s += "<key>serial_number</key><string>" + serial + "</string>";
    return s + "</dict>\n";
}

class HostIdTest : public HostInfoTest {
protected:
    std::string profiler;

    void SetUp() override
    {
        HostInfoTest::SetUp();
        profiler = Cmd("/usr/sbin/system_profiler", " SPHardwareDataType -xml");
    }

    size_t ProfilerRuns() const
    {
        size_t n = 0;
        for (const std::string& c : runner.Commands())
            n += c == profiler;
        return n;
    }
};

TEST_F(HostIdTest, SerialNumberThenHardwareUuidThenFirstAdapter)
{
    ifs.LinuxLoopback();
    ifs.Link("en1", "00:11:22:33:44:55").Link("en0", "a4:83:e7:00:00:01");
    struct Case {
        std::string output;
        std::string source;
    } cases[] = {
        {Profile(Item("U-1", "C02ABC")), "C02ABC"},
        {Profile(Item("U-1", "")), "U-1"},
        {Profile(Item("", "")), "a4:83:e7:00:00:01"},
        {Profile(Item("", "") + Item("U-2", "S-2")), "S-2"},
        {"", "a4:83:e7:00:00:01"},
    };
    for (const Case& c : cases) {
        HostInfoUtil::ResetCaches();
        runner.Answer(profiler, c.output);
        const std::string id = HostInfoUtil::GetHostID();
        EXPECT_EQ(Md5Sum(c.source), id) << c.source;
        EXPECT_EQ(32u, id.size());
    }
}

TEST_F(HostIdTest, ComputedOnceUnlessEmptyAndReplacedByUpdate)
{
    runner.Answer(profiler, Profile(Item("", "")));
    EXPECT_EQ("", HostInfoUtil::GetHostID()); // no source at all: nothing cached
    EXPECT_EQ("", HostInfoUtil::GetHostID());
    EXPECT_EQ(2u, ProfilerRuns());

    runner.Answer(profiler, Profile(Item("U-1", "C02ABC")));
    const std::string id = HostInfoUtil::GetHostID();
    EXPECT_EQ(Md5Sum("C02ABC"), id);
    runner.Answer(profiler, Profile(Item("U-9", "OTHER")));
    EXPECT_EQ(id, HostInfoUtil().GetHostID());
    EXPECT_EQ(3u, ProfilerRuns());

    EXPECT_FALSE(HostInfoUtil::IsHostIdUpdated());
    HostInfoUtil::UpdateHostId("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(HostInfoUtil::IsHostIdUpdated());
    EXPECT_EQ("0123456789abcdef0123456789abcdef", HostInfoUtil::GetHostID());
}

TEST_F(HostIdTest, HardwareProfileFailures)
{
    struct Case {
        bool started;
        std::string output;
        bool ok;
        const wchar_t* log;
    } cases[] = {
        {false, "", false, L"GetHardwareIDAndSerialNumberMac: No DATA Found"},
        {true, "not xml", false, L"GetHardwareIDAndSerialNumberMac: Root node is not array"},
        {true, "<plist version=\"1.0\"><dict/></plist>", false, L"Root node is not array"},
        {true, "<plist version=\"1.0\"><array><string>x</string></array></plist>", false,
         L"Dictionary Element Not found in Plist Array"},
        {true, "<plist version=\"1.0\"><array><dict><key>x</key><string>y</string></dict></array></plist>",
         false, L"_items key Not found in Dictionary"},
        {true,
         "<plist version=\"1.0\"><array><dict><key>_items</key><string>y</string></dict></array></plist>",
         true, nullptr},
    };
    for (const Case& c : cases) {
        CommandResult r;
        r.started = c.started;
        r.exitStatus = c.started ? 0 : -1;
        r.output = c.output;
        runner.Answer(profiler, r);
        qs_test::LogCapture logs;
        std::string uuid = "old";
        std::string serial = "old";
        EXPECT_EQ(c.ok, HostInfoUtil::GetHardwareIDAndSerialNumber(uuid, serial)) << c.output;
        EXPECT_EQ("", uuid);
        EXPECT_EQ("", serial);
        if (c.log != nullptr) {
            EXPECT_TRUE(logs.Contains(c.log)) << c.output;
        }
    }
    // Skipped keys and both values found in order.
    runner.Answer(profiler,
                  Profile("<dict><key>info</key><string>I</string><key>lastModified</key><string>L</string>"
                          "<key>platform_UUID</key><string>U-7</string>"
                          "<key>serial_number</key><string>S-7</string></dict>"));
    std::string uuid;
    std::string serial;
    EXPECT_TRUE(HostInfoUtil::GetHardwareIDAndSerialNumber(uuid, serial));
    EXPECT_EQ("U-7", uuid);
    EXPECT_EQ("S-7", serial);
}

TEST_F(HostInfoTest, OperatingSystemNameFromOneRun)
{
    const std::string swVers = Cmd("/usr/bin/sw_vers", "");
    struct Case {
        const char* output;
        const char* want;
        std::vector<const wchar_t*> failed;
    } cases[] = {
        {"ProductName:\tMac OS X\nProductVersion:\t10.11.6\nBuildVersion:\t15G31\n",
         "macOS 10.11.6 15G31",
         {}},
        {"ProductName:\tmacOS\nProductVersionExtra:\t(a)\nProductVersion:\t13.4.1\nBuildVersion:"
         "\t22F770820d\n",
         "macOS 13.4.1 22F770820d",
         {}},
        {"ProductName:  Debian GNU/Linux \r\nProductVersion:\t12.11\nBuildVersion:\t6.1.0",
         "Debian GNU/Linux 12.11 6.1.0",
         {}},
        {"ProductName:\t\nProductVersion:\t11.2\nBuildVersion:\n",
         "macOS 11.2",
         {L"productName", L"buildVersion"}},
        {"", "macOS", {L"productName", L"productVersion", L"buildVersion"}},
    };
    for (const Case& c : cases) {
        HostInfoUtil::ResetCaches();
        runner.Answer(swVers, c.output);
        const size_t before = runner.Commands().size();
        qs_test::LogCapture logs;
        EXPECT_EQ(c.want, HostInfoUtil::GetOSname()) << c.output;
        const std::vector<std::string> commands = runner.Commands();
        EXPECT_EQ(std::vector<std::string>{swVers},
                  std::vector<std::string>(commands.begin() + static_cast<long>(before), commands.end()))
            << c.output;
        for (const wchar_t* value : c.failed)
            EXPECT_TRUE(logs.Contains(std::wstring(L"GetOSnameMac: Failed to get ") + value)) << c.output;
        EXPECT_EQ(c.failed.size(), logs.Count(L"GetOSnameMac: Failed to get")) << c.output;
    }
    HostInfoUtil::ResetCaches();
    runner.FailToStart(swVers);
    EXPECT_EQ("macOS", HostInfoUtil::GetOSname());

    runner.Answer(swVers, "ProductName:\tmacOS\nProductVersion:\t11.2\n");
    HostInfoUtil::ResetCaches();
    EXPECT_EQ("macOS 11.2", HostInfoUtil::GetOSname());
    const size_t runs = runner.Commands().size();
    EXPECT_EQ("macOS 11.2", HostInfoUtil::GetFullOSName());
    EXPECT_EQ("macOS 11.2", HostInfoUtil::GetOSFullnameMac());
    EXPECT_EQ(runs, runner.Commands().size());
    EXPECT_EQ("macOS", HostInfoUtil::GetOSType());
    EXPECT_EQ("macOS", HostInfoUtil::GetOSTypeMac());
}

TEST_F(HostInfoTest, SnowLeopardOrAbove)
{
    struct Case {
        const char* version;
        bool want;
    } cases[] = {{"10.5.8\n", false}, {"10.6", true}, {"10.15.7\n", true}, {"11.0", true}, {"12.11", true},
                 {"9.9", false},      {"11", false},  {"x.6", false},      {"", false},    {"10.", false}};
    for (const Case& c : cases) {
        runner.Answer(Cmd("/usr/bin/sw_vers", " -productVersion"), c.version);
        EXPECT_EQ(c.want, HostInfoUtil::IsSnowLeopardOrAbove()) << c.version;
    }
}

TEST(HostInfo, NamesOfThisMachine)
{
    EXPECT_EQ(HostInfoUtil::GetHostname(), HostInfoUtil::GetHostnameFQDN());
    EXPECT_FALSE(HostInfoUtil::GetHostname().empty());
    EXPECT_NE("Unknown", HostInfoUtil::GetOSarch());
    EXPECT_EQ(qs_test::ShellRun("uname -m"), HostInfoUtil::GetOSarch() + "\n");
}

} // namespace
