// The VPN configuration stand-in: its state file reader and writer, and the
// store over it (file damage, sharing between processes, the last error,
// callbacks of several scheduled objects).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "platform/VPNConfiguration/VPNStateFile.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_platform::vpn::ParseState;
using qs_platform::vpn::State;
using qs_platform::vpn::WriteState;

#define kType CFSTR("com.example.vpn")

// Null gives an empty text. The buffer holds 255 bytes and the terminator, so texts compared
// through this must be shorter than that.
std::string Utf8(CFStringRef s)
{
    if (!s)
        return std::string();
    char buffer[256] = {};
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

TEST(VPNStateFile, TypedValuesSurviveAWriteAndARead)
{
    // Has one value of each kind, since the kind is written beside every value: without it a
    // reader couldn't tell data from text or an integer from a real.
    const std::string text = R"({"version": 1, "enabledTypes": ["t"], "configurations": [
      {"id": "A1", "type": "t", "name": "Gateway", "enabled": true, "status": 2,
       "configuration": {"s": {"string": "x\u00e9"}, "n": {"integer": -5}, "r": {"real": 1.5},
                         "b": {"bool": false}, "d": {"data": "AAEC/w=="},
                         "a": {"array": [{"string": "one"}, {"dictionary": {"k": {"integer": 1}}}]}},
       "vendorData": {}}]})";
    State state;
    std::string error;
    ASSERT_TRUE(ParseState(text, state, error)) << error;
    ASSERT_EQ(state.configurations.size(), 1u);
    const auto& c = state.configurations[0];
    EXPECT_EQ(c.name, "Gateway");
    EXPECT_EQ(c.status, 2);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(c.configuration, CFSTR("d")));
    // Eight Base64 characters stand for six bytes, less two for the padding: four.
    ASSERT_EQ(CFDataGetLength(data), 4);
    EXPECT_EQ(CFDataGetBytePtr(data)[3], 0xff);
    // There is one object for false, so comparing pointers is enough.
    EXPECT_EQ(CFDictionaryGetValue(c.configuration, CFSTR("b")), kCFBooleanFalse);

    std::string written;
    ASSERT_TRUE(WriteState(state, written));
    State again;
    ASSERT_TRUE(ParseState(written, again, error)) << error;
    ASSERT_EQ(again.configurations.size(), 1u);
    // Compared by value and not as text: the writer is free to lay the document out differently
    // from the input.
    EXPECT_TRUE(CFEqual(again.configurations[0].configuration, c.configuration));
    EXPECT_EQ(again.enabledTypes, std::vector<std::string>({"t"}));
}

