// Profiles built from the gateway's configuration document, and its version
// document.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/tavioprofile/DownloadClock.h"
#include "Tavio/common/tavioprofile/ProfileParser.h"
#include "Tavio/common/tavioprofile/TavioProfile.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "TavioTestSupport.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"

using namespace Tavio;

namespace {

// The trailing slash matters, because Fixture appends the bare file name to this path.
const std::string kData = QS_SOURCE_DIR "/Tavio/tests/data/gateway/";

std::string Fixture(const std::string& name)
{
    return qs_test::ReadFile(kData + name);
}

// Wraps the body as it stands, without escaping, so a test can put markup or broken values into
// it. The root name can be replaced to build a document that is well formed but not a profile.
std::string Doc(const std::string& body, const std::string& root = "tavio_profile")
{
    return "<?xml version=\"1.0\"?><" + root + ">" + body + "</" + root + ">";
}

std::string ControllerXml(const std::string& address, const std::string& description)
{
    return "<controller><address>" + address + "</address><description>" + description +
           "</description></controller>";
}

// The smallest content that yields a profile: both the count and the controllers section are
// needed, as the refusals in the first test show.
std::string OneController()
{
    return "<num_controllers>1</num_controllers><controllers>" + ControllerXml("gw.example.com", "GW") +
           "</controllers>";
}

// Names the profiles a1, a2 and so on, with a count that matches the elements.
std::string AuthProfiles(int count)
{
    std::string body = "<num_auth_profiles>" + std::to_string(count) + "</num_auth_profiles><auth_profiles>";
    for (int i = 1; i <= count; ++i)
        body += "<auth_profile><name>a" + std::to_string(i) + "</name></auth_profile>";
    return body + "</auth_profiles>";
}

// Controller descriptions, authentication profiles, then the two defaults.
std::string Shape(const TavioProfile& p)
{
    // Flattens a profile into one line so that a whole case compares as a single string. Two
    // controllers A and B at addresses a and b, with the built-in authentication profile, give
    // "A|B|auth:default|default:a/default".
    std::string out;
    for (const auto& c : p.controllers())
        out += c->controller_description() + "|";
    out += "auth:";
    for (const auto& a : p.auth_profiles())
        out += a->name() + "|";
    // A dash stands for no default object at all. A default whose address or name is empty prints
    // nothing, so the two cases stay distinguishable.
    out += "default:" + (p.defaultController() ? p.defaultController()->address() : std::string("-"));
    out += "/" + (p.defaultAuthProfile() ? p.defaultAuthProfile()->name() : std::string("-"));
    return out;
}

// Gives "(absent)" for a missing key, so an empty value and a missing one fail differently. The
// index must lie within the list, since CFArrayGetValueAtIndex does not tolerate one outside it.
std::string At(CFArrayRef list, CFIndex i, const char* key)
{
    return TextValue(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i)), key).value_or("(absent)");
}

// The half second is exact in binary, so the formatted download time has no rounding in it.
double FixedClock()
{
    return 1700000000.5;
}

// Stands in for the random source; 7 is larger than the number of controllers used, so the
// reduction to an index is exercised too.
long Seven()
{
    return 7;
}

// Clock, random source, settings and logged lines are shared by the whole process. The fixture
// sets the clock and clears the log before each test, and TearDown undoes the overrides even when
// a failed ASSERT leaves the test early.
class GatewayDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_tavio::ClearLoggedLines();
        SetDownloadClock(FixedClock);
    }
    void TearDown() override
    {
        SetDownloadClock(nullptr);
        SetProfileRandom(nullptr);
        qs_settings::Set("GatewayDocumentCap", "");
    }
};

} // namespace

