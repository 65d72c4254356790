// Web-authentication records, the request builders of the interface state and
// the XML documents: golden requests read back by Python's XML parser, one
// table of replies, the stored-password rule and the log texts.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "SentrelPluginManager/auth/InterfaceState.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::SystemUtils;

namespace {

const std::string kNs = "urn:quillgate:sentrel:webauth:v2";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kSoapNs = " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                            " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\"";
const std::string kSchemaNs =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

std::string Root(const std::string& name, bool soap)
{
    return kDecl + "<" + name + " xmlns=\"" + kNs + "\"" + (soap ? kSoapNs : "") + kSchemaNs + ">";
}

bool BytesContain(const void* object, std::size_t size, const char* text)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(object);
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i + length <= size; ++i)
        if (std::memcmp(bytes + i, text, length) == 0)
            return true;
    return false;
}

CAuthRequestSPtr SampleAuthRequest()
{
    auto request = std::make_shared<CAuthRequest>();
    request->SetUsername("a&b<c>");
    request->SetPassword("pw\nline");
    request->SetSoh(std::string("\x00\xAB\x10", 3));
    request->SetNetworkInterfaceInfo({{"10.0.0.2", "001a2b3c4d5e"}, {"10.0.0.3", "001a2b3c4d5f"}});
    request->SetAttributes({{"a", "x\"y"}, {"b", "tab\there"}, {"c", ""}});
    request->SetClientCertFilePath(L"/certs/client.p12");
    return request;
}

// Children of the document's root as Python's ElementTree reads them.
std::string PythonReading(const std::string& document)
{
    qs_test::ScratchDir dir;
    const std::string file = dir.Write("doc.xml", document);
    const std::string script = dir.Write(
        "read.py",
        "import sys, xml.etree.ElementTree as E\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "print(root.tag)\n"
        "for c in root:\n"
        "    print(c.tag.split('}')[1], repr(c.text or ''), repr(c.get('Value')), repr(c.get('Name')),\n"
        "          [g.tag.split('}')[1] + '=' + (g.text or '') for g in c])\n");
    return qs_test::ShellRun("python3 " + script + " " + file + " 2>&1");
}

std::string StatusDoc(const std::string& body)
{
    return "<AuthStatus xmlns=\"" + kNs + "\">" + body + "</AuthStatus>";
}

std::string ThrownBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AgentException& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(WebAuthRecordsTest, DefaultsBytesAndCopies)
{
    CAuthStatus status;
    EXPECT_EQ(status.GetStatus(), AUTH_STATUS_NONE);
    EXPECT_TRUE(status.GetEnfAttributes().empty());
    EXPECT_TRUE(status.GetSohr().empty() && status.GetOpaqueAuthState().empty() &&
                status.GetStatusMessage().empty());

    const std::string bytes("\x00\x01\x00\xff", 4);
    status.SetSohr(bytes);
    EXPECT_EQ(status.GetSohr(), bytes);
    status.SetEnfAttributes({{"n", "v"}});
    AuthAttributeList copy = status.GetEnfAttributes();
    copy.clear();
    EXPECT_EQ(status.GetEnfAttributes().size(), 1u);

    CAuthRequest request;
    EXPECT_FALSE(request.GetIsPasswordEncrypted());
    request.SetPassword("short");
    request.SetPassword("a much longer password than before");
    EXPECT_EQ(request.GetPassword(), "a much longer password than before");
    request.SetPassword("x");
    EXPECT_EQ(request.GetPassword(), "x");
}

TEST(WebAuthRecordsTest, PasswordIsWipedOnReplaceClearAndDestruction)
{
    // A short password lives inside the object, so its bytes can be read back.
    const char* password = "s3cr3tpw";
    alignas(CAuthRequest) unsigned char storage[sizeof(CAuthRequest)];
    auto* request = new (storage) CAuthRequest();
    request->SetPassword(password);
    ASSERT_TRUE(BytesContain(storage, sizeof(storage), password));
    request->SetPassword("x");
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), "3cr3tpw")) << "replaced";
    request->SetPassword(password);
    request->ClearPassword();
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), password)) << "cleared";
    EXPECT_EQ(request->GetPassword(), "");
    request->ClearPassword();
    EXPECT_EQ(request->GetPassword(), "");
    request->SetPassword(password);
    request->~CAuthRequest();
    EXPECT_FALSE(BytesContain(storage, sizeof(storage), password)) << "destroyed";
}

