#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <log4cxx/logger.h>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/Mac/PropertyListFile.h"
#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/appmanager/LogHelperCollection.h"
#include "Tavio/common/utils/LogHelper.h"
#include "TavioTestSupport.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/TimeZone.h"

namespace {

using Tavio::AppConfigurationInfo;
using Tavio::LogHelper;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kFolderName = "Quillgate_Sentrel_jdoe_14_05_09";

std::chrono::system_clock::time_point LocalTime(int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 7;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return out;
}

std::string Q(const std::string& text)
{
    return ::ExecuteCommandHelper::QuoteShellWord(text);
}

class LogHelperTest : public tavio_test::ScratchUserTest {
protected:
    void SetUp() override
    {
        ScratchUserTest::SetUp();
        Keep("HOME", m_home);
        Keep("TMPDIR", m_tmp);
        setenv("HOME", "/h", 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        mkdir((root / "tmp").c_str(), 0700);
        seams.now = [this] { return m_now; };
        seams.userName = [] { return std::string("jdoe"); };
        seams.documentsFolder = [this] { return root / "Documents"; };
        seams.networkInfo = [] { return std::string("NetworkInfo: { }"); };
        seams.profilePath = [this] { return root / "store/korvelnetworks.plist"; };
    }
    void TearDown() override
    {
        Restore("HOME", m_home);
        Restore("TMPDIR", m_tmp);
        ScratchUserTest::TearDown();
    }

    void Keep(const char* name, std::optional<std::string>& slot)
    {
        const char* v = std::getenv(name);
        slot = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void Restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    std::string Archive(const std::string& name = kFolderName) const
    {
        return root / ("Documents/Quillgate Sentrel/" + name + ".tar");
    }
    // The archive's members, one a line.
    std::string Listing(const std::string& archive) const { return Shell("tar -tjf " + Q(archive)); }

    qs_test::TimeZone tz{"UTC"};
    std::chrono::system_clock::time_point m_now = LocalTime(14, 5, 9);
    Tavio::LogCollectionSeams seams;
    std::optional<std::string> m_home, m_tmp;
};

// Every source of the table, with a file name that a shell would split.
TEST_F(LogHelperTest, CollectionPacksTheTabledEntriesIntoOneFolder)
{
    const std::string logs = AppConfigurationInfo::GetLogDir();
    root.Write(logs.substr(root.Path().size() + 1) + "/TavioUI_a.log", "ui");
    root.Write(logs.substr(root.Path().size() + 1) + "/TavioUI_odd 'q' \"d\"\nx.log", "odd");
    root.Write(logs.substr(root.Path().size() + 1) + "/TavioPlugin_b.log", "plugin");
    root.Write(logs.substr(root.Path().size() + 1) + "/Other.log", "not copied");
    root.Write("Library/Logs/Quillgate Sentrel/VPNService_1.log", "service");
    root.Write("Library/Logs/DiagnosticReports/keeperd_1.crash", "k");
    root.Write("Library/Logs/DiagnosticReports/neagent_1.crash", "n");
    root.Write("Users/a/Library/Logs/DiagnosticReports/Quillgate Sentrel_1.crash", "u");
    root.Write("Library/Preferences/SystemConfiguration/preferences.plist", "p");
    root.Write("var/log/install.log", "install");
    root.Write("store/korvelnetworks.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Profiles</key><array><dict>"
               "<key>name</key><string>Work</string><key>password</key><string>c2VjcmV0</string>"
               "<key>psk_encrypted</key><string>cHNr</string></dict></array></dict></plist>");
    Tavio::UserDefaults defaults;
    defaults.SetString("password", "hunter2");
    defaults.SetString("LogLevel", "4");
    ASSERT_TRUE(defaults.Synchronize());

    Tavio::TavioErrorPtr error;
    const auto archive = LogHelper::collectLogs(&error, seams);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Archive(), *archive);
    EXPECT_EQ(nullptr, error);

    const std::string listing = Listing(*archive);
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(0u, line.rfind(std::string(kFolderName) + "/", 0)) << line;
    for (const char* entry :
         {"/Logs/TavioUI_a.log", "/Logs/TavioPlugin_b.log", "/korvelnetworks.plist",
          "/VPNServiceLogs/VPNService_1.log", "/VPNServiceCrashReports/keeperd_1.crash",
          "/UICrashReports/Quillgate Sentrel_1.crash", "/AgentCrashReports/neagent_1.crash",
          "/SystemConfiguration/preferences.plist", "/install.log"})
        EXPECT_THAT(listing, HasSubstr(kFolderName + std::string(entry))) << entry;
    EXPECT_THAT(listing, Not(HasSubstr("Other.log")));

    // The odd name reaches the archive whole.
    const std::string out = root / "out";
    mkdir(out.c_str(), 0700);
    Shell("tar -xjf " + Q(*archive) + " -C " + Q(out));
    EXPECT_EQ("odd", qs_test::ReadFile(out + "/" + kFolderName + "/Logs/TavioUI_odd 'q' \"d\"\nx.log"));

    // The store's copy keeps the profiles without their secrets.
    const std::string copy = qs_test::ReadFile(out + "/" + kFolderName + "/korvelnetworks.plist");
    EXPECT_THAT(copy, HasSubstr("Work"));
    EXPECT_THAT(copy, Not(HasSubstr("password")));
    EXPECT_THAT(copy, Not(HasSubstr("psk_encrypted")));

    EXPECT_TRUE(qs_tavio::Logged("Exception caught while copying system logs. Exception - "));
    EXPECT_TRUE(qs_tavio::Logged("User Defaults - "));
    for (const auto& line : qs_tavio::LoggedLines())
        EXPECT_THAT(line.text, Not(HasSubstr("hunter2")));

    // The product's and the agent's crash reports go; keeperd's stay.
    EXPECT_FALSE(Tavio::FileExists(root / "Library/Logs/DiagnosticReports/neagent_1.crash"));
    EXPECT_FALSE(
        Tavio::FileExists(root / "Users/a/Library/Logs/DiagnosticReports/Quillgate Sentrel_1.crash"));
    EXPECT_TRUE(Tavio::FileExists(root / "Library/Logs/DiagnosticReports/keeperd_1.crash"));
}

TEST_F(LogHelperTest, EmptySourcesStillGiveTheFoldersAndALaterCollectionReplacesTheArchive)
{
    mkdir((root / "Library").c_str(), 0700);
    mkdir((root / "Library/Logs").c_str(), 0700);
    mkdir((root / "Library/Logs/DiagnosticReports").c_str(), 0700);
    const auto first = LogHelper::collectLogs(nullptr, seams);
    ASSERT_TRUE(first);
    const std::string listing = Listing(*first);
    for (const char* folder : {"VPNServiceCrashReports/", "UICrashReports/", "AgentCrashReports/"})
        EXPECT_THAT(listing, HasSubstr(kFolderName + std::string("/") + folder)) << folder;

    m_now = LocalTime(14, 6, 0);
    const auto second = LogHelper::collectLogs(nullptr, seams);
    ASSERT_TRUE(second);
    EXPECT_EQ(Archive("Quillgate_Sentrel_jdoe_14_06_00"), *second);
    EXPECT_EQ(std::vector<std::string>{"Quillgate_Sentrel_jdoe_14_06_00.tar"},
              Tavio::ContentsOfDirectory(root / "Documents/Quillgate Sentrel", nullptr).value());
    // The earlier collection folder went with the base folder.
    EXPECT_EQ(std::vector<std::string>{"Quillgate_Sentrel_jdoe_14_06_00"},
              Tavio::ContentsOfDirectory(AppConfigurationInfo::GetLogTarFilePath(), nullptr).value());
}

TEST_F(LogHelperTest, TarFailureGivesNoArchiveAndErrorWithoutCleanup)
{
    root.Write("Library/Logs/DiagnosticReports/neagent_1.crash", "n");
    qs_test::FakeCommandRunner runner; // every command exits 127
    Tavio::TavioErrorPtr error;
    EXPECT_FALSE(LogHelper::collectLogs(&error, seams));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("TavioErrorDomainLogs", error->domain);
    EXPECT_EQ(1002, error->code);
    EXPECT_TRUE(qs_tavio::Logged(
        "Exception caught while creating tar file. Exception - Failed to create log bundle"));
    EXPECT_TRUE(Tavio::FileExists(root / "Library/Logs/DiagnosticReports/neagent_1.crash"));
    // The paths reach tar as positional parameters of a fixed script.
    ASSERT_FALSE(runner.Commands().empty());
    EXPECT_THAT(runner.Commands().back(), HasSubstr("exec tar -cjvf \"$2\" -- \"$3\""));
}

// The manager's collection answers once: the archive's path, or no path and
// the error.
TEST_F(LogHelperTest, ManagersCollectionAnswersOnceWithThePathOrTheError)
{
    struct Answer {
        std::string path;
        Tavio::TavioErrorPtr error;
    };
    std::vector<Answer> answers;
    const auto record = [&answers](const std::string& path, Tavio::TavioErrorPtr error) {
        answers.push_back({path, error});
    };
    Tavio::LogHelperCollection collection(nullptr, seams);
    collection.collectLogs(record);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(Archive(), answers[0].path);
    EXPECT_EQ(nullptr, answers[0].error);
    {
        qs_test::FakeCommandRunner runner; // every command exits 127
        collection.collectLogs(record);
    }
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ("", answers[1].path);
    ASSERT_NE(nullptr, answers[1].error);
    EXPECT_EQ(1002, answers[1].error->code);
}

TEST_F(LogHelperTest, BaseFolderThatIsALinkIsRefusedAndNotFollowed)
{
    const std::string elsewhere = root / "elsewhere";
    root.Write("elsewhere/keep.txt", "kept");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), AppConfigurationInfo::GetLogTarFilePath().c_str()));
    Tavio::TavioErrorPtr error;
    EXPECT_FALSE(LogHelper::collectLogs(&error, seams));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(1002, error->code);
    EXPECT_EQ(std::vector<std::string>{"keep.txt"}, Tavio::ContentsOfDirectory(elsewhere, nullptr).value());
}

