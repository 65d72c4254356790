#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <set>

#include "SentrelBackendServer/SystemHealthAgent/FileCheckHealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/tests/SystemHealthAgent/VerdictRecords.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using namespace VELMAR_COMMON;
using FileCheck = CFileCheckHealthClassInfoFactory;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

std::string Entry(const std::string& text)
{
    return qs_test::Counted(text);
}

std::string List(std::initializer_list<std::string> paths)
{
    std::string value;
    for (const std::string& path : paths)
        value += Entry(path);
    return value;
}

CApplicationInfo App(const std::string& name, HRESULT status, const std::map<UINT16, std::string>& attributes)
{
    return qs_test::VerdictApp(name, status, attributes);
}

CHealthClassInfo Verdict(HRESULT status, std::initializer_list<CApplicationInfo> apps)
{
    return qs_test::VerdictClass(18, status, apps);
}

class FileCheckClassTest : public ::testing::Test {
protected:
    std::unique_ptr<FileCheck> Make(const std::set<std::string>& files)
    {
        m_config.setFilesToMonitor(files);
        return std::make_unique<FileCheck>(&m_config);
    }
    HRESULT Evaluate(FileCheck& check, CHealthClassInfo info)
    {
        m_messages = std::make_unique<CShaMessages>();
        return check.ProcessHealthResponse(info, 1, TRUE, *m_messages, m_handler);
    }
    std::list<std::wstring> Messages() { return m_messages->GetMessageList(); }

    qs_test::ScratchDir m_dir;
    CHealthClassInfoConfig m_config{m_dir / "HealthMonitor.info"};
    qs_test::RecordingRemediationHandler m_handler;
    std::unique_ptr<CShaMessages> m_messages;
};

} // namespace

TEST(FileCheckListTest, ParseFileListStr)
{
    const struct {
        const char* what;
        std::string value;
        HRESULT result;
        std::set<std::string> files;
    } cases[] = {
        {"doubled slashes", Entry("/a//b"), 0, {"/a/b"}},
        {"empty value", "", 0, {}},
        {"a zero-length entry is skipped", List({"/x", "", "/y"}), 0, {"/x", "/y"}},
        {"one byte", std::string(1, '\x05'), kFail, {}},
        {"a spare byte at the end", List({"/x"}) + std::string(1, '\0'), kFail, {"/x"}},
        {"a length past the end", std::string("\x00\x09/a", 4), kFail, {}},
        {"a length of 0xFFFF", std::string("\xFF\xFF/a", 4), kFail, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> files;
        EXPECT_EQ(FileCheck::ParseFileListStr(c.value, files), c.result);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(FileCheckClassTest, CollectionReportsPresentFilesWithTheirFacts)
{
    const std::string file = m_dir.Write("one/report.txt", "");
    const std::string twin = m_dir.Write("two/report.txt", "x");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    auto check = Make({file, twin, m_dir.Path(), m_dir / "fifo", m_dir / "missing", "~/report.txt"});

    CHealthClassInfo info;
    ASSERT_EQ(check->GetHealth(info), 0);
    EXPECT_EQ(static_cast<int>(info.m_classId), 18);
    EXPECT_EQ(info.m_hrStatus, 0);
    EXPECT_TRUE(info.m_bCompare);
    const std::string dirName = m_dir.Path().substr(m_dir.Path().rfind('/') + 1);
    std::set<std::string> keys;
    for (const auto& [key, app] : info.m_applicationMap)
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"FileCheck", "report.txt_" + file, "report.txt_" + twin,
                                           dirName + "_" + m_dir.Path(), "fifo_" + m_dir / "fifo"}));

    const CApplicationInfo& app = info.m_applicationMap["report.txt_" + file];
    EXPECT_EQ(app.m_strName, "report.txt") << "both copies keep the file name";
    EXPECT_EQ(info.m_applicationMap["report.txt_" + twin].m_strName, "report.txt");
    const std::map<UINT16, std::string> expected = {
        {1, "report.txt"}, {2, file}, {3, kEmptyMd5}, {5, "NSFileTypeRegular"}};
    std::map<UINT16, std::string> got;
    for (const auto& [id, attribute] : app.m_attributeMap) {
        got[id] = attribute.m_strValue;
        EXPECT_EQ(attribute.m_usLength, attribute.m_strValue.size());
    }
    EXPECT_EQ(got, expected) << "no version attribute";

    const auto& folder = info.m_applicationMap[dirName + "_" + m_dir.Path()].m_attributeMap;
    EXPECT_EQ(folder.at(5).m_strValue, "NSFileTypeDirectory");
    EXPECT_EQ(folder.count(3), 0u);
    const auto& fifo = info.m_applicationMap["fifo_" + m_dir / "fifo"].m_attributeMap;
    EXPECT_EQ(fifo.count(3), 0u) << "reported without a digest, and not waited for";
    EXPECT_EQ(fifo.at(2).m_strValue, m_dir / "fifo");

    const std::string& vars = info.m_applicationMap["FileCheck"].m_attributeMap.at(6).m_strValue;
    EXPECT_EQ(vars.size(), 99u);
    EXPECT_EQ(vars, Entry("applications") + Entry("/Applications") + Entry("userbin") + Entry("/usr/bin") +
                        Entry("userlocalbin") + Entry("/usr/local/bin") + Entry("usersbin") +
                        Entry("/usr/sbin"));

    check->setEnableCollectHealth(false);
    CHealthClassInfo untouched;
    untouched.m_hrStatus = 7;
    EXPECT_EQ(check->GetHealth(untouched), 0);
    EXPECT_EQ(untouched.m_hrStatus, 7);
    EXPECT_TRUE(untouched.m_applicationMap.empty());
}