TEST(InterfaceStateRequestsTest, BuildersCopyListStateAndKeyOrderedAttributes)
{
    CInterfaceState state("192.0.2.1");
    state.SetNwIfList({{"10.0.0.2", "001a2b3c4d5e"}});
    state.SetOpaqueAuthState(std::string("op\0aque", 7));

    std::map<std::string, std::string> attributes{{"zeta", "1"}, {"alpha", "2"}, {"mid", "3"}};
    CAuthRequestSPtr auth = state.GetAuthRequest("u", "p", false, "soh", "msg", attributes, L"/c.p12");
    state.SetNwIfList({});
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->GetUsername(), "u");
    EXPECT_EQ(auth->GetPassword(), "p");
    EXPECT_EQ(auth->GetSoh(), "soh");
    EXPECT_EQ(auth->GetStatusMessage(), "msg");
    EXPECT_EQ(auth->GetClientCertFilePath(), L"/c.p12");
    EXPECT_FALSE(auth->GetIsPasswordEncrypted());
    ASSERT_EQ(auth->GetNetworkInterfaceInfo().size(), 1u);
    std::string order;
    for (const CAuthAttribute& a : auth->GetAttributes())
        order += a.GetName() + "=" + a.GetValue() + ";";
    EXPECT_EQ(order, "alpha=2;mid=3;zeta=1;");
    EXPECT_TRUE(state.GetAuthRequest("u", "p", true, "", "", {}, L"")->GetIsPasswordEncrypted());
    EXPECT_TRUE(state.GetAuthRequest("u", "p", true, "", "", {}, L"")->GetAttributes().empty());

    CPostureNotifyRequestSPtr notify =
        state.GetPostureNotificationRequest("u", "soh", {{"b", "1"}, {"a", "2"}});
    EXPECT_EQ(notify->GetAttributes().front().GetName(), "a");
    EXPECT_TRUE(notify->GetNetworkInterfaceInfo().empty());

    CPostureReevalRequestSPtr reeval = state.GetPostureReevalReq("new soh");
    EXPECT_EQ(reeval->GetOpaqueAuthState(), std::string("op\0aque", 7));
    EXPECT_EQ(reeval->GetSoh(), "new soh");
    EXPECT_EQ(CInterfaceState("s").GetPostureReevalReq("x")->GetOpaqueAuthState(), "");
}

TEST(WebAuthMessageFactoryTest, AuthRequestGoldenDocumentReadByPython)
{
    CWebAuthMessageFactory factory;
    const std::string body =
        "<Username>a&amp;b&lt;c&gt;</Username><Password>pw&#xA;line</Password><Soh>00AB10</Soh>"
        "<StatusMessage></StatusMessage>"
        "<NetworkInterfaceInfo><MacAddress>001a2b3c4d5e</MacAddress><IpAddress>10.0.0.2</IpAddress>"
        "</NetworkInterfaceInfo>"
        "<NetworkInterfaceInfo><MacAddress>001a2b3c4d5f</MacAddress><IpAddress>10.0.0.3</IpAddress>"
        "</NetworkInterfaceInfo>"
        "<Attributes Value=\"x&quot;y\" Name=\"a\"></Attributes>"
        "<Attributes Value=\"tab&#x9;here\" Name=\"b\"></Attributes>"
        "<Attributes Value=\"\" Name=\"c\"></Attributes></AuthRequest>";
    const std::string document = factory.Marshal(SampleAuthRequest());
    EXPECT_EQ(document, Root("AuthRequest", true) + body);
    EXPECT_EQ(PythonReading(document), "{" + kNs + R"(}AuthRequest
Username 'a&b<c>' None None []
Password 'pw\nline' None None []
Soh '00AB10' None None []
StatusMessage '' None None []
NetworkInterfaceInfo '' None None ['MacAddress=001a2b3c4d5e', 'IpAddress=10.0.0.2']
NetworkInterfaceInfo '' None None ['MacAddress=001a2b3c4d5f', 'IpAddress=10.0.0.3']
Attributes '' 'x"y' 'a' []
Attributes '' 'tab\there' 'b' []
Attributes '' '' 'c' []
)");

    // Once a reply has been read (even one that fails), the SOAP prefixes go.
    CAuthStatusSPtr status;
    EXPECT_THROW(factory.Unmarshal("", status), AgentException);
    EXPECT_EQ(factory.Marshal(SampleAuthRequest()), Root("AuthRequest", false) + body);
}