TEST_F(GatewayDocumentTest, ControllersAuthProfilesAndTheirDefaults)
{
    // Carries no count of its own, so each case can put a different one, or none, in front of the
    // same three controllers.
    const std::string three = "<controllers>" + ControllerXml("a", "A") + ControllerXml("b", "B") +
                              ControllerXml("c", "C") + "</controllers>";
    const std::string gateways = "<num_controllers>3</num_controllers><controllers>" +
                                 ControllerXml("a", "Gateway") + ControllerXml("b", "Gateway") +
                                 ControllerXml("c", "Gateway") + "</controllers>";
    // The count limits how many controllers are read, and a missing, empty, negative or
    // non-numeric count leaves none, which refuses the document. Numbering follows how often the
    // same description came before: Gateway, Gateway 2, Gateway becomes Gateway, Gateway 2,
    // Gateway 2, so the results need not be unique. A single authentication profile becomes the
    // default, while two leave the choice open. An authentication section without its count is not
    // read, and the built-in profile named default takes its place.
    const struct {
        const char* what;
        std::string document;
        const char* shape; // nullptr: refused for want of a controller
    } cases[] = {
        {"count below the elements", Doc("<num_controllers>2</num_controllers>" + three),
         "A|B|auth:default|default:a/default"},
        {"count above the elements stops at the last", Doc("<num_controllers>9</num_controllers>" + three),
         "A|B|C|auth:default|default:a/default"},
        {"no count", Doc(three), nullptr},
        {"empty count", Doc("<num_controllers/>" + three), nullptr},
        {"negative count", Doc("<num_controllers>-1</num_controllers>" + three), nullptr},
        {"non-numeric count", Doc("<num_controllers>2x</num_controllers>" + three), nullptr},
        {"no controllers section", Doc("<num_controllers>1</num_controllers>"), nullptr},
        {"other root", Doc("<num_controllers>1</num_controllers>" + three, "profile"), nullptr},
        {"repeated descriptions numbered", Doc(gateways),
         "Gateway|Gateway 2|Gateway 3|auth:default|default:a/default"},
        {"an own Gateway 2 is not renumbered",
         Doc("<num_controllers>3</num_controllers><controllers>" + ControllerXml("a", "Gateway") +
             ControllerXml("b", "Gateway 2") + ControllerXml("c", "Gateway") + "</controllers>"),
         "Gateway|Gateway 2|Gateway 2|auth:default|default:a/default"},
        {"empty description takes the address",
         Doc("<num_controllers>1</num_controllers><controllers>" + ControllerXml("10.1.1.1", "") +
             "</controllers>"),
         "10.1.1.1|auth:default|default:10.1.1.1/default"},
        {"one auth profile is the default", Doc(OneController() + AuthProfiles(1)),
         "GW|auth:a1|default:gw.example.com/a1"},
        {"two auth profiles, no default", Doc(OneController() + AuthProfiles(2)),
         "GW|auth:a1|a2|default:gw.example.com/-"},
        {"auth count of zero",
         Doc(OneController() + "<auth_profiles><auth_profile><name>x</name></auth_profile>"
                               "</auth_profiles>"),
         "GW|auth:default|default:gw.example.com/default"},
    };
    // Accepted and refused documents share the table; a null shape selects the refusal branch,
    // which leaves the iteration through continue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.shape) {
            try {
                TavioProfile::initWithConfigData(c.document);
                // Reached only when nothing was thrown. An exception of another type passes the
                // catch and fails the test as well.
                ADD_FAILURE() << "not refused";
            } catch (const TavioProfileException& e) {
                // The same two texts are expected whatever the cause, be it a bad count, a missing
                // section or a foreign root element.
                EXPECT_EQ("Controller information not found in VPN profile", e.localizedDescription());
                EXPECT_EQ("Invalid tavio profile in config store", e.reason());
            }
            continue;
        }
        const TavioProfilePtr profile = TavioProfile::initWithConfigData(c.document);
        EXPECT_TRUE(profile->isInititalized());
        EXPECT_EQ(c.shape, Shape(*profile));
    }
    // The default authentication profile's description.
    const TavioProfilePtr bare = TavioProfile::initWithConfigData(Doc(OneController()));
    EXPECT_EQ("Auth profile description not available", bare->defaultAuthProfile()->profile_description());
}

