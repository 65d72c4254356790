// The profile store: loading, the default-profile rules, saving and the
// migration of the gateway document kept in the user defaults.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tavio/Mac/UserDefaults.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "TavioTestSupport.h"
#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/RecordingLogSink.h"
#include "testsupport/tavioprofile/FakeVPNConfigurationFace.h"

using namespace Tavio;

namespace {

std::string Document(const std::string& name, const std::string& extra = "")
{
    return "<tavio_profile><name>" + name +
           "</name><num_controllers>1</num_controllers><controllers><controller><address>gw-" + name +
           ".example.com</address><description>GW " + name + "</description></controller></controllers>" +
           extra + "</tavio_profile>";
}

TavioProfilePtr Profile(const std::string& name)
{
    return TavioProfile::initWithConfigData(Document(name));
}

// One stored profile's dictionary form, as the store keeps it.
std::string StoredForm(const std::string& name, bool withAuth = true)
{
    std::string form = "<dict><key>name</key><string>" + name +
                       "</string><key>controllers</key><array><dict><key>address</key><string>gw-" + name +
                       "</string></dict></array>";
    if (withAuth)
        form += "<key>auth_profiles</key><array><dict><key>name</key><string>default</string></dict></array>";
    return form + "</dict>";
}

std::string Entry(const std::string& form)
{
    return "<dict><key>tavio_profile</key>" + form + "</dict>";
}

std::string Store(const std::string& profiles, const std::string& extra = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>profiles</key><array>" +
           profiles + "</array>" + extra + "</dict></plist>\n";
}

// True when the manager's own logger wrote a line holding the text.
bool ManagerLogged(const qs_test::LogCapture& log, const std::string& text)
{
    for (const qs_test::LogLine& line : log.Lines()) {
        if (line.logger == "TavioUI.TavioProfileManager" &&
            line.message.find(VELMAR_COMMON::Logging::Widen(text)) != std::wstring::npos)
            return true;
    }
    return false;
}

std::string Names(const TavioProfileManager& m)
{
    std::string out;
    for (const auto& p : m.tavioProfiles())
        out += (out.empty() ? "" : ",") + p->name().value_or("?");
    const TavioProfilePtr d = m.defaultProfile();
    return out + " default:" + (d ? d->name().value_or("?") : std::string("-"));
}

// The root dictionary of a written store, read back.
CFRef<CFDictionaryRef> ReadStore(const std::string& path)
{
    const std::string bytes = qs_test::ReadFile(path);
    const auto data = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    return CFRef<CFDictionaryRef>::Adopt(CFQCFDictionaryFromCFData(data.get()));
}

// Python's plistlib reads the file; its sorted top-level keys.
std::string PlistlibKeys(const std::string& path)
{
    const std::string command = "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                                "print(\",\".join(sorted(d)), len(d[\"profiles\"]))' '" +
                                path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

class ProfileStoreTest : public tavio_test::ScratchUserTest {
protected:
    void TearDown() override
    {
        SetVPNConfigurationFace(nullptr);
        ScratchUserTest::TearDown();
    }
    std::string StorePath() { return TavioProfileManager().profilePath(); }
    void WriteStore(const std::string& content)
    {
        root.Write(StorePath().substr(root.Path().size() + 1), content);
    }
    // Saves, checks the file with plistlib, and returns the manager's answer.
    bool Save(TavioProfileManager& m)
    {
        const bool saved = m.saveProfilesToConfigStore();
        if (saved) {
            EXPECT_NE(std::string::npos, PlistlibKeys(m.profilePath()).find("AppVersion,"))
                << PlistlibKeys(m.profilePath());
        }
        return saved;
    }
};

} // namespace

TEST_F(ProfileStoreTest, LoadingAndTheDefaultProfileRules)
{
    const struct {
        const char* what;
        std::string store; // empty: no file
        std::function<void(TavioProfileManager&)> change;
        const char* expected;
        const char* logged;
    } cases[] = {
        {"default names the second of three",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B")) + Entry(StoredForm("C")),
               "<key>default_profile</key><string>B</string>"),
         nullptr, "A,B,C default:B", nullptr},
        {"no default: the first becomes it, at the end",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B"))), nullptr, "B,A default:A",
         "Taking the first profile as default"},
        {"a default that names nobody",
         Store(Entry(StoredForm("A")), "<key>default_profile</key><string>Z</string>"), nullptr,
         "A default:A", "getProfileWithName - Failed to find tavio profile. Name - Z"},
        {"a new default replaces a stored profile of its name",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B")),
               "<key>default_profile</key><string>A</string>"),
         [](TavioProfileManager& m) {
             const TavioProfilePtr fresh = Profile("B");
             m.setDefaultProfile(fresh);
             EXPECT_EQ(fresh, m.defaultProfile());
             EXPECT_EQ(fresh, m.tavioProfiles().back());
         },
         "A,B default:B", nullptr},
        {"a new default replaces the default of its name",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B")),
               "<key>default_profile</key><string>A</string>"),
         [](TavioProfileManager& m) { m.setDefaultProfile(Profile("A")); }, "B,A default:A", nullptr},
        {"two of one name: the first found, both deleted", "",
         [](TavioProfileManager& m) {
             const TavioProfilePtr first = Profile("X");
             m.addTavioProfile(first);
             m.addTavioProfile(Profile("Y"));
             m.addTavioProfile(Profile("X"));
             EXPECT_EQ(first, m.getProfileWithName("X"));
             EXPECT_TRUE(m.deleteProfileWithName("X"));
             EXPECT_FALSE(m.deleteProfileWithName("X"));
         },
         "Y default:-", "addTavioProfile: Profile already exists with name X"},
        {"a listed profile made the default moves to the end",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B")),
               "<key>default_profile</key><string>B</string>"),
         [](TavioProfileManager& m) { m.setDefaultProfile(m.tavioProfiles().front()); }, "B,A default:A",
         nullptr},
        {"deleting the default clears it",
         Store(Entry(StoredForm("A")) + Entry(StoredForm("B")),
               "<key>default_profile</key><string>B</string>"),
         [](TavioProfileManager& m) { EXPECT_TRUE(m.deleteProfile(m.getProfileWithName("B"))); },
         "A default:-", nullptr},
        {"refused profiles change nothing",
         Store(Entry(StoredForm("A")), "<key>default_profile</key><string>A</string>"),
         [](TavioProfileManager& m) {
             m.setDefaultProfile(nullptr);
             m.setDefaultProfile(std::make_shared<TavioProfile>());
             m.addTavioProfile(nullptr);
             EXPECT_FALSE(m.deleteProfile(nullptr));
         },
         "A default:A", "setDefaultProfile: Failed to set new default profile. Error - Empty profile name"},
        {"a profile without auth_profiles is skipped with its line",
         Store(Entry(StoredForm("A", false)) + Entry(StoredForm("B")),
               "<key>default_profile</key><string>B</string>"),
         nullptr, "B default:B",
         "initializeWithAttributes: Exception caught  - Invalid tavio profile in config store "
         "(Authentication "
         "profile information not found in VPN profile)"},
        {"elements of wrong types are skipped",
         Store("<string>odd</string>" + Entry("<array/>") + Entry(StoredForm("A")),
               "<key>default_profile</key><integer>3</integer>"),
         nullptr, "A default:A", "Skipping profile 1: it holds no \"tavio_profile\" dictionary"},
        {"profiles of a wrong type",
         "<plist version=\"1.0\"><dict><key>profiles</key><string>x</string></dict></plist>", nullptr,
         " default:-", "initializeWithAttributes: No profiles in the store"},
        {"not a property list", "garbage", nullptr, " default:-",
         "loadProfilesFromConfigStore: Failed to load profiles. No profile found"},
        {"no store file", "", nullptr, " default:-",
         "loadProfilesFromConfigStore: No profile store yet. No profile found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qs_test::LogCapture log;
        std::remove(StorePath().c_str());
        if (!c.store.empty())
            WriteStore(c.store);
        TavioProfileManager m;
        m.loadProfilesFromConfigStore();
        if (c.change)
            c.change(m);
        EXPECT_EQ(c.expected, Names(m));
        if (c.logged) {
            EXPECT_TRUE(ManagerLogged(log, c.logged)) << c.logged;
        }
    }
}