TEST(WebAuthMessageFactoryTest, OtherRequestsAndEmptyPointers)
{
    CWebAuthMessageFactory factory;
    EXPECT_EQ(factory.Marshal(CAuthRequestSPtr()), "");
    EXPECT_EQ(factory.Marshal(CPostureNotifyRequestSPtr()), "");
    EXPECT_EQ(factory.Marshal(CPostureReevalRequestSPtr()), "");

    auto notify = std::make_shared<CPostureNotifyRequest>();
    notify->SetUsername("u");
    notify->SetNetworkInterfaceInfo({{"10.0.0.2", ""}});
    notify->SetAttributes({{"n", "v"}});
    const std::string notifyDoc = factory.Marshal(notify);
    EXPECT_EQ(notifyDoc,
              Root("PostureNotifyRequest", true) +
                  "<Username>u</Username><Soh></Soh><NetworkInterfaceInfo><MacAddress></MacAddress>"
                  "<IpAddress>10.0.0.2</IpAddress></NetworkInterfaceInfo>"
                  "<Attributes Value=\"v\" Name=\"n\"></Attributes></PostureNotifyRequest>");
    EXPECT_NE(PythonReading(notifyDoc).find("Soh '' None None []"), std::string::npos);

    auto reeval = std::make_shared<CPostureReevalRequest>();
    reeval->SetSoh("\xfe\x01");
    reeval->SetOpaqueAuthState(std::string("\x00z", 2));
    const std::string reevalDoc = factory.Marshal(reeval);
    EXPECT_EQ(reevalDoc, Root("PostureReevalRequest", true) +
                             "<Soh>FE01</Soh><OpaqueAuthState>007A</OpaqueAuthState></PostureReevalRequest>");
    EXPECT_NE(PythonReading(reevalDoc).find("OpaqueAuthState '007A'"), std::string::npos);
}