TEST_F(LogHelperTest, CollectionFolderIsPrivate)
{
    const std::string folder = LogHelper::prepareForLogCollection(seams);
    EXPECT_EQ(AppConfigurationInfo::GetLogTarFilePath() + "/" + kFolderName, folder);
    for (const std::string& path : {AppConfigurationInfo::GetLogTarFilePath(), folder}) {
        struct stat st {};
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777u) << path;
    }
    EXPECT_FALSE(LogHelper::zipDirectory(root / "missing", seams));
}

// The sink's levels: the bridge level filters, the table maps.
TEST(LogHelperSinkTest, LevelsFilterAndMap)
{
    using VELMAR_COMMON::LogLevel;
    std::vector<std::pair<LogLevel, std::string>> seen;
    VELMAR_COMMON::Logging::SetCaptureSink(
        [&](LogLevel level, const std::string& logger, const std::wstring& m) {
            if (logger == "TavioUI.ApplicationManager")
                seen.emplace_back(level, std::string(m.begin(), m.end()));
        });
    const int before = get_log_level();
    set_log_level(2);
    for (int level = 1; level <= 6; ++level)
        LogHelper::WriteLogMessage(level, ("line " + std::to_string(level)).c_str());
    set_log_level(6);
    LogHelper::WriteLogMessage(3, "three");
    LogHelper::WriteLogMessage(4, "four");
    LogHelper::WriteLogMessage(6, "six");
    set_log_level(before);
    VELMAR_COMMON::Logging::SetCaptureSink(nullptr);

    const std::vector<std::pair<LogLevel, std::string>> expected = {{LogLevel::Fatal, "line 1"},
                                                                    {LogLevel::Error, "line 2"},
                                                                    {LogLevel::Debug, "three"},
                                                                    {LogLevel::Info, "four"},
                                                                    {LogLevel::Debug, "six"}};
    EXPECT_EQ(expected, seen);
}