TEST_F(FileCheckClassTest, UnhealthyFilesGiveMessagesAndFailedChecks)
{
    auto check = Make({});
    const HRESULT result = Evaluate(
        *check, Verdict(1, {App("FileCheck", 0, {}), App("a", 1, {{32, "/need/a"}}),
                            App("b", 1, {{33, "b"}, {2, "/forbidden/b"}}), App("c", 1, {{34, "/bad/c"}}),
                            App("d", 1, {{32, "/need/d"}, {35, "Install d from the portal."}}),
                            App("e", 0, {{32, "/e"}}), App("f", 1, {})}));
    EXPECT_EQ(result, kFail);
    EXPECT_EQ(Messages(),
              (std::list<std::wstring>{L"\nFileCheck:\r", L"Install d from the portal.\r",
                                       L"Following files are missing - [/need/a].\r",
                                       L"Following files are not allowed - [/forbidden/b, /bad/c].\r"}));
    const Json::Value result_ = check->getLastHealthCheckResult()["file_check"];
    EXPECT_EQ(result_["apt"].asString(), "UNHEALTHY");
    const Json::Value& failed = result_["failed_checks"];
    EXPECT_EQ(failed["missing_files"].size(), 2u) << "the message replaces only the text";
    EXPECT_EQ(failed["missing_files"][1].asString(), "/need/d");
    EXPECT_EQ(failed["not_allowed"][0].asString(), "/forbidden/b");
    EXPECT_EQ(failed["md5_mismatch_files"][0].asString(), "/bad/c");

    // No finding at all: success, the header alone is not handed over.
    EXPECT_EQ(Evaluate(*check, Verdict(1, {App("f", 1, {})})), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(check->getLastHealthCheckResult()["file_check"].isMember("failed_checks"));
}

TEST_F(FileCheckClassTest, NotificationOffKeepsTheFailedChecksOnly)
{
    auto check = Make({});
    const std::string off(1, '\0');
    EXPECT_EQ(Evaluate(*check, Verdict(1, {App("a", 1, {{32, "/need/a"}, {65529, off}}),
                                           App("b", 1, {{33, "/b"}, {65529, ""}})})),
              kFail);
    EXPECT_TRUE(Messages().empty());
    const Json::Value failed = check->getLastHealthCheckResult()["file_check"]["failed_checks"];
    EXPECT_EQ(failed["missing_files"][0].asString(), "/need/a");
    EXPECT_EQ(failed["not_allowed"][0].asString(), "/b");
    EXPECT_FALSE(m_config.getEnableUserNotification(18));
    EXPECT_EQ(FileCheck::logger().Level(), std::optional<LogLevel>(LogLevel::Error));

    EXPECT_EQ(Evaluate(*check, Verdict(1, {App("a", 1, {{32, "/need/a"}})})), kFail);
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(m_config.getEnableUserNotification(18));
    EXPECT_NE(FileCheck::logger().Level(), std::optional<LogLevel>(LogLevel::Error));
}

TEST_F(FileCheckClassTest, TheServersListReplacesTheWatchedFilesOnlyWhenItDiffers)
{
    auto check = Make({"/old"});
    const struct {
        const char* what;
        std::optional<std::string> value;
        std::set<std::string> watched;
    } cases[] = {
        {"no list", std::nullopt, {"/old"}},
        {"an empty value", "", {"/old"}},
        {"a list of empty entries", List({"", ""}), {"/old"}},
        {"a broken list", List({"/new"}) + "\x01", {"/old"}},
        {"a new list, healthy evaluation", List({"/new//a", "/new/b"}), {"/new/a", "/new/b"}},
        {"the list corrected in letter case", List({"/NEW/A", "/new/b"}), {"/NEW/A", "/new/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<UINT16, std::string> attributes;
        if (c.value)
            attributes[36] = *c.value;
        EXPECT_EQ(Evaluate(*check, Verdict(0, {App("FileCheck", 0, attributes)})), 0);
        EXPECT_EQ(check->FilesToMonitor(), c.watched);
        EXPECT_EQ(m_config.getFilesToMonitor(), c.watched);
        EXPECT_EQ(check->getLastHealthCheckResult()["file_check"]["apt"].asString(), "HEALTHY");
    }

    // A new object reads the stored list.
    FileCheck again(&m_config);
    EXPECT_EQ(again.FilesToMonitor(), (std::set<std::string>{"/NEW/A", "/new/b"}));
}

TEST_F(FileCheckClassTest, AListCorrectedOnlyInLetterCaseWatchesTheNewFile)
{
    const std::string wrong = m_dir.Write("etc/Foo", "old");
    const std::string right = m_dir.Write("etc/foo", "");
    auto check = Make({wrong});
    ASSERT_TRUE(m_config.updateHealthMonitorInfoFile(false));
    CHealthClassInfo before;
    ASSERT_EQ(check->GetHealth(before), 0);
    EXPECT_EQ(before.m_applicationMap.count("Foo_" + wrong), 1u);

    EXPECT_EQ(Evaluate(*check, Verdict(0, {App("FileCheck", 0, {{36, List({right})}})})), 0);
    CHealthClassInfo after;
    ASSERT_EQ(check->GetHealth(after), 0);
    EXPECT_EQ(after.m_applicationMap.count("Foo_" + wrong), 0u);
    ASSERT_EQ(after.m_applicationMap.count("foo_" + right), 1u);
    EXPECT_EQ(after.m_applicationMap["foo_" + right].m_attributeMap.at(3).m_strValue, kEmptyMd5);
    // The store writes the corrected list back.
    EXPECT_TRUE(m_config.IsChanged());
    EXPECT_EQ(m_config.getFilesToMonitor(), std::set<std::string>{right});
}