TEST(WebAuthMessageFactoryTest, AuthStatusReplyTable)
{
    const std::string fail = "Failed to parse xml data";
    const struct {
        const char* label;
        std::string text;
        std::string error;
        AuthStatusCheck status;
    } cases[] = {
        {"word", StatusDoc("<Status>SUCCESS</Status>"), "", AUTH_STATUS_SUCCESS},
        {"number", StatusDoc("<Status>2</Status>"), "", AUTH_STATUS_ERROR},
        {"deny, blanks", StatusDoc("<Status> DENY\n</Status>"), "", AUTH_STATUS_DENY},
        {"lower case", StatusDoc("<Status>success</Status>"), fail, AUTH_STATUS_NONE},
        {"four", StatusDoc("<Status>4</Status>"), fail, AUTH_STATUS_NONE},
        {"negative", StatusDoc("<Status>-1</Status>"), fail, AUTH_STATUS_NONE},
        {"no status", StatusDoc("<StatusMessage>m</StatusMessage>"), fail, AUTH_STATUS_NONE},
        {"two status", StatusDoc("<Status>0</Status><Status>0</Status>"), fail, AUTH_STATUS_NONE},
        {"two messages", StatusDoc("<Status>0</Status><StatusMessage/><StatusMessage/>"), fail,
         AUTH_STATUS_NONE},
        {"unknown child", StatusDoc("<Status>0</Status><Extra/>"), fail, AUTH_STATUS_NONE},
        {"grandchild", StatusDoc("<Status>0<b/></Status>"), fail, AUTH_STATUS_NONE},
        {"stray text", StatusDoc("x<Status>0</Status>"), fail, AUTH_STATUS_NONE},
        {"no namespace", "<AuthStatus><Status>0</Status></AuthStatus>", fail, AUTH_STATUS_NONE},
        {"other namespace", "<AuthStatus xmlns=\"urn:other\"><Status>0</Status></AuthStatus>", fail,
         AUTH_STATUS_NONE},
        {"prefix, any root", "<r:Anything xmlns:r=\"" + kNs + "\"><r:Status>FAILED</r:Status></r:Anything>",
         "", AUTH_STATUS_FAILED},
        {"any order", StatusDoc("<StatusMessage>m</StatusMessage><Sohr>00</Sohr><Status>3</Status>"), "",
         AUTH_STATUS_DENY},
        {"declaration after blanks",
         " \n<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + StatusDoc("<Status>0</Status>"), "",
         AUTH_STATUS_SUCCESS},
        {"odd hex", StatusDoc("<Status>0</Status><Sohr>0a1</Sohr>"), fail, AUTH_STATUS_NONE},
        {"document type",
         "<!DOCTYPE AuthStatus [<!ENTITY e \"SUCCESS\">]>" + StatusDoc("<Status>&e;</Status>"), fail,
         AUTH_STATUS_NONE},
        {"external entity",
         "<!DOCTYPE AuthStatus SYSTEM \"http://192.0.2.1/x.dtd\">" + StatusDoc("<Status>0</Status>"), fail,
         AUTH_STATUS_NONE},
        {"empty", "", fail, AUTH_STATUS_NONE},
        {"blanks", " \n\t", fail, AUTH_STATUS_NONE},
        {"not xml", "SUCCESS", fail, AUTH_STATUS_NONE},
        {"unclosed", "<AuthStatus xmlns=\"" + kNs + "\"><Status>0</Status>", fail, AUTH_STATUS_NONE},
        {"junk after", StatusDoc("<Status>0</Status>") + "<x/>", fail, AUTH_STATUS_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CWebAuthMessageFactory factory;
        auto before = std::make_shared<CAuthStatus>();
        CAuthStatusSPtr status = before;
        EXPECT_EQ(ThrownBy([&] { factory.Unmarshal(c.text, status); }), c.error);
        if (c.error.empty()) {
            ASSERT_TRUE(status);
            EXPECT_NE(status, before);
            EXPECT_EQ(status->GetStatus(), c.status);
        } else {
            EXPECT_EQ(status, before) << "a failed read keeps the caller's pointer";
        }
    }
}

TEST(WebAuthMessageFactoryTest, AuthStatusFieldsAndEnforcementAttributes)
{
    CWebAuthMessageFactory factory;
    CAuthStatusSPtr status;
    factory.Unmarshal(StatusDoc("<EnfAttributes Name=\"a\" Value=\"1\"/><Status>SUCCESS</Status>"
                                "<EnfAttributes Name=\"b\"/><EnfAttributes Name=\"\" Value=\"2\"/>"
                                "<StatusMessage>x &amp; y&#xA;</StatusMessage><Sohr>0a1B</Sohr>"
                                "<OpaqueAuthState>00ff</OpaqueAuthState>"
                                "<EnfAttributes Value=\"3&quot;\" Name=\"c\"></EnfAttributes>"),
                      status);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->GetStatusMessage(), "x & y\n");
    EXPECT_EQ(status->GetSohr(), "\x0a\x1b");
    EXPECT_EQ(status->GetOpaqueAuthState(), std::string("\x00\xff", 2));
    EXPECT_EQ(CWebAuthMessageFactory::AuthResponseToString(status),
              "{status=0, statusMsg=x & y\n, sohrSize=2, attributes=[{N=a V=1}, {N=c V=3\"}, ]}");

    // hexBinary stops at the first other character; an empty element gives no bytes.
    factory.Unmarshal(StatusDoc("<Status>0</Status><Sohr>0Ag9</Sohr><OpaqueAuthState/>"), status);
    EXPECT_EQ(status->GetSohr(), "\x0a");
    EXPECT_EQ(status->GetOpaqueAuthState(), "");
}