TEST(VPNStateFile, MalformedDocumentsAreRefusedWithTheirPlace)
{
    // The fields a record needs, without its braces, so that a case can append a dictionary or use
    // the same id twice.
    const std::string record = R"("id": "A", "type": "t", "name": "n", "enabled": true)";
    // A document of configurations with these id, type and name texts.
    const auto texts = [](std::initializer_list<std::array<const char*, 3>> records) {
        // Texts go in as raw bytes, without JSON escapes, so broken UTF-8 reaches the parser. The
        // cases cover a lead byte with nothing after it, a three-byte character cut to two, the
        // overlong form C0 AF, the surrogate ED A0 80, and F5, which lies beyond U+10FFFF.
        std::string list;
        for (const auto& [id, type, name] : records)
            list += std::string(list.empty() ? "" : ", ") + R"({"id": ")" + id + R"(", "type": ")" + type +
                    R"(", "name": ")" + name + R"(", "enabled": true})";
        return R"({"version": 1, "configurations": [)" + list + "]}";
    };
    std::string deep = R"({"string": "x"})";
    // Wraps the text in one array more than the limit. Were the limit 2, the loop would run for 0,
    // 1 and 2 and make three levels.
    for (int i = 0; i < qs_platform::vpn::kStateValueDepth + 1; ++i)
        deep = R"({"array": [)" + deep + "]}";
    // Each pair is a document and a part of the error it must give. The error names the place,
    // with the index of the record and the key inside its dictionary, so that someone editing the
    // file by hand can find it. Text after a complete document is refused too.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "not JSON"},
        {R"({"version": 2})", "version 1"},
        {R"({"version": 1, "configurations": {}})", "configurations"},
        {R"({"version": 1, "configurations": [{"id": "A"}]})", "configurations[0]"},
        {R"({"version": 1, "configurations": [{)" + record + "}, {" + record + "}]}", "id used twice"},
        {R"({"version": 1, "configurations": [{)" + record + R"(, "vendorData": {"k": {"data": "A=B="}}}]})",
         "vendorData.k: data is not Base64"},
        {R"({"version": 1, "configurations": [{)" + record + R"(, "vendorData": {"k": {"text": "x"}}}]})",
         "vendorData.k: bad \"text\""},
        {R"({"version": 1, "configurations": [{)" + record + R"(, "vendorData": {"k": {"string": 1}}}]})",
         "vendorData.k"},
        {R"({"version": 1, "configurations": [{)" + record + R"(, "configuration": {"k": )" + deep + "}}]}",
         "nested too deep"},
        {R"({"version": 1, "enabledTypes": [1]})", "enabledTypes"},
        {R"({"version": 1} x)", "not JSON"},
        // Two ids that only stray bytes tell apart would be one after a write.
        {texts({{"A0\xCA", "t", "n"}, {"A0\xC1", "t", "n"}}), "configurations[0].id: text is not UTF-8"},
        {texts({{"A", "t", "n"}, {"B\xFF", "t", "n"}}), "configurations[1].id: text is not UTF-8"},
        {texts({{"A", "t\xE2\x82", "n"}}), "configurations[0].type: text is not UTF-8"},
        {texts({{"A", "t", "n\xC0\xAF"}}), "configurations[0].name: text is not UTF-8"},
        {texts({{"A", "t", "\xED\xA0\x80"}}), "configurations[0].name: text is not UTF-8"},
        {std::string(R"({"version": 1, "enabledTypes": ["t)") + "\xF5\x80\x80\x80" + R"("]})",
         "enabledTypes: text is not UTF-8"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        // Fresh for each case, so nothing read from one document can affect the next.
        State state;
        std::string error;
        EXPECT_FALSE(ParseState(text, state, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    State state;
    std::string error;
    // One byte over the cap, so the size is refused whatever the content.
    EXPECT_FALSE(ParseState(std::string(qs_platform::vpn::kStateFileCap + 1, ' '), state, error));
    EXPECT_TRUE(ParseState("", state, error));
}

// Bytes that are not UTF-8 are refused above: the writer would make U+FFFD of
// them. UTF-8 beyond ASCII comes back from a write as it was read.
TEST(VPNStateFile, Utf8TextsSurviveAWriteAndARead)
{
    const std::string name = "Caf\xC3\xA9 \xF0\x9F\x94\x92";
    State state;
    std::string error;
    // The id carries a JSON escape, while type and name carry raw bytes. The type stands in an
    // ordinary literal because a raw one would keep \x as plain characters.
    const std::string text = R"({"version": 1, "configurations": [{"id": "A0\u00e9", "type": ")"
                             "t\xE2\x82\xAC"
                             R"(", "name": ")" +
                             name + R"(", "enabled": true}]})";
    ASSERT_TRUE(ParseState(text, state, error)) << error;
    std::string written;
    ASSERT_TRUE(WriteState(state, written));
    State again;
    ASSERT_TRUE(ParseState(written, again, error)) << error;
    ASSERT_EQ(again.configurations.size(), 1u);
    EXPECT_EQ(again.configurations[0].id, "A0\xC3\xA9");
    EXPECT_EQ(again.configurations[0].type, "t\xE2\x82\xAC");
    EXPECT_EQ(again.configurations[0].name, name);
}

