/*
 * Exercises TavioProfile through property lists written as XML text: they are loaded in the stored
 * or the legacy form, then checked through the accessors, the written dictionary and the log
 * record. The helpers at the top build the bodies and condense a profile's lists and defaults into
 * one string, so whole profiles compare at once. The log record and the VPN configuration face are
 * shared by the whole process, so the fixture clears the first before a test and resets the second
 * after it. Stored passwords are enciphered text, so the key set must be decided before these
 * tests run.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "TavioTestSupport.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "testsupport/tavioprofile/FakeVPNConfigurationFace.h"

using namespace Tavio;
using tavio_test::Text;

namespace {

// A dictionary from the body of an XML property list.
CFRef<CFDictionaryRef> Plist(const std::string& body)
{
    // The body goes in as it is, without escaping, so callers must pass well-formed elements with
    // a dictionary at the top.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    auto data = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), static_cast<CFIndex>(xml.size())));
    // Option 0 asks for immutable containers, which is why tests that want to remove keys make a
    // mutable copy first.
    auto plist = CFRef<CFPropertyListRef>::Adopt(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
    // ASSERT_TRUE works only in functions returning void, so a bad body is reported here with its
    // text and the helper still returns. The null test comes first because CFGetTypeID needs an
    // object.
    EXPECT_TRUE(plist && CFGetTypeID(plist.get()) == CFDictionaryGetTypeID()) << body;
    // The local holder gives up its reference on return, so the result takes one of its own.
    return CFRef<CFDictionaryRef>::Retain(static_cast<CFDictionaryRef>(plist.get()));
}

// The second controller has an empty description on purpose: once loaded, its address stands in
// for it. Elements passed in extra follow the two fixed ones, so they start at index 2 of the
// stored list.
std::string Controllers(const std::string& extra = "")
{
    return "<key>controllers</key><array>"
           "<dict><key>address</key><string>gw1.example.com</string><key>internal_ip</key>"
           "<string>10.0.0.1</string><key>description</key><string>First</string></dict>"
           "<dict><key>address</key><string>gw2.example.com</string><key>internal_ip</key>"
           "<string>10.0.0.2</string><key>description</key><string></string></dict>" +
           extra + "</array>";
}

// The guest entry has no description, which brings out the fallback text when the list is loaded.
std::string AuthProfiles()
{
    return "<key>auth_profiles</key><array>"
           "<dict><key>name</key><string>staff</string><key>description</key><string>Staff</string></dict>"
           "<dict><key>name</key><string>guest</string></dict></array>";
}

// The stored form, with the save switch and the stored password given.
std::string Stored(const std::string& save, const std::string& password, bool withDefaults = true)
{
    // The save switch is stored as text, not as a boolean, so callers can try "1", "0" or "yes".
    // The password argument is the enciphered text, ready to be stored.
    std::string body = "<dict><key>name</key><string>Corp</string>" + Controllers() + AuthProfiles() +
                       "<key>login</key><dict><key>tavio_save_passwords</key><string>" + save +
                       "</string></dict><key>username</key><string>alice</string>"
                       "<key>profile_download_time</key><string>1700000000.250000</string>"
                       "<key>ike</key><array><dict><key>psk_encrypted</key><string>pskvalue</string></dict>"
                       "</array><key>on_demand_enabled</key><true/>";
    // The defaults carry only an address or a name, which point at the second entry of each list.
    // A loader that simply took the first entry would therefore be noticed.
    if (withDefaults)
        body += "<key>default_controller</key><dict><key>address</key><string>gw2.example.com</string>"
                "</dict><key>default_auth_profile</key><dict><key>name</key><string>guest</string></dict>";
    // An empty argument leaves the key out altogether, so this stands for a missing password, not
    // for a stored empty one.
    if (!password.empty())
        body += "<key>password</key><string>" + password + "</string>";
    return body + "</dict>";
}

// The result holds its own reference, so the inner dictionary stays valid even if the outer one is
// released first.
CFRef<CFDictionaryRef> Sub(CFDictionaryRef dict, const char* key)
{
    return CFRef<CFDictionaryRef>::Retain(DictionaryValue(dict, key));
}

// The names of a profile's two lists and defaults, for comparisons.
std::string Shape(const TavioProfile& p)
{
    // Each list entry ends in a bar, then come the default controller's address and the default
    // authentication profile's name. A null default gives "(none)" while an empty controller gives
    // empty text, so the two cases stay distinct in comparisons.
    std::string out;
    for (const auto& c : p.controllers())
        out += c->description() + "|";
    for (const auto& a : p.auth_profiles())
        out += a->name() + ":" + a->profile_description() + "|";
    out += p.defaultController() ? p.defaultController()->external_ip() : "(none)";
    out += "|";
    out += p.defaultAuthProfile() ? p.defaultAuthProfile()->name() : "(none)";
    return out;
}

// The reset in TearDown matters because a test may register a face that lives on its own stack;
// the pointer would dangle for the next test.
class TavioProfileTest : public ::testing::Test {
protected:
    void SetUp() override { qs_tavio::ClearLoggedLines(); }
    void TearDown() override { SetVPNConfigurationFace(nullptr); }
};

} // namespace

// The rows fit one rule: leading blanks, one sign and leading zeros are passed over, and the next
// character decides, with t, y or a digit from 1 to 9 meaning true. "+0012" reaches the 1 and is
// true, "000" runs out of text and is false, and " +x" stops at the x and is false.
TEST(ProfileValues, TextToBooleanRule)
{
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"0", false},   {"FALSE", false}, {"no", false},  {"", false}, {"Yes", true},
                 {"t", true},    {"+0012", true},  {"  -1", true}, {"9", true}, {"000", false},
                 {" +x", false}, {"true", true},   {"-0", false}};
    for (const auto& c : cases)
        EXPECT_EQ(TextBoolValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(SwitchValue(kCFBooleanTrue));
    EXPECT_FALSE(SwitchValue(kCFBooleanFalse));
    // A missing switch counts as off, so callers need not test for null first.
    EXPECT_FALSE(SwitchValue(nullptr));
}

// Names match by exact case: "ESP-3DES" misses "esp-3des" and gets the default 2. In five of the
// seven tables the default is also the number of a known name, so the result alone doesn't tell a
// miss from a hit; only authentication (0) and the group table (-1) have defaults of their own.
TEST(ProfileValues, AlgorithmTablesAndTheirDefaults)
{
    using Fn = std::function<int32_t(const std::string&)>;
    // The table rows hold references to these wrappers, so they must be declared before the table
    // and outlive it.
    const Fn ipsecHash = TavioProfile::getIPSECHashAlgorithmValue;
    const Fn ipsecEnc = TavioProfile::getIPSECEncryptionAlgorithmValue;
    const Fn v2 = TavioProfile::getIKEv2HashAlgorithmValue;
    const Fn v1 = TavioProfile::getIKEv1HashAlgorithmValue;
    const Fn auth = TavioProfile::getIKEAuthenticationValue;
    const Fn enc = TavioProfile::getIKEEncryptionAlgorithmValue;
    const Fn dh = TavioProfile::getIKEDHGrouphmValue;
    const struct {
        const char* table;
        const Fn& fn;
        std::vector<std::pair<std::string, int32_t>> rows; // the last one: a miss and the default
    } tables[] = {
        {"ipsec hash", ipsecHash, {{"esp-md5-hmac", 1}, {"esp-sha-hmac", 2}, {"esp-aes-gcm", 3}, {"x", 3}}},
        {"ipsec encryption",
         ipsecEnc,
         {{"esp-3des", 1},
          {"esp-aes128", 2},
          {"esp-aes256", 3},
          {"esp-aes192", 4},
          {"esp-aes128-gcm", 5},
          {"esp-aes256-gcm", 6},
          {"ESP-3DES", 2}}},
        {"ikev2 hash",
         v2,
         {{"MD5", 1},
          {"SHA", 7},
          {"SHA1", 2},
          {"SHA2_256", 12},
          {"SHA2_384", 13},
          {"SHA2_512", 14},
          {"md5", 2}}},
        {"ikev1 hash",
         v1,
         {{"MD5", 1},
          {"SHA", 2},
          {"SHA1", 2},
          {"TIGER", 3},
          {"SHA2_256", 4},
          {"SHA2_384", 5},
          {"SHA2_512", 6},
          {"", 2}}},
        {"ike authentication",
         auth,
         {{"ECDSA_256", 9},
          {"ECDSA_384", 10},
          {"RSA", 1},
          {"RSA_SIG", 1},
          {"PRE_SHARED", 2},
          {"ECDSA_521", 11},
          {"rsa", 0}}},
        {"ike encryption",
         enc,
         {{"DES_CBC", 1},
          {"IDEA_CBC", 2},
          {"BLOWFISH_CBC", 3},
          {"RC5_R16_B64_CBC", 4},
          {"3DES_CBC", 5},
          {"CAST_CBC", 6},
          {"AES_CBC", 7},
          {"CAMELLIA_CBC", 8},
          {"des_cbc", 7}}},
        {"dh group", dh, {{"MODP_768", 1},   {"MODP_1024", 2},  {"GP_155", 3},     {"GP_185", 4},
                          {"MODP_1536", 5},  {"GF_163_1", 6},   {"GF_163_2", 7},   {"GF_283_3", 8},
                          {"GF_283_4", 9},   {"GF_409_5", 10},  {"GF_409_6", 11},  {"GF_571_7", 12},
                          {"GF_571_8", 13},  {"MODP_2048", 14}, {"MODP_3072", 15}, {"MODP_4096", 16},
                          {"MODP_6144", 17}, {"MODP_8192", 18}, {"ECN_256", 19},   {"ECN_384", 20},
                          {"ECN_521", 21},   {"ECN_192", 25},   {"ECN_224", 26},   {"", -1}}},
    };
    for (const auto& t : tables) {
        for (const auto& [text, value] : t.rows)
            EXPECT_EQ(t.fn(text), value) << t.table << " \"" << text << '"';
    }
    // A plain TEST has no fixture to clear the record, and the misses above may have logged lines
    // of their own.
    qs_tavio::ClearLoggedLines();
    // The version picks the table, so the same "SHA" is 7 under version 2 and 2 under version 1.
    // Version 3 has no table: even "SHA2_256", known to both others, falls back to 2 with a log
    // line.
    EXPECT_EQ(TavioProfile::getIKEHashAlgorithmValue("SHA", 2), 7);
    EXPECT_EQ(TavioProfile::getIKEHashAlgorithmValue("SHA", 1), 2);
    EXPECT_EQ(TavioProfile::getIKEHashAlgorithmValue("SHA2_256", 3), 2);
    EXPECT_TRUE(qs_tavio::Logged(
        "getIKEHashAlgorithmValue: Wrong ike algorithm hash value - SHA2_256 ikeversion - 3"));
    EXPECT_EQ(TavioProfile::getIKEv2HashAlgorithmValue("WHIRL"), 2);
    EXPECT_TRUE(qs_tavio::Logged("Wrong ikeve hash algorithm WHIRL"));

    const struct {
        int64_t type;
        const char* text;
    } types[] = {
        {0, "Certificate"}, {1, "Password"}, {2, "Certificate"}, {13, "EAP TLS"}, {26, "EAP MSCHAPv2"}};
    for (const auto& t : types)
        EXPECT_EQ(TavioProfile::getAuthenticationTypeStringForType(t.type), t.text);
    // An unknown type yields no text at all, unlike the algorithm names, which fall back to a
    // default.
    EXPECT_FALSE(TavioProfile::getAuthenticationTypeStringForType(3));
}

// The profile is loaded, written, loaded from the written form and written again. A value lost or
// changed on the way shows up as a difference between the two written dictionaries.
TEST_F(TavioProfileTest, StoredFormReadWrittenAndReadAgain)
{
    const std::string stored = *encryptedString("s3cret");
    TavioProfilePtr first = TavioProfile::initWithAttributes(Plist(Stored("1", stored)).get());
    ASSERT_TRUE(first->isInititalized());
    EXPECT_EQ(first->name(), "Corp");
    // Two fallbacks show here: gw2 has an empty description and takes its address, and guest has
    // none and takes the fixed text.
    EXPECT_EQ(Shape(*first),
              "ExternalIP=gw1.example.com, InternalIP=10.0.0.1, Description=First|"
              "ExternalIP=gw2.example.com, InternalIP=10.0.0.2, Description=gw2.example.com|"
              "staff:Staff|guest:Auth profile description not available|gw2.example.com|guest");
    EXPECT_EQ(first->userName(), "alice");
    EXPECT_EQ(first->password(), "s3cret");
    EXPECT_TRUE(first->connectOnDemand());
    // The quarter second has an exact binary form, so the text must convert to precisely this
    // double and no tolerance is needed.
    EXPECT_EQ(first->downloadDate(), 1700000000.25);
    // The loaded lists live in objects of the profile and are not kept in its attribute dictionary
    // as well, so toDictionary has to put them back when writing.
    EXPECT_FALSE(DictionaryValue(first->profile(), "controllers"));

    CFRef<CFDictionaryRef> written = first->toDictionary();
    const std::string enciphered = Text(written.get(), CFSTR("password"));
    EXPECT_NE(enciphered, "s3cret");
    EXPECT_EQ(plainString(enciphered), "s3cret");
    TavioProfilePtr second = TavioProfile::initWithAttributes(written.get());
    CFRef<CFDictionaryRef> again = second->toDictionary();
    // Equal but for the password's fresh vector.
    CFRef<CFMutableDictionaryRef> a = MutableCopy(written.get());
    CFRef<CFMutableDictionaryRef> b = MutableCopy(again.get());
    // The passwords are compared in plain form here because the two enciphered texts differ, and
    // CFEqual would take that for a difference between the profiles.
    EXPECT_EQ(plainString(Text(b.get(), CFSTR("password"))), "s3cret");
    RemoveValue(a.get(), "password");
    RemoveValue(b.get(), "password");
    EXPECT_TRUE(CFEqual(a.get(), b.get())) << first->description() << "\n" << second->description();
    EXPECT_EQ(Shape(*second), Shape(*first));

    // The description masks the secrets.
    const std::string description = first->description();
    // Looking for the first 16 characters also catches a description that prints only the start of
    // the enciphered text.
    EXPECT_EQ(description.find(enciphered.substr(0, 16)), std::string::npos);
    EXPECT_EQ(description.find("pskvalue"), std::string::npos);
    EXPECT_NE(description.find("password = ********"), std::string::npos);
    EXPECT_NE(description.find("psk_encrypted = ********"), std::string::npos);
}

TEST_F(TavioProfileTest, SaveSwitchAndMissingDefaults)
{
    const std::string stored = *encryptedString("s3cret");
    // "0": no password written, even one that was loaded.
    TavioProfilePtr off = TavioProfile::initWithAttributes(Plist(Stored("0", stored, false)).get());
    // The switch governs writing only: a stored password is still deciphered and usable while
    // saving is off.
    EXPECT_EQ(off->password(), "s3cret");
    EXPECT_FALSE(off->isSavePasswordEnabled());
    CFRef<CFDictionaryRef> written = off->toDictionary();
    EXPECT_FALSE(CFDictionaryContainsKey(written.get(), CFSTR("password")));
    // No default controller: an empty one, written back empty; the default
    // authentication profile carries the missing-description text.
    ASSERT_TRUE(off->defaultController());
    EXPECT_EQ(off->defaultController()->external_ip(), "");
    ASSERT_TRUE(Sub(written.get(), "default_controller"));
    EXPECT_EQ(CFDictionaryGetCount(Sub(written.get(), "default_controller").get()), 0);
    EXPECT_EQ(Text(Sub(written.get(), "default_auth_profile").get(), CFSTR("description")),
              "Auth profile description not available");

    // "1" with a password set now: the enciphered one, never the plain.
    TavioProfilePtr on = TavioProfile::initWithAttributes(Plist(Stored("yes", "")).get());
    // The switch text here is "yes". With nothing stored, the accessor gives empty text, the
    // attribute lookup gives null, and no password key is written even though saving is on.
    EXPECT_EQ(on->password(), "");
    EXPECT_FALSE(on->getAttributeForKey("password"));
    EXPECT_FALSE(CFDictionaryContainsKey(on->toDictionary().get(), CFSTR("password")));
    on->setPassword("n3w");
    const std::string enciphered = Text(on->toDictionary().get(), CFSTR("password"));
    EXPECT_EQ(enciphered.size(), 32u);
    EXPECT_EQ(plainString(enciphered), "n3w");
    // The same key reads differently by route: getAttributeForKey hands out the plain password,
    // toDictionary the enciphered one. Code that stores a profile must take the dictionary.
    EXPECT_EQ(Utf8Of(static_cast<CFStringRef>(on->getAttributeForKey("password").get())), "n3w");

    // A missing download time is set to now.
    TavioProfilePtr dated =
        TavioProfile::initWithAttributes(Plist("<dict>" + Controllers() + AuthProfiles() + "</dict>").get());
    // The exact time can't be known, so a fixed moment in the past serves as the lower bound. The
    // first operand keeps an empty date from being dereferenced.
    EXPECT_TRUE(dated->downloadDate() && *dated->downloadDate() > 1700000000.0);
    EXPECT_TRUE(qs_tavio::Logged("Profile download date not set. Setting current date - "));
}

TEST_F(TavioProfileTest, BadStoredFormsRaiseOrSkipWithALogLine)
{
    // The last field also chooses the branch: a text means that loading must throw with it, null
    // means that the form must load in spite of its faults.
    const struct {
        const char* name;
        std::string body;
        const char* description; // null: loads
    } cases[] = {
        {"no controllers", "<dict>" + AuthProfiles() + "</dict>", kTavioNoControllerDescription},
        {"empty controllers", "<dict><key>controllers</key><array/>" + AuthProfiles() + "</dict>",
         kTavioNoControllerDescription},
        {"controllers not a list",
         "<dict><key>controllers</key><string>gw</string>" + AuthProfiles() + "</dict>",
         kTavioNoControllerDescription},
        {"no element a dictionary",
         "<dict><key>controllers</key><array><string>gw</string></array>" + AuthProfiles() + "</dict>",
         kTavioNoControllerDescription},
        {"no auth profiles", "<dict>" + Controllers() + "</dict>", kTavioNoAuthProfileDescription},
        {"auth profiles a number",
         "<dict>" + Controllers() + "<key>auth_profiles</key><integer>3</integer></dict>",
         kTavioNoAuthProfileDescription},
        {"one bad element and wrong types",
         "<dict>" + Controllers("<string>odd</string><dict><key>address</key><integer>7</integer></dict>") +
             AuthProfiles() +
             "<key>username</key><integer>5</integer><key>default_controller</key><string>x</string></dict>",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qs_tavio::ClearLoggedLines();
        CFRef<CFDictionaryRef> form = Plist(c.body);
        if (c.description) {
            try {
                TavioProfile::initWithAttributes(form.get());
                // Reached only when nothing was thrown. An exception of another type isn't caught
                // here and fails the test by itself.
                ADD_FAILURE() << "no exception";
            } catch (const TavioProfileException& e) {
                EXPECT_EQ(e.name(), "TavioProfileException");
                EXPECT_EQ(e.reason(), "Invalid tavio profile in config store");
                EXPECT_EQ(e.localizedDescription(), c.description);
            }
            // The reason must reach the log as well as the exception, so it can be found even
            // where the exception is handled quietly.
            EXPECT_TRUE(qs_tavio::Logged(c.description));
            continue;
        }
        TavioProfilePtr p = TavioProfile::initWithAttributes(form.get());
        // Four elements are stored: two good ones, a string, and a dictionary whose address is a
        // number. The string is dropped and the dictionary kept with an empty address, which
        // leaves three.
        ASSERT_EQ(p->controllers().size(), 3u);
        EXPECT_EQ(p->controllers()[2]->external_ip(), "");
        // A value of the wrong type is treated like a missing one: the number 5 gives an empty
        // user name, and the text "x" gives an empty default controller.
        EXPECT_EQ(p->userName(), "");
        EXPECT_EQ(p->defaultController()->external_ip(), "");
        // The logged index counts the stored list, where 2 is the string. Index 2 of the loaded
        // list above is the element after it.
        EXPECT_TRUE(qs_tavio::Logged("Skipping element 2 of \"controllers\": it is no dictionary."));
        EXPECT_TRUE(qs_tavio::Logged("\"address\" has a value of the wrong type"));
        EXPECT_TRUE(qs_tavio::Logged("\"username\" has a value of the wrong type"));
    }
}

TEST_F(TavioProfileTest, LegacyFormTakesControllersDefaultNameAndCredentials)
{
    qs_tavio::FakeVPNConfigurationFace face;
    // Configurations are keyed by name, here a controller's description, and hold a user name with
    // an enciphered password.
    face.configurations["Branch"] = {"bob", *encryptedString("pw0rd")};
    SetVPNConfigurationFace(&face);
    // In this form each top-level key holds a dictionary that repeats the key around the real
    // value, and each controller sits one level deeper under a name of its own. The argument names
    // the default by description, not by address.
    auto legacy = [](const std::string& userDefault) {
        return Plist("<dict><key>controller_list</key><dict><key>controller_list</key><array>"
                     "<dict><key>c1</key><dict><key>address</key><string>a.example.com</string>"
                     "<key>description</key><string>Branch</string></dict></dict>"
                     "<dict><key>c2</key><dict><key>address</key><string>b.example.com</string>"
                     "<key>description</key><string>HQ</string></dict></dict>"
                     "<dict><key>c3</key><dict><key>address</key><string>c.example.com</string>"
                     "<key>description</key><string>Branch</string></dict></dict>"
                     "<string>not a controller</string>"
                     "</array></dict><key>UserDefault</key><dict><key>UserDefault</key><string>" +
                     userDefault +
                     "</string></dict><key>support_email_address</key><dict><key>support_email_address</key>"
                     "<string>help@example.com</string></dict></dict>");
    };

    TavioProfilePtr p = TavioProfile::initWithLegacyAttributes(legacy("Branch").get());
    EXPECT_EQ(p->controllers().size(), 3u);
    // UserDefault is compared with the controllers' descriptions, and "Branch" fits both the first
    // and the third.
    ASSERT_TRUE(p->defaultController());
    EXPECT_EQ(p->defaultController()->external_ip(), "c.example.com"); // the last match wins
    EXPECT_EQ(Text(p->profile(), CFSTR("name")), "Branch");
    EXPECT_EQ(Text(p->profile(), CFSTR("support_email_address")), "help@example.com");
    EXPECT_EQ(p->userName(), "bob");
    EXPECT_EQ(p->password(), "pw0rd");
    // Two controllers match, yet the face is asked just once, so the credentials are looked up for
    // the final default and not for each match.
    EXPECT_EQ(face.asked, std::vector<std::string>{"Branch"});
    EXPECT_EQ(face.released, 1);
    // Not initialised: no name, an empty dictionary form, but the password is there.
    EXPECT_FALSE(p->isInititalized());
    EXPECT_FALSE(p->name());
    EXPECT_FALSE(p->loginAttributes());
    EXPECT_EQ(CFDictionaryGetCount(p->toDictionary().get()), 0);
    EXPECT_EQ(Utf8Of(static_cast<CFStringRef>(p->getAttributeForKey("password").get())), "pw0rd");

    // Without a matching configuration, or with unreadable credentials: log lines.
    TavioProfilePtr hq = TavioProfile::initWithLegacyAttributes(legacy("HQ").get());
    // A missing configuration is no error: the profile still loads, with an empty user name.
    EXPECT_EQ(hq->userName(), "");
    EXPECT_TRUE(qs_tavio::Logged("initializeWithLagacyDictionary: NULL vpn config for HQ"));
    face.configurations["Branch"].credentialsOk = false;
    TavioProfilePtr branch = TavioProfile::initWithLegacyAttributes(legacy("Branch").get());
    EXPECT_EQ(branch->userName(), "");
    EXPECT_TRUE(qs_tavio::Logged(
        "initializeWithLagacyDictionary: Failed to get username and password from vpn config"));
    TavioProfilePtr none = TavioProfile::initWithLegacyAttributes(legacy("Nowhere").get());
    // Without a match the default stays null, whereas a stored form without a default gets an
    // empty controller. Callers must handle both.
    EXPECT_FALSE(none->defaultController());
    // One release came from the first load and one from the load whose credentials failed, so that
    // path must release too. "HQ" had no configuration and "Nowhere" no default, so neither adds
    // to the count.
    EXPECT_EQ(face.released, 2);

    // An unusable controller list is the fault that throws here: the first body lacks it, the
    // second has text in place of the array.
    for (const char* body : {"<dict/>", "<dict><key>controller_list</key><dict><key>controller_list</key>"
                                        "<string>x</string></dict></dict>"}) {
        EXPECT_THROW(TavioProfile::initWithLegacyAttributes(Plist(body).get()), TavioProfileException)
            << body;
    }
}

TEST_F(TavioProfileTest, CopiesShareListElementsButNotDefaults)
{
    TavioProfilePtr p = TavioProfile::initWithAttributes(Plist(Stored("1", *encryptedString("pw"))).get());
    TavioProfilePtr twin = p->copy();
    EXPECT_EQ(Shape(*twin), Shape(*p));
    EXPECT_EQ(twin->password(), "pw");
    // The copy's attribute dictionary can't be changed in place.
    EXPECT_FALSE(QSCFDictionaryIsMutable(twin->profile()));
    EXPECT_NE(&twin->controllers(), &p->controllers());

    // The copy has a list of its own, but its elements are the same objects, so a change made
    // through one profile shows in the other.
    p->controllers()[0]->setController_description("Renamed");
    EXPECT_EQ(twin->controllers()[0]->controller_description(), "Renamed");
    // The default controller is duplicated, so moving it in the source leaves the copy at gw2.
    p->defaultController()->setAddress("moved.example.com");
    EXPECT_EQ(twin->defaultController()->external_ip(), "gw2.example.com");
    p->setPassword("changed");
    EXPECT_EQ(twin->password(), "pw");

    // Equality by name, controllers by address; lookups take the first match.
    EXPECT_TRUE(p->isEqual(twin.get()));
    TavioProfile unnamed;
    // Equality must also work without a name: an unnamed profile equals itself, but neither a
    // named one nor null.
    EXPECT_TRUE(unnamed.isEqual(&unnamed));
    EXPECT_FALSE(unnamed.isEqual(p.get()));
    EXPECT_FALSE(p->isEqual(nullptr));
    Controller one("same.example.com", "10.1.1.1", "One");
    Controller two("same.example.com", "10.2.2.2", "Two");
    EXPECT_TRUE(one.isEqual(&two));
    TavioProfile pair({std::make_shared<Controller>(one), std::make_shared<Controller>(two)}, {}, nullptr);
    // Both controllers share the address, so the search stops at the first, while the internal
    // address still singles out the second. Descriptions match by exact case, so "one" misses
    // "One" and the log lists what was available.
    EXPECT_EQ(pair.getControllerWithAddress("same.example.com")->internal_ip(), "10.1.1.1");
    EXPECT_EQ(pair.getControllerWithInternalIP("10.2.2.2")->controller_description(), "Two");
    EXPECT_FALSE(pair.getControllerWithDescription("one"));
    EXPECT_TRUE(
        qs_tavio::Logged("No controller with the description \"one\" in the profile; available: [One, Two]"));
}

TEST_F(TavioProfileTest, SyncTakesOverTheDownloadedProfile)
{
    TavioProfilePtr current = TavioProfile::initWithAttributes(Plist(Stored("1", "")).get());
    // Turned off although the stored form says on, so that a sync that copied the downloaded value
    // would be noticed.
    current->setConnectOnDemand(false);
    const std::string before = Shape(*current);

    // A default-constructed profile doesn't count as initialised, so the sync must leave the
    // current one untouched and only log.
    TavioProfile uninitialised;
    current->syncWithInternalProfile(uninitialised);
    EXPECT_EQ(Shape(*current), before);
    EXPECT_TRUE(qs_tavio::Logged("syncWithInternalProfile: Internal Tavio Profile is not initialized"));

    // The downloaded one lacks the default's authentication profile and address.
    CFRef<CFDictionaryRef> attributes = Plist("<dict><key>name</key><string>Corp</string>"
                                              "<key>on_demand_enabled</key><true/></dict>");
    TavioProfile downloaded(
        {std::make_shared<Controller>("gw9.example.com", "10.9.9.9", "Nine")},
        {std::make_shared<AuthProfile>("contractor", ""), AuthProfile::defaultAuthProfile()},
        attributes.get());
    // Set to show that the sync doesn't take over credentials: the current user must still be
    // alice afterwards.
    downloaded.setUserName("someone else");
    current->syncWithInternalProfile(downloaded);
    // The two lost defaults end differently. No new controller has the address gw2.example.com, so
    // the default controller becomes null; guest is gone too, but the first authentication
    // profile, contractor, takes its place.
    EXPECT_EQ(Shape(*current), "ExternalIP=gw9.example.com, InternalIP=10.9.9.9, Description=Nine|"
                               "contractor:Auth profile description not available|"
                               "default:Auth profile description not available|(none)|contractor");
    EXPECT_FALSE(current->connectOnDemand()); // the switch survives
    EXPECT_EQ(current->userName(), "alice");
    EXPECT_TRUE(qs_tavio::Logged("syncWithInternalProfile: Default auth profile guest not present"));

    // A default still present stays the same object; the controller is the new list's one.
    TavioProfile again({std::make_shared<Controller>("gw9.example.com", "10.9.9.10", "Nine bis")},
                       {std::make_shared<AuthProfile>("contractor", "C")}, attributes.get());
    // Only the address is filled in, which is enough for the sync to find the matching entry in
    // the new list.
    current->setDefaultController(std::make_shared<Controller>("gw9.example.com", "", ""));
    const AuthProfilePtr auth = current->defaultAuthProfile();
    current->syncWithInternalProfile(again);
    // Both lines compare shared pointers, so they test for the same object, not for equal content.
    EXPECT_EQ(current->defaultAuthProfile(), auth);
    EXPECT_EQ(current->defaultController(), again.controllers()[0]);
}

TEST_F(TavioProfileTest, CredentialsAndDefaultsAreReplacedWhileOthersRead)
{
    TavioProfile p;
    p.setPassword("p0");
    p.setDefaultController(std::make_shared<Controller>("a", "", ""));
    std::atomic<bool> go{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        // The reader spins until the writer is about to start, so that the two loops are likely to
        // overlap.
        while (!go.load()) {
        }
        for (int i = 0; i < 2000; ++i) {
            // Each value is taken once into a local, since a second call could return a newer one.
            // The shared pointer also keeps the controller alive if the writer replaces it
            // meanwhile.
            const std::string password = p.password();
            const ControllerPtr controller = p.defaultController();
            // Each password written is a "p" and one digit, and each address is non-empty, so a
            // half-replaced value would fail this test and leave the count below 2000.
            if (password.size() == 2 && password[0] == 'p' && controller &&
                !controller->external_ip().empty())
                seen.fetch_add(1);
        }
    });
    go.store(true);
    for (int i = 0; i < 2000; ++i) {
        p.setPassword("p" + std::to_string(i % 10));
        p.setDefaultController(std::make_shared<Controller>(std::to_string(i % 10), "", ""));
    }
    // The join must come before the count is read and before the profile used by the thread goes
    // out of scope.
    reader.join();
    EXPECT_EQ(seen.load(), 2000); // every read saw one whole value
}
