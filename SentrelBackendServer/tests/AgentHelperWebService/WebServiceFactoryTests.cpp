// The helper reply codec: exact bytes of what is written (checked against the
// reply schema with xmllint), round trips, and the strict reader's refusals
// with their thrown texts.
#include <string>

#include <gtest/gtest.h>

#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/AgentHelperReply.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

namespace {

const std::string kNs = "urn:quillgate:sentrel:agenthelper:v1";
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kDecls = " xmlns=\"" + kNs +
                           "\" xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                           " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

std::string Doc(const std::string& root, const std::string& children, const std::string& ns = kNs)
{
    return kHead + "<" + root + " xmlns=\"" + ns + "\">" + children + "\n</" + root + ">";
}

VELMAR_COMMON::VirtualMachineInfo Machine(const std::wstring& name)
{
    VELMAR_COMMON::VirtualMachineInfo m;
    m.m_sUserFriendlyName = name;
    m.m_sNameLocation = L"/vm/" + name;
    m.m_nState = 3;
    m.m_nHypervisorType = -2;
    m.m_nOsType = 7;
    m.m_sOsVersion = L"12.1";
    m.m_sOsDistName = L"Gr\u00fcn";
    m.m_sProductName = L"Hyper";
    m.m_sProductVersion = L"4.0";
    m.m_nProductId = 2147483647;
    m.m_sVmId = L"never sent";
    return m;
}

template <typename Record> std::string Thrown(const std::string& text)
{
    CWebServiceFactory factory;
    Record record;
    try {
        factory.Unmarshal(text, record);
    } catch (const char* thrown) {
        return thrown;
    }
    return "(nothing thrown)";
}

// xmllint's verdict on the document against the reply schema.
bool SchemaValid(const std::string& document)
{
    qs_test::ScratchDir dir;
    const std::string path = dir.Write("reply.xml", document);
    int status = -1;
    qs_test::ShellRun("xmllint --noout --schema '" QS_SOURCE_DIR
                      "/SentrelBackendServer/tests/AgentHelperWebService/agenthelper.xsd' '" +
                          path + "' 2>/dev/null",
                      &status);
    return status == 0;
}

TEST(WebServiceFactory, AgentHelperResponseIsWrittenByteForByte)
{
    CWebServiceFactory factory;
    const std::string text = factory.Marshal(CAgentHelperResponse(true, 0));
    EXPECT_EQ(kHead + "<agentHelperResponse" + kDecls +
                  ">\n\t<status>SUCCESS</status>\n\t<errorCode>0</errorCode>\n</agentHelperResponse>",
              text);
    EXPECT_EQ(std::string::npos, text.find("/>")) << "nothing is self-closing";
    EXPECT_TRUE(SchemaValid(text));
    EXPECT_NE(
        std::string::npos,
        factory.Marshal(CAgentHelperResponse(false, -7)).find("<status>FAILED</status>\n\t<errorCode>-7<"));
}

TEST(WebServiceFactory, EveryReplyTypeIsValidAndRoundTrips)
{
    CWebServiceFactory factory;
    const std::string special = "a&b<c>d\ne\rf\tg \xc3\xa9";
    std::list<VELMAR_COMMON::VirtualMachineInfo> machines{Machine(L"one"),
                                                          VELMAR_COMMON::VirtualMachineInfo()};
    machines.front().m_sProductName = L"x&<>\n\ry";

    const std::string enumText = factory.Marshal(CEnumVMResponse(true, 5, machines));
    EXPECT_TRUE(SchemaValid(enumText));
    EXPECT_NE(std::string::npos,
              enumText.find("\n\t<vmInfoList>\n\t\t<userFriendlyName>one</userFriendlyName>"));
    EXPECT_NE(std::string::npos, enumText.find("<osVersion></osVersion>")) << "empty texts are written";
    EXPECT_NE(std::string::npos, enumText.find("x&amp;&lt;&gt;&#xA;&#xD;y"));
    EXPECT_EQ(std::string::npos, enumText.find("vmId"));
    CEnumVMResponse enumBack;
    factory.Unmarshal(enumText, enumBack);
    EXPECT_TRUE(enumBack.m_bSuccess);
    EXPECT_EQ(5, enumBack.m_nErrorCode);
    ASSERT_EQ(2u, enumBack.m_VMList.size());
    const VELMAR_COMMON::VirtualMachineInfo& first = enumBack.m_VMList.front();
    EXPECT_EQ(L"x&<>\n\ry", first.m_sProductName);
    EXPECT_EQ(L"Gr\u00fcn", first.m_sOsDistName);
    EXPECT_EQ(-2, first.m_nHypervisorType);
    EXPECT_EQ(2147483647, first.m_nProductId);
    EXPECT_TRUE(first.m_sVmId.empty());
    EXPECT_TRUE(enumBack.m_VMList.back().m_sOsVersion.empty());

    const std::string stopText = factory.Marshal(CStopVMResponse(false, 3, {special, ""}));
    EXPECT_TRUE(SchemaValid(stopText));
    CStopVMResponse stopBack(true, 0, {"kept"});
    factory.Unmarshal(stopText, stopBack);
    EXPECT_FALSE(stopBack.m_bSuccess);
    EXPECT_EQ((std::vector<std::string>{"kept", special, ""}), stopBack.m_GuestVMNotStopped) << "appended";

    const std::string pauseText = factory.Marshal(CPauseVMResponse(true, 0, {"p"}));
    EXPECT_TRUE(SchemaValid(pauseText));
    CPauseVMResponse pauseBack;
    factory.Unmarshal(pauseText, pauseBack);
    EXPECT_EQ(std::vector<std::string>{"p"}, pauseBack.m_GuestVMNotPaused);

    const std::string empty = factory.Marshal(CEnumVMResponse(true, 0, {}));
    EXPECT_EQ(std::string::npos, empty.find("vmInfoList"));
    CEnumVMResponse emptyBack;
    factory.Unmarshal(empty, emptyBack);
    EXPECT_TRUE(emptyBack.m_VMList.empty());
}

TEST(WebServiceFactory, ReaderAcceptsWhatTheSchemaAllows)
{
    CWebServiceFactory factory;
    // Any root, any order, digits for the status, vmId ignored.
    CStopVMResponse stop;
    factory.Unmarshal(Doc("agentHelperResponse", "<errorCode> 4 </errorCode><status>1</status>"), stop);
    EXPECT_FALSE(stop.m_bSuccess);
    EXPECT_EQ(4, stop.m_nErrorCode);
    EXPECT_TRUE(stop.m_GuestVMNotStopped.empty());

    CAgentHelperResponse ok;
    factory.Unmarshal(Doc("x", "<status>0</status><errorCode>0</errorCode>"), ok);
    EXPECT_TRUE(ok.m_bSuccess);

    const std::string fields = "<userFriendlyName>n</userFriendlyName><nameLocation>l</nameLocation>"
                               "<state>1</state><hypervisorType>2</hypervisorType><osType>3</osType>"
                               "<osVersion/><osDistName/><productName/><productVersion/>"
                               "<vmId>id-1</vmId><productId>9</productId>";
    CEnumVMResponse machines;
    factory.Unmarshal(Doc("enumVMsResponse", "<status>SUCCESS</status><errorCode>0</errorCode><vmInfoList>" +
                                                 fields + "</vmInfoList>"),
                      machines);
    ASSERT_EQ(1u, machines.m_VMList.size());
    EXPECT_EQ(9, machines.m_VMList.front().m_nProductId);
    EXPECT_TRUE(machines.m_VMList.front().m_sVmId.empty());
}

TEST(WebServiceFactory, ReaderRefusals)
{
    const std::string ok = "<status>SUCCESS</status><errorCode>0</errorCode>";
    const std::string names = "<userFriendlyName>n</userFriendlyName><nameLocation>l</nameLocation>";
    const std::string numbers = "<state>1</state><hypervisorType>2</hypervisorType><osType>3</osType>";
    const std::string texts = "<osVersion/><osDistName/><productName/><productVersion/>";
    struct Case {
        const char* what;
        std::string document;
        std::string thrown;
    };
    const std::string parse = "Failed to parse xml data";
    const Case cases[] = {
        {"foreign namespace", Doc("agentHelperResponse", ok, "urn:other"), parse},
        {"no namespace", kHead + "<r><status>0</status><errorCode>0</errorCode></r>", parse},
        {"unknown child", Doc("r", ok + "<extra>1</extra>"), parse},
        {"no errorCode", Doc("r", "<status>0</status>"), parse},
        {"two statuses", Doc("r", ok + "<status>0</status>"), parse},
        {"status 2", Doc("r", "<status>2</status><errorCode>0</errorCode>"), parse},
        {"status word", Doc("r", "<status>success</status><errorCode>0</errorCode>"), parse},
        {"code not a number", Doc("r", "<status>0</status><errorCode>1x</errorCode>"), parse},
        {"code past 32 bits", Doc("r", "<status>0</status><errorCode>2147483648</errorCode>"), parse},
        {"element in a leaf", Doc("r", "<status><a/></status><errorCode>0</errorCode>"), parse},
        {"text in the root", Doc("r", ok + "stray"), parse},
        {"not well-formed", Doc("r", ok + "<status>"), parse},
        {"empty", "", parse},
        {"document type", kHead + "<!DOCTYPE r [<!ENTITY e \"x\">]><r xmlns=\"" + kNs + "\">" + ok + "</r>",
         parse},
        {"too deep", Doc("r", ok + "<vmInfoList><nameLocation><a/></nameLocation></vmInfoList>"), parse},
        {"machine without its name", Doc("r", ok + "<vmInfoList><nameLocation/></vmInfoList>"), parse},
        {"machine field twice",
         Doc("r", ok + "<vmInfoList>" + names + "<state>1</state><state>1</state></vmInfoList>"), parse},
        {"no productId", Doc("r", ok + "<vmInfoList>" + names + numbers + texts + "</vmInfoList>"),
         "Failed to create productId Object"},
        {"no state", Doc("r", ok + "<vmInfoList>" + names + "</vmInfoList>"),
         "Failed to create state Object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.thrown, Thrown<CEnumVMResponse>(c.document));
    }
    EXPECT_EQ(parse, Thrown<CAgentHelperResponse>(Doc("r", ok + "<vmInfoList>" + names + "</vmInfoList>")))
        << "a machine list is not part of agentHelperResponse";
}

TEST(WebServiceFactory, MachinesBeforeAMissingFieldStay)
{
    CWebServiceFactory factory;
    const std::string full = factory.Marshal(CEnumVMResponse(true, 0, {Machine(L"a")}));
    const std::string vm =
        full.substr(full.find("<vmInfoList>"), full.find("</vmInfoList>") + 13 - full.find("<vmInfoList>"));
    std::string broken = vm;
    broken.erase(broken.find("<osType>"), std::string("<osType>7</osType>").size());
    CEnumVMResponse record;
    try {
        factory.Unmarshal(Doc("r", "<status>0</status><errorCode>0</errorCode>" + vm + broken), record);
        FAIL() << "nothing thrown";
    } catch (const char* thrown) {
        EXPECT_STREQ("Failed to create osType Object", thrown);
    }
    ASSERT_EQ(1u, record.m_VMList.size());
    EXPECT_EQ(L"a", record.m_VMList.front().m_sUserFriendlyName);
}

TEST(WebServiceFactory, ReplyLargerThanTheCapIsRefused)
{
    const std::string padded =
        Doc("r", "<status>0</status><errorCode>0</errorCode>" + std::string(1048576, ' '));
    EXPECT_EQ("Failed to parse xml data", Thrown<CAgentHelperResponse>(padded));
}

TEST(WebServiceFactory, IsTheProcessClassDefaultReplyDecoder)
{
    CWebServiceFactory factory;
    AgentHelperReply reply;
    std::string error;
    EXPECT_TRUE(GetAgentHelperReplyDecoder().Decode(factory.Marshal(CAgentHelperResponse(false, 12)) + "\n",
                                                    reply, error));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(12, reply.errorCode);
    EXPECT_FALSE(GetAgentHelperReplyDecoder().Decode("<a/>", reply, error));
    EXPECT_EQ("Failed to parse xml data", error);
}

} // namespace