// Gives each test a root folder of its own, and with it an empty store, and collects the
// diagnostics. Objects are handles on records in the state file: releasing one leaves its record,
// and Names() reads the list back from the store.
class VPNConfigurationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", m_root.Path());
        // The handler is a plain function, so the lambda can't capture the fixture and reaches the
        // lines through a static method.
        QSCFSetDiagnosticHandler([](const char* message) { Diagnostics().push_back(message); });
        Diagnostics().clear();
    }
    void TearDown() override
    {
        QSCFSetDiagnosticHandler(nullptr);
        qs_settings::Set("RootFolder", "");
        // The main loop belongs to the process and outlives the fixture, so it is reset between
        // tests.
        QSMainLoopReset();
    }
    static std::vector<std::string>& Diagnostics()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // The caller owns the result and releases it. Should the creation fail, setting the name of
    // null fails too and the EXPECT reports it.
    static VPNConfigurationRef Make(const char* name)
    {
        VPNConfigurationRef c = VPNConfigurationCreate(kType);
        CFStringRef n = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        EXPECT_TRUE(VPNConfigurationSetName(c, n));
        CFRelease(n);
        return c;
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        CFArrayRef all = VPNConfigurationCopyAll(kType);
        // A list that can't be had is kept apart from an empty one: an oversize file gives the
        // first, a damaged one the second.
        if (!all)
            return {"<no list>"};
        for (CFIndex i = 0; i < CFArrayGetCount(all); ++i)
            names.push_back(Utf8(
                VPNConfigurationGetName(static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, i)))));
        CFRelease(all);
        return names;
    }
    qs_test::ScratchDir m_root;
};

TEST_F(VPNConfigurationStoreTest, KeepsCreationOrderAndTypesApartInAReadableFile)
{
    // The names are not in alphabetical order, so a store that sorted them would fail. Each object
    // is released at once, and the records stay.
    for (const char* name : {"b", "a", "c"})
        CFRelease(Make(name));
    VPNConfigurationRef other = VPNConfigurationCreate(CFSTR("com.example.other"));
    CFRelease(other);
    EXPECT_EQ(Names(), std::vector<std::string>({"b", "a", "c"}));
    struct stat st {};
    ASSERT_EQ(::stat(qs_platform::vpn::StateFilePath().c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(VPNConfigurationStoreTest, ADamagedFileIsMovedAsideAndReadsEmpty)
{
    // Making a configuration first creates the state file, which is then overwritten with the
    // damaged text.
    CFRelease(Make("kept"));
    const std::string path = qs_platform::vpn::StateFilePath();
    // Malformed, and of the old form: a secret in the shared file.
    const std::string damaged =
        R"({"version": 1, "configurations": [{"vendorData": {"xauthpassword": {"string": "c1pher")";
    {
        FILE* f = fopen(path.c_str(), "w");
        fputs(damaged.c_str(), f);
        fclose(f);
    }
    // The damaged file is readable by all, so the narrower mode checked below must come from the
    // store when it moves the file.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // Reading is what moves the file. The result is an empty list and not a failure, so the store
    // can be used again straight away.
    EXPECT_EQ(Names(), std::vector<std::string>());
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_NE(Diagnostics()[0].find("malformed"), std::string::npos);
    // The message ends with the new path; "moved to " is 9 characters long, so the path starts
    // that far after the match.
    const std::string aside = Diagnostics()[0].substr(Diagnostics()[0].find("moved to ") + 9);
    EXPECT_EQ(qs_test::ReadFile(aside), damaged);
    // The copy kept aside is readable by root alone.
    struct stat st {};
    ASSERT_EQ(::stat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only a process running as root can leave the file owned by root.
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 0u);
    }
}

TEST_F(VPNConfigurationStoreTest, AnOversizeFileIsRefusedAndLeftAlone)
{
    const std::string path = qs_platform::vpn::StateFilePath();
    CFRelease(Make("x"));
    // One byte over the cap, the smallest size that must be refused.
    const std::string big(qs_platform::vpn::kStateFileCap + 1, ' ');
    {
        FILE* f = fopen(path.c_str(), "w");
        fwrite(big.data(), 1, big.size(), f);
        fclose(f);
    }
    // Null, not an empty list. Creating fails as well: a write based on an empty list would
    // replace a file that was never read.
    EXPECT_EQ(VPNConfigurationCopyAll(kType), nullptr);
    EXPECT_EQ(VPNConfigurationCreate(kType), nullptr);
    CFErrorRef error = VPNCopyLastError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kVPNErrorStateFile);
    CFRelease(error);
    // The same size as before shows that the file was neither moved nor rewritten, unlike a
    // damaged one.
    EXPECT_EQ(qs_test::ReadFile(path).size(), big.size());
}

TEST_F(VPNConfigurationStoreTest, TheLastErrorBelongsToItsThread)
{
    // A null configuration is refused, which records an error for this thread.
    EXPECT_FALSE(VPNConfigurationSetName(nullptr, CFSTR("x")));
    // A non-null start value that is never dereferenced: finding null afterwards shows that the
    // other thread's call really ran and had no error to return.
    CFErrorRef other = reinterpret_cast<CFErrorRef>(1);
    std::thread([&] { other = VPNCopyLastError(); }).join();
    EXPECT_EQ(other, nullptr);
    // The other thread's call must not have taken or cleared the error of this one.
    CFErrorRef mine = VPNCopyLastError();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(CFErrorGetCode(mine), kVPNErrorInvalidArgument);
    CFRelease(mine);
}

TEST_F(VPNConfigurationStoreTest, AConfigurationMadeByAnotherProcessIsFound)
{
    // The child shares the root folder but has its own memory, so what it makes can reach the
    // parent only through the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VPNConfigurationRef c = Make("from child");
        const int bytes = 7;
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &bytes);
        const void* keys[] = {CFSTR("k")};
        const void* values[] = {n};
        CFDictionaryRef vendor = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks);
        // _exit skips TearDown and the destructors, which are the parent's to run on the shared
        // folder. The exit status is the only report, as a failed EXPECT in the child doesn't
        // count in the parent.
        _exit(c && VPNConfigurationSetVendorData(c, vendor) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Names(), std::vector<std::string>({"from child"}));
    CFArrayRef all = VPNConfigurationCopyAll(kType);
    CFDictionaryRef vendor =
        VPNConfigurationCopyVendorData(static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, 0)));
    ASSERT_NE(vendor, nullptr);
    // Stored from an int and read as a 64-bit number: the file keeps the value, not the width it
    // was made with.
    long long k = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(vendor, CFSTR("k"))), kCFNumberSInt64Type,
                     &k);
    EXPECT_EQ(k, 7);
    CFRelease(vendor);
    CFRelease(all);
}

