// The interface health-state store: round trips through a new holder, the
// file's layers read back by openssl and Python, merging rules and bad files.
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using namespace VELMAR_COMMON;

namespace {

// Gives each test its own HOME inside a scratch folder, so the holder's settings folder lies there
// and the user's real health state is neither read nor overwritten.
class HealthStateStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        // Copied into a string at once, because a later setenv may invalidate the pointer that
        // getenv returned.
        m_oldHome = home ? home : "";
        setenv("HOME", (m_root / "home").c_str(), 1);
    }
    void TearDown() override
    {
        // The key set belongs to the whole process. One test installs its own, and without this
        // reset the following tests would inherit it.
        Crypto::ResetForTests();
        setenv("HOME", m_oldHome.c_str(), 1);
    }

    std::string Folder()
    {
        return StringUtils::convertWideStringToString(MacAgentSystemInfo::GetLocalSettingsFolder());
    }
    std::string FilePath() { return Folder() + "/HealthState.info"; }
    // A file holding the enciphered plain text, as the holder writes it.
    void WritePlain(const std::string& plain)
    {
        // The folder may not exist yet when a test writes the file before any holder has saved, so
        // it is created here first.
        ASSERT_TRUE(qs_posix::CreateFolders(Folder(), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(FilePath(), SystemUtils::EncryptData(plain, false)));
    }

    qs_test::ScratchDir m_root;
    std::string m_oldHome;
};

// The MAC address is given in upper case with colons and the last flag is set, so that the round
// trip can show what the store changes or drops.
CNetworkInterfaceHealthInfo Record(const std::wstring& name, const std::string& opaque, int quiet = 4)
{
    return CNetworkInterfaceHealthInfo(name, INTERFACE_WIRELESS, L"Wi-Fi " + name, "00:1A:2B:3C:4D:5E",
                                       "10.0.0.2", opaque, "2018-Jan-05 14:03:21", "1515161001", quiet, true);
}

std::string Netstring(const std::string& text)
{
    // The length counts bytes, not characters, and the closing comma is not part of it: "[1,2]"
    // becomes "5:[1,2],".
    return std::to_string(text.size()) + ":" + text + ",";
}

std::string Item(const std::string& ifList, const std::string& name = "AgentHealthStateInfo")
{
    // Wraps a list in the message envelope and frames it. For "[]" and the default name the JSON
    // is 62 bytes long, so the item starts with "62:".
    return Netstring("{\"content\":{\"ifList\":" + ifList + "},\"id\":0,\"name\":\"" + name + "\"}");
}

// One record as the writer forms it; fields may be replaced or left out.
std::string RecordJson(const std::string& ifName, const std::string& quiet = "\"enfProfileHQCP\":2,",
                       const std::string& displayName = "[87]")
{
    // quiet is passed with its trailing comma, so an empty string removes the field and still
    // leaves valid JSON. Names are lists of character codes: [87] is "W" and [101,110,48] is
    // "en0".
    return "{" + quiet + "\"displayName\":" + displayName +
           ",\"healthyDateTime\":\"\",\"healthyTimeStamp\":\"0\","
           "\"ifName\":" +
           ifName +
           ",\"ifType\":\"wired\",\"ipAddress\":\"10.0.0.9\",\"macAddress\":\"\","
           "\"opaqueAuthState\":\"op\"}";
}

} // namespace