TEST_F(ProfileStoreTest, SaveWritesTheFormatAndReadsBack)
{
    qs_test::LogCapture log;
    TavioProfileManager m;
    const TavioProfilePtr a = Profile("A");
    a->setUserName("alice");
    m.addTavioProfile(a);
    m.setDefaultProfile(Profile("B"));
    ASSERT_TRUE(Save(m));

    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(0, stat(m.profilePath().c_str(), &file));
    ASSERT_EQ(0, stat(m.profileDirectory().c_str(), &folder));
    EXPECT_EQ(0600u, file.st_mode & 0777);
    EXPECT_EQ(0700u, folder.st_mode & 0777);
    EXPECT_EQ("AppVersion,Version,default_profile,profiles 2\n", PlistlibKeys(m.profilePath()));
    const auto root = ReadStore(m.profilePath());
    EXPECT_EQ("2.0", TextValue(root.get(), "Version").value_or(""));
    EXPECT_EQ("B", TextValue(root.get(), "default_profile").value_or(""));

    TavioProfileManager again;
    EXPECT_TRUE(again.loadProfilesFromConfigStore());
    EXPECT_EQ("A,B default:B", Names(again));
    EXPECT_EQ("alice", again.getProfileWithName("A")->userName());

    // Cleared, then saved: an empty list and no default.
    EXPECT_TRUE(again.deleteAllProfiles());
    EXPECT_TRUE(Save(again));
    EXPECT_EQ("AppVersion,Version,profiles 0\n", PlistlibKeys(m.profilePath()));
    EXPECT_TRUE(ManagerLogged(log, "saveProfilesToConfigStore: Default profile not set"));
    TavioProfileManager empty;
    EXPECT_FALSE(empty.loadProfilesFromConfigStore());
    EXPECT_EQ(" default:-", Names(empty));
}