namespace {

// The caller releases the result. The callbacks make the dictionary hold its entries for itself.
CFDictionaryRef Texts(std::initializer_list<std::pair<CFStringRef, CFStringRef>> entries)
{
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, value] : entries)
        CFDictionarySetValue(dict, key, value);
    return dict;
}

std::string TextIn(CFDictionaryRef dict, CFStringRef key)
{
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    return value ? Utf8(static_cast<CFStringRef>(value)) : std::string("<none>");
}

// A file that can't be examined gives 0, which matches none of the expected modes. The mask also
// covers the set-id and sticky bits.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Every local user may read the state file; the secrets are in a file beside
// it that only its owner reads, and a process of another user sees the
// configurations without them and changes nothing.
TEST_F(VPNConfigurationStoreTest, SecretsAreKeptInAnOwnerOnlyFileBesideTheSharedOne)
{
    // Lets the child get through to the state file once it has become another user.
    ASSERT_EQ(::chmod(m_root.Path().c_str(), 0755), 0);
    VPNConfigurationRef c = Make("gw");
    // Every secret value contains "c1pher", so one search of the shared file finds any that
    // leaked; "maxsessiontime" is the plain entry beside them. The configuration dictionary below
    // is mixed in the same way.
    CFDictionaryRef vendor = Texts({{CFSTR("xauthpassword"), CFSTR("c1pher-xauth")},
                                    {CFSTR("psk_encrypted"), CFSTR("c1pher-psk")},
                                    {CFSTR("maxsessiontime"), CFSTR("60")}});
    CFDictionaryRef dict = Texts(
        {{CFSTR("RemoteAddress"), CFSTR("vpn.example.com")}, {CFSTR("AuthPassword"), CFSTR("c1pher-auth")}});
    ASSERT_TRUE(VPNConfigurationSetVendorData(c, vendor));
    ASSERT_TRUE(VPNConfigurationSet(c, dict));
    CFRelease(vendor);
    CFRelease(dict);

    const std::string shared = qs_platform::vpn::StateFilePath();
    const std::string secrets = qs_platform::vpn::SecretsFilePath();
    EXPECT_EQ(ModeOf(shared), 0644u);
    EXPECT_EQ(ModeOf(secrets), 0600u);
    const std::string sharedText = qs_test::ReadFile(shared);
    EXPECT_EQ(sharedText.find("c1pher"), std::string::npos) << sharedText;
    EXPECT_NE(sharedText.find("vpn.example.com"), std::string::npos);
    const std::string secretText = qs_test::ReadFile(secrets);
    for (const char* held : {"c1pher-xauth", "c1pher-psk", "c1pher-auth"})
        EXPECT_NE(secretText.find(held), std::string::npos) << held;
    // Only secrets go to the second file, not the whole vendor dictionary they came in.
    EXPECT_EQ(secretText.find("maxsessiontime"), std::string::npos);
    // A change of no secret leaves the secrets file as it is.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(secrets.c_str(), &before), 0);
    ASSERT_TRUE(VPNConfigurationSetEnabled(c, true));
    ASSERT_EQ(::stat(secrets.c_str(), &after), 0);
    // A new file put in its place would have another inode, so an equal one shows it was not
    // replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Root and the owner read them back as one configuration.
    CFDictionaryRef read = VPNConfigurationCopyVendorData(c);
    EXPECT_EQ(TextIn(read, CFSTR("xauthpassword")), "c1pher-xauth");
    EXPECT_EQ(TextIn(read, CFSTR("maxsessiontime")), "60");
    CFRelease(read);
    read = VPNConfigurationCopy(c);
    EXPECT_EQ(TextIn(read, CFSTR("AuthPassword")), "c1pher-auth");
    CFRelease(read);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // Taking on another user needs root, so without it the child ends with 10.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(10);
        CFArrayRef all = VPNConfigurationCopyAll(kType);
        if (!all || CFArrayGetCount(all) != 1)
            _exit(11);
        auto mine = static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, 0));
        CFDictionaryRef seen = VPNConfigurationCopyVendorData(mine);
        // Being unable to read the secrets must not cost the child the rest: the plain entry is
        // there, and both secrets are simply absent.
        if (TextIn(seen, CFSTR("maxsessiontime")) != "60")
            _exit(12);
        if (TextIn(seen, CFSTR("xauthpassword")) != "<none>" ||
            TextIn(seen, CFSTR("psk_encrypted")) != "<none>")
            _exit(13);
        // A write by this user would be based on a list without secrets, so it has to fail.
        if (VPNConfigurationSetName(mine, CFSTR("taken")))
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 10 to 14 name the step that failed in the child: changing user, listing, plain data,
    // hidden secrets, refused change.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Still the old name and not "taken", so the refused change left nothing in the file.
    EXPECT_EQ(Names(), std::vector<std::string>({"gw"}));
    CFRelease(c);
}