TEST_F(LogHelperTest, ShippedConfigurationWritesTheUILogAndTakesTheLogLevel)
{
    Tavio::UserDefaults defaults;
    defaults.SetString("LogLevel", "2");
    ASSERT_TRUE(defaults.Synchronize());
    // The user's home as the machine names it; its files lie below the root.
    setenv("HOME", "/home", 1);
    const std::string home = root / "home";
    const int before = get_log_level();
    // The process's other loggers (a hosted agent plug-in's) keep theirs.
    const log4cxx::LoggerPtr rootLogger = log4cxx::Logger::getRootLogger();
    const log4cxx::LevelPtr rootLevel = rootLogger->getLevel();
    rootLogger->setLevel(log4cxx::Level::getInfo());
    ASSERT_TRUE(
        LogHelper::initializeAgentLoggerFrom(QS_SOURCE_DIR "/Tavio/taviovpn-bundle/Resources/tavio_log.xml"));
    EXPECT_EQ(rootLogger->getLevel(), log4cxx::Level::getInfo());
    rootLogger->setLevel(rootLevel);
    EXPECT_EQ(2, get_log_level());
    LogHelper::WriteLogMessage(2, "written to the file");
    set_log_level(before);
    VELMAR_COMMON::Logging::ConfigureQuiet();
    const std::string log = qs_test::ReadFile(home + "/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log");
    EXPECT_THAT(log, HasSubstr("InitializeLogger: MacTavio : Agent Version - "));
    EXPECT_THAT(log, HasSubstr("written to the file"));
}

TEST_F(LogHelperTest, MissingOrDamagedConfigurationLeavesLoggingUnconfigured)
{
    const std::string damaged = root.Write("tavio_log.xml", "<log4j:configuration><appender");
    for (const std::string& path : {damaged, root / "missing.xml"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LogHelper::initializeAgentLoggerFrom(path));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        EXPECT_THAT(err, HasSubstr(path));
    }
}

} // namespace