namespace {

const char* const kSavesPasswords = "<login><tavio_save_passwords>1</tavio_save_passwords></login>";

// Saves one profile with a saved password; whether the store holds it.
bool StoresPassword(const std::string& path)
{
    TavioProfileManager m;
    const TavioProfilePtr p = TavioProfile::initWithConfigData(Document("A", kSavesPasswords));
    p->setUserName("alice");
    p->setPassword("pa55word");
    m.addTavioProfile(p);
    m.setDefaultProfile(p);
    if (!m.saveProfilesToConfigStore())
        return true; // not what either caller expects
    return qs_test::ReadFile(path).find("<key>password</key>") != std::string::npos;
}

} // namespace

// A saved password goes into the store only under the key set of a VPN key
// file, as the VPN configurations' secrets do.
TEST_F(ProfileStoreTest, NoPasswordIsStoredUnderTheDevelopmentKeySet)
{
    const std::string path = StorePath();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(::setenv(tavio_test::kVPNKeyUndecided, "1", 1), 0);
    EXPECT_EXIT(
        std::exit(!Tavio::VPNKeySetProtectsSecrets() && !StoresPassword(path) &&
                          qs_tavio::Logged("VPN secret not stored: no VPN key file; the development key "
                                           "set must not protect secrets") &&
                          qs_test::ReadFile(path).find("alice") != std::string::npos
                      ? 0
                      : 1),
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(tavio_test::kVPNKeyUndecided);

    ASSERT_TRUE(Tavio::VPNKeySetProtectsSecrets());
    EXPECT_TRUE(StoresPassword(path));
}

TEST_F(ProfileStoreTest, AFailedWriteLeavesTheOldFileWhole)
{
    TavioProfileManager m;
    m.setDefaultProfile(Profile("A"));
    ASSERT_TRUE(Save(m));
    const std::string before = qs_test::ReadFile(m.profilePath());
    for (int i = 0; i < 20; ++i)
        m.addTavioProfile(Profile("P" + std::to_string(i)));

    // The file-size limit cuts the new file short: a real write failure.
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    qs_test::LogCapture log;
    const bool written = m.saveProfilesToConfigStore();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(written);
    EXPECT_EQ(before, qs_test::ReadFile(m.profilePath()));
    EXPECT_TRUE(ManagerLogged(log, "saveProfilesToConfigStore: Failed to write"));
    EXPECT_EQ(21u, m.tavioProfiles().size());
}

TEST_F(ProfileStoreTest, ALegacyStoreIsKeptUntilItsProfileIsRebuilt)
{
    qs_tavio::FakeVPNConfigurationFace face;
    face.configurations["GW A"] = {"alice", ""};
    SetVPNConfigurationFace(&face);
    const std::string legacy =
        "<plist version=\"1.0\"><dict><key>controller_list</key><dict><key>controller_list</key><array><dict>"
        "<key>c</key><dict><key>address</key><string>gw-A.example.com</string><key>description</key>"
        "<string>GW A</string></dict></dict></array></dict><key>UserDefault</key><dict><key>UserDefault</key>"
        "<string>GW A</string></dict></dict></plist>";
    WriteStore(legacy);

    TavioProfileManager m;
    EXPECT_TRUE(m.loadProfilesFromConfigStore());
    ASSERT_EQ(1u, m.tavioProfiles().size());
    const TavioProfilePtr converted = m.defaultProfile();
    ASSERT_TRUE(converted);
    EXPECT_FALSE(converted->isInititalized());
    EXPECT_EQ("alice", converted->userName());

    // Saving now would write an empty profile: the file stays as it is.
    qs_test::LogCapture log;
    EXPECT_FALSE(m.saveProfilesToConfigStore());
    EXPECT_EQ(legacy, qs_test::ReadFile(m.profilePath()));
    EXPECT_TRUE(
        ManagerLogged(log, "saveProfilesToConfigStore: The default profile is a converted legacy profile"));

    // Rebuilt from its gateway, it saves normally, credentials included.
    converted->updateTavioProfileWithConfigXMLData(Document("A"));
    ASSERT_TRUE(Save(m));
    TavioProfileManager again;
    EXPECT_TRUE(again.loadProfilesFromConfigStore());
    EXPECT_EQ("A default:A", Names(again));
    EXPECT_EQ("alice", again.defaultProfile()->userName());
}

TEST_F(ProfileStoreTest, MigrationFromTheUserDefaults)
{
    qs_test::LogCapture log;
    TavioProfileManager m;
    EXPECT_FALSE(m.checkAndInitializeWithLegacyConfigData());
    EXPECT_TRUE(ManagerLogged(log, "Lagecy config data not avaialble in user defaults"));

    const struct {
        std::string document;
        bool migrated;
        const char* logged;
    } cases[] = {
        {"not a document", false, "Failed to initialize Tavio Profile. Error - "},
        {"<tavio_profile><name>NoGateway</name></tavio_profile>", false,
         "Failed to initialize Tavio Profile. Error - Controller information not found in VPN profile"},
        {Document("Old", "<ike><psk_encrypted>PSKMARKER</psk_encrypted></ike>"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        qs_tavio::ClearLoggedLines();
        log.Clear();
        UserDefaults defaults;
        defaults.SetData(kLegacyConfigDataKey, c.document);
        ASSERT_TRUE(defaults.Synchronize());
        EXPECT_EQ(c.migrated, m.checkAndInitializeWithLegacyConfigData());
        if (c.logged) {
            EXPECT_TRUE(ManagerLogged(log, c.logged));
        }
        for (const auto& line : qs_tavio::LoggedLines())
            EXPECT_EQ(std::string::npos, line.text.find("PSKMARKER")) << line.text;
        EXPECT_EQ(0u, log.Count(L"PSKMARKER"));
        EXPECT_EQ(c.document, UserDefaults().DataForKey(kLegacyConfigDataKey).value_or(""))
            << "the entry stays";
    }
    EXPECT_EQ("Old default:Old", Names(m));
    TavioProfileManager again;
    EXPECT_TRUE(again.loadProfilesFromConfigStore());
    EXPECT_EQ("Old default:Old", Names(again));
    EXPECT_EQ("AppVersion,Version,default_profile,profiles 1\n", PlistlibKeys(m.profilePath()));
}

TEST_F(ProfileStoreTest, SharedManagerLoadsOnce)
{
    WriteStore(Store(Entry(StoredForm("A")), "<key>default_profile</key><string>A</string>"));
    TavioProfileManager& shared = TavioProfileManager::sharedManager();
    EXPECT_EQ(&shared, &TavioProfileManager::sharedManager());
    EXPECT_EQ("A default:A", Names(shared));
}