// A state file of the old form, with the secrets in it, is read as before and
// rewritten with them moved to the secrets file.
TEST_F(VPNConfigurationStoreTest, AnOldFormFileIsReadAndRewrittenWithoutItsSecrets)
{
    const std::string shared = qs_platform::vpn::StateFilePath();
    const std::string old = R"({"version": 1, "enabledTypes": ["com.example.vpn"], "configurations": [
      {"id": "A1", "type": "com.example.vpn", "name": "gw", "enabled": true, "status": 0,
       "configuration": {"AuthPassword": {"string": "c1pher-auth"}},
       "vendorData": {"xauthpassword": {"string": "c1pher-xauth"}, "xauthusername": {"string": "bob"}}}]})";
    // Write takes a path relative to the scratch folder, so the root and the slash after it are
    // cut off: with a root of 6 characters the rest starts at 7.
    m_root.Write(shared.substr(m_root.Path().size() + 1), old);
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);

    // This first read is what rewrites the file; nothing in the test changes a configuration.
    CFArrayRef all = VPNConfigurationCopyAll(kType);
    ASSERT_TRUE(all && CFArrayGetCount(all) == 1);
    auto c = static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, 0));
    // The values must be complete after the move, with the secret and the plain name in one
    // dictionary as before.
    CFDictionaryRef vendor = VPNConfigurationCopyVendorData(c);
    EXPECT_EQ(TextIn(vendor, CFSTR("xauthpassword")), "c1pher-xauth");
    EXPECT_EQ(TextIn(vendor, CFSTR("xauthusername")), "bob");
    CFRelease(vendor);
    CFDictionaryRef dict = VPNConfigurationCopy(c);
    EXPECT_EQ(TextIn(dict, CFSTR("AuthPassword")), "c1pher-auth");
    CFRelease(dict);
    CFRelease(all);

    const std::string sharedText = qs_test::ReadFile(shared);
    EXPECT_EQ(sharedText.find("c1pher"), std::string::npos) << sharedText;
    EXPECT_NE(sharedText.find("bob"), std::string::npos);
    EXPECT_NE(qs_test::ReadFile(qs_platform::vpn::SecretsFilePath()).find("c1pher-xauth"), std::string::npos);
    EXPECT_EQ(ModeOf(qs_platform::vpn::SecretsFilePath()), 0600u);
    // Several reads took place but there is one line: after the first the shared file holds no
    // secrets, and there is nothing left to report.
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_NE(Diagnostics()[0].find("held secrets"), std::string::npos);
}