TEST(WebAuthMessageFactoryTest, PostureRepliesAndTheSizeCap)
{
    CWebAuthMessageFactory factory;
    CPostureNotifyResponseSPtr notify;
    factory.Unmarshal(
        "<Any xmlns=\"" + kNs + "\"><statusQueryUrlPath>/q?id=1&amp;x</statusQueryUrlPath></Any>", notify);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->GetStatusQueryUrlPath(), "/q?id=1&x");
    EXPECT_EQ(CWebAuthMessageFactory::PostureNotifyResponseToString(notify), "{Status query URL=/q?id=1&x}");
    EXPECT_EQ(ThrownBy([&] { factory.Unmarshal("<Any xmlns=\"" + kNs + "\"/>", notify); }),
              "Failed to parse xml data");

    CPostureReevalResponseSPtr reeval;
    factory.Unmarshal("<R xmlns=\"" + kNs + "\"><Sohr>00FF</Sohr></R>", reeval);
    ASSERT_TRUE(reeval);
    EXPECT_EQ(reeval->GetSohr(), std::string("\x00\xff", 2));
    EXPECT_EQ(CWebAuthMessageFactory::PostureReevalResponseToString(reeval), "{, sohSize=2}");
    qs_test::LogCapture log;
    EXPECT_EQ(ThrownBy([&] { factory.Unmarshal("<R xmlns=\"" + kNs + "\"><Sohr></Sohr></R>", reeval); }),
              "Failed to create Auth Status");
    EXPECT_FALSE(reeval) << "no record: the pointer is left empty";
    EXPECT_TRUE(log.Contains(L"Unmarshal: Failed to create Auth Status object"));

    qs_settings::Set("WebAuthReplyCap", "64");
    const std::string big =
        StatusDoc("<Status>0</Status><StatusMessage>" + std::string(64, 'm') + "</StatusMessage>");
    CAuthStatusSPtr status;
    EXPECT_EQ(ThrownBy([&] { factory.Unmarshal(big, status); }), "Failed to parse xml data");
    qs_settings::Set("WebAuthReplyCap", "");
    factory.Unmarshal(big, status);
    EXPECT_TRUE(status);
}

TEST(WebAuthMessageFactoryTest, StoredPasswordIsSentPlainOrNotAtAll)
{
    const std::string hex = SystemUtils::EncryptData("s3cret&", false);
    ASSERT_FALSE(hex.empty());
    const std::string stored = SystemUtils::EncodeBase64(hex.data(), static_cast<uint32_t>(hex.size()));
    const std::string notHex = SystemUtils::EncodeBase64("zz", 2);
    CWebAuthMessageFactory factory;
    qs_test::LogCapture log;

    auto request = std::make_shared<CAuthRequest>();
    request->SetPassword(stored);
    request->SetIsPasswordEncrypted(true);
    EXPECT_NE(factory.Marshal(request).find("<Password>s3cret&amp;</Password>"), std::string::npos);

    const struct {
        std::string password;
        const char* error;
        const wchar_t* logText;
    } bad[] = {
        {"!!!!", "Failed to decode Password", L"CreateWebAuthRequestObject: Failed to decode Password."},
        {notHex, "Failed to decrypt Password", L"CreateWebAuthRequestObject: Failed to decrypt Password."},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.error);
        request->SetPassword(c.password);
        EXPECT_EQ(ThrownBy([&] { factory.Marshal(request); }), c.error);
        EXPECT_TRUE(log.Contains(c.logText));
    }
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.message.find(L"s3cret"), std::wstring::npos);
        EXPECT_EQ(line.message.find(L"!!!!"), std::wstring::npos);
    }
}

TEST(WebAuthMessageFactoryTest, LogTextsLeaveSecretsOut)
{
    CAuthRequestSPtr request = SampleAuthRequest();
    request->SetPassword("hunter2");
    EXPECT_EQ(CWebAuthMessageFactory::AuthRequestToString(request),
              "{username=a&b<c>, sohSize=3, networkInterfaceInfo=(ip=10.0.0.2,mac=001a2b3c4d5e), "
              "(ip=10.0.0.3,mac=001a2b3c4d5f), , Attributes=(name=a,value=x\"y), (name=b,value=tab\there), "
              "(name=c,value=), }");
    auto bare = std::make_shared<CAuthRequest>();
    bare->SetUsername("u");
    bare->SetPassword("hunter2");
    EXPECT_EQ(CWebAuthMessageFactory::AuthRequestToString(bare), "{username=u, , , }");
    auto reeval = std::make_shared<CPostureReevalRequest>();
    reeval->SetOpaqueAuthState("opaque-secret");
    EXPECT_EQ(CWebAuthMessageFactory::PostureReevalRequestToString(reeval), "{}");
    auto status = std::make_shared<CAuthStatus>();
    status->SetOpaqueAuthState("opaque-secret");
    EXPECT_EQ(CWebAuthMessageFactory::AuthResponseToString(status), "{status=4, statusMsg=, attributes=[]}");
    EXPECT_EQ(CWebAuthMessageFactory::AuthRequestToString(CAuthRequestSPtr()), "");
    EXPECT_EQ(CWebAuthMessageFactory::AuthResponseToString(CAuthStatusSPtr()), "");
}