TEST_F(HealthStateStoreTest, RoundTripThroughANewHolder)
{
    const std::wstring name = L"en0-\u00e9\u4e2d";
    {
        // No save is called here. Setting the records has to be enough for the file to be there
        // once the holder is gone.
        CAgentResourceHolder holder;
        holder.SetNetworkInterfaceHealthState(name, Record(name, "first"));
        holder.SetNetworkInterfaceHealthState(L"en1", Record(L"en1", "other", -1));
        // The same name again replaces the first record, hence two entries and "second" below.
        holder.SetNetworkInterfaceHealthState(name, Record(name, "second"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    // The file is for its owner alone, and the folder below likewise.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CAgentResourceHolder holder;
    ASSERT_TRUE(holder.LoadHealthStateInfoData());
    EXPECT_EQ(holder.GetHealthStateMap().size(), 2u);
    CNetworkInterfaceHealthInfo got;
    ASSERT_TRUE(holder.GetNetworkInterfaceHealthState(name, got));
    EXPECT_EQ(got.m_NetworkInterface.m_wsIfName, name);
    EXPECT_EQ(got.m_NetworkInterface.m_wsDisplayName, L"Wi-Fi " + name);
    EXPECT_EQ(got.m_NetworkInterface.m_eIfType, INTERFACE_WIRELESS);
    // The store keeps the address in one normal form, lower case without colons, whatever form was
    // handed in.
    EXPECT_EQ(got.m_NetworkInterface.m_sMacAddress, "001a2b3c4d5e");
    EXPECT_EQ(got.m_NetworkInterface.m_sIpAddress, "10.0.0.2");
    EXPECT_FALSE(got.m_NetworkInterface.m_bIsIPv6) << "the IPv6 flag is not stored";
    EXPECT_EQ(got.m_sOpaqueAuthState, "second");
    EXPECT_EQ(got.m_sHealthyDateTime, "2018-Jan-05 14:03:21");
    EXPECT_EQ(got.m_sHealthyTimeStamp, "1515161001");
    EXPECT_EQ(got.m_iHealthCheckQuietPeriod, 4);
    ASSERT_TRUE(holder.GetNetworkInterfaceHealthState(L"en1", got));
    // -1 has to survive as a negative number next to the ordinary value 4.
    EXPECT_EQ(got.m_iHealthCheckQuietPeriod, -1);

    // A failed lookup must leave the caller's record as it was, so it is filled with a
    // recognisable value first.
    CNetworkInterfaceHealthInfo untouched = Record(L"x", "keep");
    EXPECT_FALSE(holder.GetNetworkInterfaceHealthState(L"en9", untouched));
    EXPECT_EQ(untouched.m_sOpaqueAuthState, "keep");
}

TEST_F(HealthStateStoreTest, FileLayersReadBackIndependently)
{
    unsigned char key[Crypto::kKeySetLength];
    // Fixed bytes are needed because openssl must be given the same key as the holder. They start
    // with 0x31 and 0x38, and the cast keeps the low eight bits.
    for (int i = 0; i < Crypto::kKeySetLength; ++i)
        key[i] = static_cast<unsigned char>(0x31 + i * 7);
    Crypto::ResetForTests();
    ASSERT_TRUE(Crypto::SetKeySet(key));
    {
        CAgentResourceHolder holder;
        CNetworkInterfaceHealthInfo record = Record(L"en\u00e9", "opaque");
        // An empty display name is written as null, a form that the script and the reload below
        // both check.
        record.m_NetworkInterface.m_wsDisplayName.clear();
        holder.SetNetworkInterfaceHealthState(L"en\u00e9", record);
    }
    std::string keyHex;
    for (unsigned char b : key) {
        static const char d[] = "0123456789abcdef";
        // High half first, then the low half, so 0x31 becomes "31", the form that openssl takes
        // after -K.
        keyHex += d[b >> 4];
        keyHex += d[b & 15];
    }
    // Undoes the layers from the outside in: lower-case hex, eight bytes of IV followed by the
    // triple-DES text, the plain text up to its first zero byte, the netstring, then the JSON.
    // -nopad keeps openssl from expecting its own padding, since the text is filled up with zeros.
    // The mask with 255 accepts name bytes above 127 even when they are written as negative
    // numbers.
    const std::string script = m_root.Write(
        "layers.py",
        "import json, re, subprocess, sys\n"
        "text = open(sys.argv[1]).read()\n"
        "assert re.fullmatch('[0-9a-f]+', text), 'not lower-case hex'\n"
        "raw = bytes.fromhex(text)\n"
        "plain = subprocess.run(['openssl', 'enc', '-d', '-des-ede3-cbc', '-nopad', '-K', sys.argv[2],\n"
        "                        '-iv', raw[:8].hex()], input=raw[8:], capture_output=True, "
        "check=True).stdout\n"
        "plain = plain[:plain.index(b'\\0')]\n"
        "length, rest = plain.split(b':', 1)\n"
        "assert rest[int(length)] == ord(','), 'netstring'\n"
        "doc = json.loads(rest[:int(length)])\n"
        "r = doc['content']['ifList'][0]\n"
        "name = bytes(b & 255 for b in r['ifName']).decode()\n"
        "print(doc['name'], doc['id'], name == 'en\\u00e9', r['displayName'], r['ifType'], r['macAddress'],\n"
        "      r['opaqueAuthState'], r['healthyTimeStamp'], r['enfProfileHQCP'], sorted(r))\n");
    // Errors are sent to the compared output, so a failed assert in the script shows its message
    // in the test result. The sorted keys pin the exact set of fields, and a new or renamed one
    // fails here.
    EXPECT_EQ(qs_test::ShellRun("python3 " + script + " '" + FilePath() + "' " + keyHex + " 2>&1"),
              "AgentHealthStateInfo 0 True None WIRELESS 001a2b3c4d5e opaque 1515161001 4 ['displayName', "
              "'enfProfileHQCP', 'healthyDateTime', 'healthyTimeStamp', 'ifName', 'ifType', 'ipAddress', "
              "'macAddress', 'opaqueAuthState']\n");

    // The empty display name (written as null) reads back as the empty text.
    CAgentResourceHolder holder;
    EXPECT_TRUE(holder.LoadHealthStateInfoData());
    CNetworkInterfaceHealthInfo got;
    ASSERT_TRUE(holder.GetNetworkInterfaceHealthState(L"en\u00e9", got));
    EXPECT_EQ(got.m_NetworkInterface.m_wsDisplayName, L"");
}

TEST_F(HealthStateStoreTest, EmptyMapLeavesTheFileAlone)
{
    WritePlain("untouched");
    const std::string before = qs_test::ReadFile(FilePath());
    CAgentResourceHolder holder;
    // An empty map must not be written out, or a holder that never loaded anything would wipe the
    // records on disk.
    holder.SaveHealthStateInfoData();
    EXPECT_EQ(qs_test::ReadFile(FilePath()), before);
}

TEST_F(HealthStateStoreTest, ParseMergesItemsAndDropsBadItems)
{
    // One bad record drops its whole item but not the others: en0 is lost along with the
    // incomplete en1, while en2 from the next item stays. The result turns false for an unknown
    // message name or broken framing, yet items read before that are kept. The first case can
    // replace "op" with its quotes because the key "opaqueAuthState" does not match that text.
    const struct {
        const char* label;
        std::string plain;
        bool result;
        std::string opaqueOfEn0; // "" when there is no record
        size_t records;
    } cases[] = {
        {"later item wins",
         Item("[" + RecordJson("[101,110,48]") + "]") +
             Item(
                 "[" +
                 RecordJson("[101,110,48]").replace(RecordJson("[101,110,48]").find("\"op\""), 4, "\"op2\"") +
                 "]"),
         true, "op2", 1},
        {"empty list", Item("[]"), true, "", 0},
        {"a record without the quiet period voids its item",
         Item("[" + RecordJson("[101,110,48]") + "," + RecordJson("[101,110,49]", "") + "]") +
             Item("[" + RecordJson("[101,110,50]") + "]"),
         true, "", 1},
        {"null names read as empty", Item("[" + RecordJson("null", "\"enfProfileHQCP\":2,", "null") + "]"),
         true, "", 1},
        {"other known name", Item("[" + RecordJson("[101,110,48]") + "]", "AgentHealthStatus"), true, "op",
         1},
        {"unknown name after a good item",
         Item("[" + RecordJson("[101,110,48]") + "]") + Item("[]", "NoSuchMessage"), false, "op", 1},
        {"wrong types", Item("[" + RecordJson("\"en0\"") + "]") + Item("{}") + Item("[7]"), true, "", 0},
        {"bad quiet period type", Item("[" + RecordJson("[101,110,48]", "\"enfProfileHQCP\":\"2\",") + "]"),
         true, "", 0},
        {"not an envelope", Netstring("[1,2]"), false, "", 0},
        {"bad netstring", "12:{}", false, "", 0},
        {"nothing", "", false, "", 0},
        {"garbage", "\x01\xff garbage", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CAgentResourceHolder holder;
        EXPECT_EQ(holder.ParseHealthStateInfoData(c.plain), c.result);
        EXPECT_EQ(holder.GetHealthStateMap().size(), c.records);
        CNetworkInterfaceHealthInfo got;
        // The record with null names sits under the empty name, so that case has one record while
        // en0 is not found.
        const bool found = holder.GetNetworkInterfaceHealthState(L"en0", got);
        EXPECT_EQ(found, !c.opaqueOfEn0.empty());
        if (found) {
            EXPECT_EQ(got.m_sOpaqueAuthState, c.opaqueOfEn0);
            // The test data says "wired" in lower case while the holder writes "WIRELESS" in upper
            // case, so reading must not depend on letter case.
            EXPECT_EQ(got.m_NetworkInterface.m_eIfType, INTERFACE_WIRED);
        }
    }
}

TEST_F(HealthStateStoreTest, BadOrUntrustedFilesGiveAnEmptyMap)
{
    qs_test::LogCapture log;
    // Each case prepares the file and names the log text that tells its cause from the others,
    // since the result is the same throughout: false and an empty map.
    const struct {
        const char* label;
        std::function<void()> make;
        const wchar_t* logText;
    } cases[] = {
        {"missing", [] {}, L"No Health State Info file yet"},
        {"empty",
         [&] {
             // This first write is there to create the folder; the next line replaces the content
             // it left.
             WritePlain("");
             qs_posix::WriteFileAtomic(FilePath(), "");
         },
         L"Health State Info data is empty"},
        {"not hex",
         [&] {
             WritePlain("");
             qs_posix::WriteFileAtomic(FilePath(), "zz-not-hex");
         },
         L"Failed to parse Health State Info data"},
        {"another key set",
         [&] {
             WritePlain("");
             // 64 hex digits are 32 bytes: eight for the IV and three whole cipher blocks. The
             // text therefore passes the hex step and fails only once the deciphered bytes are
             // parsed.
             qs_posix::WriteFileAtomic(FilePath(), std::string(64, 'a'));
         },
         L"Failed to parse Health State Info data"},
        {"writable by others",
         [&] {
             // The content is valid, so the file mode alone can be the cause of the refusal.
             WritePlain(Item("[" + RecordJson("[101,110,48]") + "]"));
             ::chmod(FilePath().c_str(), 0606);
         },
         L"writable by others"},
        {"a link",
         [&] {
             WritePlain(Item("[" + RecordJson("[101,110,48]") + "]"));
             // The link points to a good file owned by the same user, which shows that a link is
             // refused for being one, whatever it leads to.
             const std::string real = FilePath() + ".real";
             ASSERT_EQ(::rename(FilePath().c_str(), real.c_str()), 0);
             ASSERT_EQ(::symlink(real.c_str(), FilePath().c_str()), 0);
         },
         L"Refused Health State Info file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ::unlink(FilePath().c_str());
        // The entry left by the previous case is already gone at this point. unlink removes the
        // link itself and not its target, so the cases do not build on one another.
        c.make();
        // Cleared after the file is prepared, so the expected text can only come from the load
        // that follows.
        log.Clear();
        CAgentResourceHolder holder;
        EXPECT_FALSE(holder.LoadHealthStateInfoData());
        EXPECT_TRUE(holder.GetHealthStateMap().empty());
        EXPECT_TRUE(log.Contains(c.logText));
    }
}
