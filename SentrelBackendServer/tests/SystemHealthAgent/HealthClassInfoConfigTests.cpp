#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using VELMAR_COMMON::SystemUtils;

namespace {

const std::string kServicesContent =
    R"({"ServicesMonitorInfo":{"UserNotification":false,"CollectHealth":true,"InfoList":["sshd"]}})";

std::string Envelope(const std::string& name, const std::string& content)
{
    return R"({"id":0,"name":")" + name + R"(","content":)" + content + "}";
}

struct ReadCase {
    const char* what;
    bool writeFile;
    std::string content;
    bool applied; // services {"sshd"}, notification of class 1 off
    bool readOk;  // what readHealthMonitorInfoFromFile answers
    mode_t mode = 0600;
};

} // namespace

TEST(HealthClassInfoConfig, ReadingGivesTheStateOfEachFileForm)
{
    const std::string plain = Envelope("HealthMonitorInfo", kServicesContent);
    const ReadCase cases[] = {
        {"no file", false, "", false, false},
        {"empty file", true, "", false, true},
        {"plain JSON", true, plain, true, true},
        {"netstring form", true, std::to_string(plain.size()) + ":" + plain + ",", true, true},
        {"enciphered", true, SystemUtils::EncryptData(plain, false), true, true},
        {"garbled hex", true, "0123456789abcdefzz", false, true},
        {"script request envelope", true, Envelope("AgentScriptRequest", kServicesContent), true, true},
        {"unknown envelope name", true, Envelope("NoSuchMessage", kServicesContent), false, true},
        {"null section", true, Envelope("HealthMonitorInfo", R"({"ServicesMonitorInfo":null})"), false, true},
        {"non-bool switch", true,
         Envelope("HealthMonitorInfo",
                  R"({"ServicesMonitorInfo":{"UserNotification":"no","InfoList":null}})"),
         false, true},
        {"deep nesting", true, std::string(100000, '[') + "content", false, true},
        {"writable by others", true, plain, false, false, 0666},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        qs_test::ScratchDir dir;
        const std::string path = dir / "HealthMonitor.info";
        if (c.writeFile) {
            dir.Write("HealthMonitor.info", c.content);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        CHealthClassInfoConfig store(path);
        EXPECT_EQ(store.getEnableUserNotification(1), !c.applied);
        EXPECT_EQ(store.getServicesToMonitor(),
                  c.applied ? std::set<std::wstring>{L"sshd"} : std::set<std::wstring>{});
        EXPECT_TRUE(store.getEnableCollectHealth(1));
        EXPECT_TRUE(store.getEnableCollectHealth(7));
        CPatchAgentMonitorDetails patch;
        store.getPatchAgentAppInfo(patch);
        EXPECT_TRUE(patch == CPatchAgentMonitorDetails());
        EXPECT_FALSE(store.IsChanged());
        EXPECT_EQ(store.readHealthMonitorInfoFromFile(path), c.readOk);
        // The store stays usable.
        store.setFilesToMonitor({"/etc/hosts"});
        EXPECT_TRUE(store.updateHealthMonitorInfoFile(false));
    }
}

TEST(HealthClassInfoConfig, ChangeTestsDecideWhatIsWritten)
{
    qs_test::ScratchDir dir;
    CHealthClassInfoConfig store(dir / "HealthMonitor.info");

    store.setServicesToMonitor({L"sshd", L"cron"});
    EXPECT_TRUE(store.IsChanged());
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));
    EXPECT_FALSE(store.IsChanged());

    store.setServicesToMonitor({L"SSHD", L"Cron"});
    EXPECT_FALSE(store.IsChanged());
    EXPECT_EQ(store.getServicesToMonitor(), (std::set<std::wstring>{L"SSHD", L"Cron"}));

    CProcMonitorDetails proc;
    proc.m_processName = L"a";
    store.setProcsToMonitor({proc});
    EXPECT_TRUE(store.IsChanged());
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));

    CPatchAgentMonitorDetails patch;
    patch.reset("Agent");
    patch.m_missingPatches = {L"KB1"};
    store.setPatchAgentAppInfo(patch);
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));
    patch.m_patchAgentName = "AGENT";
    patch.m_missingPatches = {L"kb1"};
    store.setPatchAgentAppInfo(patch);
    EXPECT_FALSE(store.IsChanged());

    CDiskEncAppMonitorDetails disk;
    disk.m_appName = "Vault";
    disk.m_locationStates[L"/"] = 1;
    store.setDiskEncAppsToMonitorList({{"Vault", disk}});
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));
    disk.m_locationStates[L"/data"] = 1;
    store.setDiskEncAppsToMonitorList({{"Vault", disk}});
    EXPECT_TRUE(store.IsChanged());

    // Switches: a new id or another value marks a change; asking stores true.
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));
    EXPECT_TRUE(store.getEnableUserNotification(7));
    EXPECT_FALSE(store.IsChanged());
    store.setEnableCollectHealth(6, true);
    EXPECT_FALSE(store.IsChanged());
    store.setEnableCollectHealth(6, false);
    EXPECT_TRUE(store.IsChanged());
}