TEST_F(GatewayDocumentTest, MissingElementsTakeTheirDefaultsAndEmptyOnesStayEmpty)
{
    // Two separate ike elements become two entries in document order, each filled up with defaults
    // on its own. The empty role element is there to be told apart from elements that are left
    // out.
    const TavioProfilePtr p = TavioProfile::initWithConfigData(Doc(
        OneController() + "<role/><ike><ishex_psk>true</ishex_psk></ike><ike><keylen>256</keylen></ike>"));
    CFDictionaryRef attributes = p->profile();
    // An element that is left out takes its default, such as 60 for the banner timeout, and an
    // empty role stays empty. The name is left out too, and its default is the empty text, so the
    // key must still be present.
    const struct {
        const char* key;
        const char* value;
    } general[] = {{"minimized", "0"},
                   {"tavio_banner_message_reappear_timeout", "60"},
                   {"profile_download_time", "1700000000.500000"},
                   {"role", ""},
                   {"name", ""}};
    for (const auto& g : general)
        EXPECT_EQ(g.value, TextValue(attributes, g.key).value_or("(absent)")) << g.key;
    // This flag is stored as a CFBoolean rather than as text. The Core Foundation booleans are
    // single shared objects, so comparing pointers is enough.
    EXPECT_EQ(kCFBooleanFalse, CFDictionaryGetValue(attributes, CFSTR("on_demand_enabled")));
    // Pins the dictionary at 33 keys in all, so a general attribute that is added or dropped fails
    // here even if the table above does not name it.
    EXPECT_EQ(28, CFDictionaryGetCount(attributes) - 5); // plus login, ike, ipsec, split_tunnels, on-demand

    // The document has no login section, so these values are defaults, and the dictionary must
    // exist all the same.
    CFDictionaryRef login = p->loginAttributes();
    EXPECT_EQ("1440", TextValue(login, "tavio_max_timeout").value_or(""));
    EXPECT_EQ("0", TextValue(login, "tavio_max_reconnect_attempts").value_or(""));
    EXPECT_EQ("", TextValue(login, "tavio_save_passwords").value_or("(absent)"));

    CFArrayRef ike = p->ikeAttributes();
    ASSERT_EQ(2, CFArrayGetCount(ike));
    // The text true is normalised to 1, and the entry that lacks the element gets 0.
    EXPECT_EQ("1", At(ike, 0, "ishex_psk"));
    EXPECT_EQ("0", At(ike, 1, "ishex_psk"));
    EXPECT_EQ("1", At(ike, 1, "ike_version"));
    EXPECT_EQ("256", At(ike, 1, "keylen"));
    EXPECT_EQ("", At(ike, 1, "psk_encrypted"));
    // Missing sections give empty arrays, not null, so callers can ask for the count without a
    // check.
    EXPECT_EQ(0, CFArrayGetCount(p->ipsecAttributes()));
    EXPECT_EQ(0, CFArrayGetCount(p->splitTunnels()));
}

TEST_F(GatewayDocumentTest, FixtureDocumentEndToEnd)
{
    const TavioProfilePtr p = TavioProfile::initWithConfigData(Fixture("profile.xml"));
    ASSERT_TRUE(p->isInititalized());
    EXPECT_EQ("Corp VPN", p->name().value_or(""));
    // With two authentication profiles there is no default one, hence the dash after the slash.
    EXPECT_EQ("Gateway|Gateway 2|auth:staff|guest|default:gw1.example.com/-", Shape(*p));
    EXPECT_EQ("Authorised use only", TextValue(p->profile(), "tavio_banner_message").value_or(""));
    EXPECT_TRUE(p->isSavePasswordEnabled());

    // Each IPsec map reads its own transform sets, up to its own count.
    CFArrayRef ipsec = p->ipsecAttributes();
    ASSERT_EQ(2, CFArrayGetCount(ipsec));
    // Collects map names and their transform sets into one string. A set read from the wrong map,
    // or one beyond the map's own count, would show up as an extra name after the colon.
    std::string sets;
    for (CFIndex i = 0; i < 2; ++i) {
        const auto map = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(ipsec, i));
        sets += TextValue(map, "mapname").value_or("") + ":";
        CFArrayRef transforms = ArrayValue(map, "transform_sets");
        // A map without transform sets gives a null array, which adds nothing to the string and
        // must not be asked for its count.
        for (CFIndex t = 0; transforms && t < CFArrayGetCount(transforms); ++t)
            sets += At(transforms, t, "name") + ",";
    }
    EXPECT_EQ("first:t1a,second:t2a,t2b,", sets);
    CFArrayRef first =
        ArrayValue(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(ipsec, 0)), "transform_sets");
    EXPECT_EQ("esp-aes256", At(first, 0, "encryption"));

    CFArrayRef tunnels = p->splitTunnels();
    ASSERT_EQ(1, CFArrayGetCount(tunnels));
    EXPECT_EQ("192.0.2.0", At(tunnels, 0, "address"));

    // The stored form reads back to the same lists.
    const TavioProfilePtr stored = TavioProfile::initWithAttributes(p->toDictionary().get());
    // Differs from the shape above only at the end: after reading back, the default authentication
    // profile is an object with an empty name, so nothing follows the slash where a dash stood
    // before.
    EXPECT_EQ("Gateway|Gateway 2|auth:staff|guest|default:gw1.example.com/", Shape(*stored));
    // A missing ike_version would have become 1, so the 2 shows that the value itself went through
    // the stored form.
    EXPECT_EQ("2", TextValue(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(stored->ikeAttributes(), 0)),
                             "ike_version")
                       .value_or(""));
}