TEST_F(VPNConfigurationStoreTest, AStatusChangeReachesTheSchedulersOfBothProcesses)
{
    VPNConfigurationRef mine = Make("shared");
    // The child says on "ready" that it is scheduled, and sends the status it received on
    // "result". Posting before the first message could miss it.
    int ready[2], result[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Static because the callback is a plain function and can't capture. The start value -9 is
        // not a status posted here, so an untouched variable is noticed.
        static int received = -9;
        CFArrayRef all = VPNConfigurationCopyAll(kType);
        auto c = static_cast<VPNConfigurationRef>(CFArrayGetValueAtIndex(all, 0));
        auto stop = [](VPNConfigurationRef, int status, CFDataRef, void*) {
            received = status;
            CFRunLoopStop(CFRunLoopGetMain());
        };
        const bool ok = VPNConfigurationSetCallback(c, stop, nullptr) &&
                        VPNConfigurationScheduleWithRunLoop(c, CFRunLoopGetMain(), kCFRunLoopDefaultMode);
        const char r = ok ? 'r' : 'x';
        if (write(ready[1], &r, 1) != 1 || !ok)
            _exit(1);
        // Blocks until the callback stops the loop, so the child goes on only after a status has
        // arrived.
        CFRunLoopRun();
        // One character carries the status, 2 as '2', which works for the values 0 to 9.
        const char s = static_cast<char>('0' + received);
        _exit(write(result[1], &s, 1) == 1 ? 0 : 1);
    }
    // With its own write ends closed, the parent reads end of file if the child dies early, where
    // it would otherwise wait forever.
    close(ready[1]);
    close(result[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'r');

    static int seen = -9;
    ASSERT_TRUE(VPNConfigurationSetCallback(
        mine, [](VPNConfigurationRef, int status, CFDataRef, void*) { seen = status; }, nullptr));
    ASSERT_TRUE(VPNConfigurationScheduleWithRunLoop(mine, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // Both processes are scheduled by now. The callback of this one runs in the next call, not
    // inside PostStatus.
    qs_platform::vpn::PostStatus(qs_platform::vpn::ConfigurationId(mine), 2);
    QSMainLoopRunDue();
    EXPECT_EQ(seen, 2);

    pollfd p{result[0], POLLIN, 0};
    // Waits at most 20 seconds, so a status that never arrives fails the test and doesn't hang it.
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    char s = 0;
    ASSERT_EQ(read(result[0], &s, 1), 1);
    EXPECT_EQ(s, '2');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(result[0]);
    ASSERT_TRUE(VPNConfigurationUnscheduleFromRunLoop(mine, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    CFRelease(mine);
}

TEST_F(VPNConfigurationStoreTest, StatusReachesEveryScheduledObjectAndHoldsTheContext)
{
    VPNConfigurationRef a = Make("g");
    CFArrayRef all = VPNConfigurationCopyAll(kType);
    // A second object for the same record as "a". It is retained because the array that lends it
    // is released next.
    auto b = static_cast<VPNConfigurationRef>(CFRetain(CFArrayGetValueAtIndex(all, 0)));
    CFRelease(all);
    struct Seen {
        std::vector<int> statuses;
        // Goes up and down with the retain and release callbacks: 1 while a configuration holds
        // the context, 0 once it has let go.
        int retains = 0;
    } seenA, seenB;
    auto record = [](VPNConfigurationRef, int status, CFDataRef, void* info) {
        static_cast<Seen*>(info)->statuses.push_back(status);
    };
    auto retain = [](const void* info) -> const void* {
        ++static_cast<Seen*>(const_cast<void*>(info))->retains;
        return info;
    };
    auto release = [](const void* info) { --static_cast<Seen*>(const_cast<void*>(info))->retains; };
    VPNConfigurationContext ca{0, &seenA, retain, release, nullptr};
    VPNConfigurationContext cb{0, &seenB, retain, release, nullptr};
    ASSERT_TRUE(VPNConfigurationSetCallback(a, record, &ca));
    ASSERT_TRUE(VPNConfigurationSetCallback(b, record, &cb));
    // Setting the callback takes one hold on the context; scheduling adds none, as the count is
    // still 1 later on.
    EXPECT_EQ(seenA.retains, 1);
    ASSERT_TRUE(VPNConfigurationScheduleWithRunLoop(a, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    ASSERT_TRUE(VPNConfigurationScheduleWithRunLoop(b, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // The object is already scheduled in the default mode, and asking for a different one is
    // refused.
    EXPECT_FALSE(VPNConfigurationScheduleWithRunLoop(a, CFRunLoopGetMain(), CFSTR("other mode")));

    qs_platform::vpn::PostStatus(qs_platform::vpn::ConfigurationId(a), 1);
    QSMainLoopRunDue();
    // Posted once by id, delivered once to each of the two objects.
    EXPECT_EQ(seenA.statuses, std::vector<int>({1}));
    EXPECT_EQ(seenB.statuses, std::vector<int>({1}));
    EXPECT_EQ(VPNConfigurationGetStatus(b), 1);

    // A task posted before its object went unscheduled delivers nothing there;
    // a pending task keeps its object alive, and the object its context.
    qs_platform::vpn::PostStatus(qs_platform::vpn::ConfigurationId(a), 2);
    ASSERT_TRUE(VPNConfigurationUnscheduleFromRunLoop(b, CFRunLoopGetMain(), kCFRunLoopDefaultMode));
    // Gives up the test's only reference to "a", which is still scheduled and has status 2
    // pending.
    CFRelease(a);
    EXPECT_EQ(seenA.retains, 1);
    QSMainLoopRunDue();
    EXPECT_EQ(seenA.statuses, std::vector<int>({1, 2}));
    // With its task done the object is gone and has released its context, taking the count from 1
    // to 0.
    EXPECT_EQ(seenA.retains, 0);
    // Its callback was still set, so being unscheduled is what kept status 2 away.
    EXPECT_EQ(seenB.statuses, std::vector<int>({1}));
    // Clearing the callback lets go of the context at once, while the object itself lives on until
    // the release below.
    ASSERT_TRUE(VPNConfigurationSetCallback(b, nullptr, nullptr));
    EXPECT_EQ(seenB.retains, 0);
    CFRelease(b);
}

} // namespace