TEST(HealthClassInfoConfig, UpdateWritesOnlyWhenNeededAndKeepsTheFlagWhenTheWriteFails)
{
    qs_test::ScratchDir dir;
    const std::string path = dir / "conf/HealthMonitor.info";
    CHealthClassInfoConfig store(path);
    EXPECT_TRUE(store.updateHealthMonitorInfoFile(false));
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing changed, nothing written";

    // A folder where the file should be: the write cannot happen.
    ASSERT_EQ(mkdir((dir / "conf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    store.setFilesToMonitor({"/etc/hosts"});
    qs_test::LogCapture log;
    EXPECT_FALSE(store.updateHealthMonitorInfoFile(false));
    EXPECT_TRUE(log.Contains(L"saveHealthMonitorInfoToFile: Failed to open Health monitor info file."));
    EXPECT_TRUE(log.Contains(L"updateHealthMonitorInfoFile: Health Monitor Info file update failed."));
    EXPECT_TRUE(store.IsChanged());

    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_TRUE(store.updateHealthMonitorInfoFile(false));
    EXPECT_FALSE(store.IsChanged());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir / "conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HealthClassInfoConfig, EverySectionSurvivesARoundTrip)
{
    qs_test::ScratchDir dir;
    const std::string path = dir / "HealthMonitor.info";
    CHealthClassInfoConfig store(path);

    store.setServicesToMonitor({L"sshd", L"crön"});
    CProcMonitorDetails proc;
    proc.m_processName = L"agent";
    proc.m_md5CheckSums = {"d41d8cd98f00b204e9800998ecf8427e"};
    CProcMonitorDetails unnamed;
    unnamed.m_md5CheckSums = {"00"};
    store.setProcsToMonitor({proc, unnamed});
    CPatchAgentMonitorDetails patch;
    patch.reset("Patcher");
    patch.m_searchCriteria = 2;
    patch.m_missingPatches = {L"KB2", L"KB1", L"KB2"};
    const std::string stamp("\x00\x80\xff\x7f\x00", 5);
    patch.m_lastScanDateTime = "2024-Mar-05 10:00:00";
    patch.m_lastScanTimeStamp = stamp;
    patch.m_lastMissingPatchesDetectionDateTime = "2024-Mar-05 11:00:00";
    patch.m_lastMissingPatchesDetectionTimeStamp = std::string("\x65\xe6\xf1\x80\x00", 5);
    patch.m_gracePeriod = 3;
    patch.m_scanInterval = 4;
    patch.m_missingPatchesListUpdateTime = 12345;
    store.setPatchAgentAppInfo(patch);
    CInstalledAppMonitorDetails app;
    app.m_appName = "Editor.*";
    app.m_regexEnabled = true;
    app.m_remediationMsg = "install it";
    store.setInstalledAppsToMonitorList({app});
    CDiskEncAppMonitorDetails disk;
    disk.m_appName = "Vault";
    disk.m_locationStates = {{L"/", 1}, {L"/data", 2}};
    store.setDiskEncAppsToMonitorList({{"Vault", disk}});
    store.setFilesToMonitor({"/etc/hosts", "/etc/passwd"});
    CCustomScriptDetails script;
    script.m_scriptName = "check";
    script.m_path = "/opt/check.sh";
    script.m_command = "sh /opt/check.sh";
    script.m_executionLevel = "System";
    script.m_outputKeys = {"a", "b"};
    store.setScriptsToMonitor({{"check", script}});
    store.setEnableUserNotification(6, false);
    store.setEnableCollectHealth(19, false);
    store.setEnableCollectHealth(8, false); // no section: never written
    ASSERT_TRUE(store.updateHealthMonitorInfoFile(false));

    const std::string stored = qs_test::ReadFile(path);
    EXPECT_EQ(stored.find("content"), std::string::npos) << "enciphered";
    const std::string plain = SystemUtils::DecryptData(stored, false);
    EXPECT_NE(plain.find("\n   "), std::string::npos) << "styled";

    CHealthClassInfoConfig read(path);
    EXPECT_EQ(read.getServicesToMonitor(), store.getServicesToMonitor());
    EXPECT_TRUE(read.getProcsToMonitor() == store.getProcsToMonitor());
    CPatchAgentMonitorDetails readPatch;
    read.getPatchAgentAppInfo(readPatch);
    EXPECT_EQ(readPatch.m_lastScanTimeStamp, stamp);
    EXPECT_EQ(readPatch.m_lastMissingPatchesDetectionTimeStamp, patch.m_lastMissingPatchesDetectionTimeStamp);
    EXPECT_EQ(readPatch.m_missingPatchesListUpdateTime, 0);
    readPatch.m_missingPatchesListUpdateTime = patch.m_missingPatchesListUpdateTime;
    EXPECT_TRUE(readPatch == patch) << readPatch.ToString().size();
    EXPECT_EQ(readPatch.m_missingPatches, patch.m_missingPatches);
    const auto apps = read.getInstalledAppsToMonitorList();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.begin()->m_appName, "Editor.*");
    EXPECT_TRUE(apps.begin()->m_regexEnabled);
    EXPECT_EQ(apps.begin()->m_remediationMsg, "");
    const auto disks = read.getDiskEncAppsToMonitorList();
    ASSERT_EQ(disks.count("Vault"), 1u);
    EXPECT_TRUE(disks.at("Vault") == disk);
    EXPECT_EQ(read.getFilesToMonitor(), store.getFilesToMonitor());
    EXPECT_EQ(CHealthClassInfoConfig::GetCustomScriptListAsString(read.getScriptsToMonitor()),
              CHealthClassInfoConfig::GetCustomScriptListAsString(store.getScriptsToMonitor()));
    EXPECT_FALSE(read.getEnableUserNotification(6));
    EXPECT_FALSE(read.getEnableCollectHealth(19));
    EXPECT_TRUE(read.getEnableCollectHealth(8));
    EXPECT_FALSE(read.IsChanged());
}