TEST_F(GatewayDocumentTest, LoadBalancingPicksTheRandomIndex)
{
    // Stays installed for every case, including those without load balancing, where it must have
    // no effect. TearDown removes it.
    SetProfileRandom(Seven);
    const std::string three = "<num_controllers>3</num_controllers><controllers>" + ControllerXml("a", "A") +
                              ControllerXml("b", "B") + ControllerXml("c", "C") + "</controllers>";
    // With one controller the index is 7 % 1 = 0. The flag is accepted as 1 or as TRUE in
    // capitals; when it is 0 or missing the first controller wins, although the random index would
    // have picked b.
    const struct {
        std::string document;
        const char* chosen;
    } cases[] = {
        {Doc("<tavio_controllers_load_balance>1</tavio_controllers_load_balance>" + OneController()),
         "gw.example.com"},
        {Doc("<tavio_controllers_load_balance>TRUE</tavio_controllers_load_balance>" + three), "b"}, // 7 % 3
        {Doc("<tavio_controllers_load_balance>0</tavio_controllers_load_balance>" + three), "a"},
        {Doc(three), "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chosen, TavioProfile::initWithConfigData(c.document)->defaultController()->address())
            << c.document;
    // Checked once after the loop, on the lines gathered from all cases, so it shows that
    // balancing was logged but not by which case.
    EXPECT_TRUE(qs_tavio::Logged("Load balancing is enabled. Selecting random controller as default"));
}

TEST_F(GatewayDocumentTest, UnparsableDocumentsReportTheParserError)
{
    // Lowers the size cap so that the oversize case can stay small. Its 4096 spaces plus the
    // markup exceed the cap, while the document itself is well formed and has a controller, so
    // size alone is the ground for refusal.
    qs_settings::Set("GatewayDocumentCap", "4096");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02 not xml at all"},
        {"oversize", Doc(OneController() + std::string(4096, ' '))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing for each case, the line logged for the first document would satisfy the
        // check for the later ones.
        qs_tavio::ClearLoggedLines();
        TavioProfilePtr p;
        // Bytes that do not parse are reported through the returned object and its error, unlike a
        // parsed document without controllers, which throws. Callers have to handle both ways.
        EXPECT_NO_THROW(p = TavioProfile::initWithConfigData(c.bytes));
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->isInititalized());
        ASSERT_TRUE(p->error());
        EXPECT_EQ(kProfileParserErrorDomain, p->error()->domain);
        EXPECT_FALSE(p->error()->Text(kTavioLocalizedDescriptionKey).empty());
        EXPECT_TRUE(qs_tavio::Logged("initializeWithXMLData: Failed to create xml document. Error - "));
    }
    // Markup a lenient parser repairs is accepted.
    const TavioProfilePtr repaired = TavioProfile::initWithConfigData(
        "<tavio_profile><num_controllers>1</num_controllers><controllers><controller><address>gw</address>"
        "<description>GW &amp; co</controller>");
    // The closing tags of description, controllers and the root are missing, yet the controller is
    // found and the entity in its text is decoded.
    EXPECT_EQ("GW & co", repaired->controllers().at(0)->controller_description());
}

TEST_F(GatewayDocumentTest, UpdatingKeepsCredentialsAndARefusedDocumentChangesNothing)
{
    // The credentials below are set on the object and appear in neither document, so the update
    // has to carry them over itself.
    const TavioProfilePtr p = TavioProfile::initWithConfigData(Doc("<name>Corp</name>" + OneController()));
    p->setUserName("alice");
    p->setPassword("s3cret");
    p->updateTavioProfileWithConfigXML(
        Doc("<name>Corp</name><num_controllers>1</num_controllers><controllers>" +
            ControllerXml("new.example.com", "New") + "</controllers>"));
    EXPECT_EQ("new.example.com", p->defaultController()->address());
    EXPECT_EQ("alice", p->userName());
    EXPECT_EQ("s3cret", p->password());

    // The refused document has another name and no controllers. The checks that follow need the
    // new content to be judged before any of the old is replaced: a name taken over early would
    // read Other here.
    EXPECT_THROW(p->updateTavioProfileWithConfigXMLData(Doc("<name>Other</name>")), TavioProfileException);
    EXPECT_EQ("Corp", p->name().value_or(""));
    EXPECT_EQ("New", p->controllers().at(0)->controller_description());
    EXPECT_TRUE(p->isInititalized());
}

TEST_F(GatewayDocumentTest, EntitiesAreNeitherExpandedNorFetched)
{
    const TavioProfilePtr bomb = TavioProfile::initWithConfigData(Fixture("entity_bomb.xml"));
    ASSERT_TRUE(bomb->isInititalized());
    EXPECT_EQ("GW", bomb->controllers().at(0)->controller_description());
    // The element with the entity is kept but comes out empty, and the rest of the document is
    // still read.
    EXPECT_EQ("", bomb->name().value_or("(absent)"));
    // Searches the text form of the whole profile, in case expanded text ended up in another
    // attribute.
    EXPECT_EQ(std::string::npos, bomb->description().find("lol"));

    // A listener on loopback that nobody may connect to, and a local file.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one; getsockname then reads it back for the
    // URLs.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    // Listening must start before the parse. The system then completes a connection without
    // accept, and an attempt leaves a trace in the queue instead of being turned away unseen.
    ASSERT_EQ(0, listen(listener, 4));
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    qs_test::ScratchDir scratch;
    // The file really exists while the document is parsed; otherwise an empty name would prove
    // nothing about local files.
    const std::string secret = scratch.Write("secret.txt", "LOCALSECRET");

    // Tries four ways of reaching outside the document: an external DTD, a remote entity, a local
    // file entity, and a parameter entity used inside the DTD. The name refers to the local and
    // the remote entity.
    const std::string document = "<?xml version=\"1.0\"?><!DOCTYPE tavio_profile SYSTEM \"" + url +
                                 "/profile.dtd\" [<!ENTITY remote SYSTEM \"" + url +
                                 "/entity\"><!ENTITY local SYSTEM \"file://" + secret +
                                 "\"><!ENTITY % param SYSTEM \"" + url +
                                 "/param.dtd\"> %param;]><tavio_profile><name>&local;&remote;</name>" +
                                 OneController() + "</tavio_profile>";
    const TavioProfilePtr p = TavioProfile::initWithConfigData(document);
    EXPECT_EQ(std::string::npos, p->description().find("LOCALSECRET"));
    EXPECT_EQ("", p->name().value_or("(not initialised)"));
    pollfd pending{listener, POLLIN, 0};
    // A timeout of zero only asks whether a connection is waiting already; 0 means that none is.
    EXPECT_EQ(0, poll(&pending, 1, 0)) << "the parser connected to " << url;
    close(listener);
}

TEST_F(GatewayDocumentTest, VersionDocument)
{
    // An entry for the platform win alone yields no version, just like an empty list or a document
    // that does not parse.
    const struct {
        std::string bytes;
        std::optional<std::string> version;
    } cases[] = {
        {Fixture("versions.xml"), std::string("4.2.1")},
        {"<tavio_versions><tavio><platform>win</platform><version>1</version></tavio></tavio_versions>",
         std::nullopt},
        {"<tavio_versions/>", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        ProfileParser parser(c.bytes);
        // Starts with an old error in place, so the last check shows that the call clears it, also
        // when no version is found.
        TavioErrorPtr error = MakeTavioError("stale", 1);
        EXPECT_EQ(c.version, parser.getTavioVersion(&error)) << c.bytes;
        EXPECT_FALSE(error) << "the out-parameter is cleared";
    }
}

TEST(ProfileParserValues, CountsAndPaths)
{
    // Surrounding white space is allowed, but a sign or a trailing letter makes the count 0. A
    // number too large saturates at SIZE_MAX instead of wrapping round to a small one.
    const struct {
        const char* text;
        size_t count;
    } counts[] = {{"2", 2}, {" 3\n", 3}, {"", 0},   {"-1", 0},
                  {"x", 0}, {"2x", 0},   {"+2", 0}, {"99999999999999999999999", SIZE_MAX}};
    for (const auto& c : counts)
        EXPECT_EQ(c.count, ParseCount(c.text)) << '"' << c.text << '"';

    ProfileParser parser("<r><a>x<b>y</b>z</a><a>second</a><c/></r>");
    ASSERT_TRUE(parser.hasDocument());
    // The path matches two elements and the first one counts. Its text includes that of its
    // children in document order: x, y, z.
    EXPECT_EQ("xyz", parser.getNodeValueForPath("/r/a"));
    EXPECT_EQ(2u, parser.getSubNodes("/r/a").size());
    // The fallback is for missing nodes only; an element that is present but empty gives the empty
    // text.
    EXPECT_EQ("", parser.getNodeValueForPath("/r/c", "fallback"));
    EXPECT_EQ("fallback", parser.getNodeValueForPath("/r/missing", "fallback"));
    EXPECT_EQ("y", parser.getSubNodeValue("b", parser.getNode("/r/a")));
    EXPECT_EQ("d", parser.getSubNodeValue("b", nullptr, "d"));
    TavioErrorPtr error;
    // A malformed path gives null as a missing node would, so the error is what tells them apart.
    EXPECT_EQ(nullptr, parser.getNode("/r/[", &error));
    EXPECT_TRUE(error);
}
