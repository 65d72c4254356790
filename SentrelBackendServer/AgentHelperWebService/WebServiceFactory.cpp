#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"

#include <expat.h>

#include <climits>
#include <iostream>
#include <map>
#include <memory>

#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace {

const char kNsSeparator = '\x01';
// Root, its children and the children of a vmInfoList.
constexpr int kMaxDepth = 3;

const char* const kRootDeclarations = " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                                      " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
                                      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                                      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// ---- Writing ----

void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
}

class Writer {
public:
    Writer(const std::string& root, const std::string& nameSpace) : m_root(root)
    {
        m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"";
        AppendEscaped(m_out, nameSpace, true);
        m_out += "\"";
        m_out += kRootDeclarations;
        m_out += ">";
    }
    void Element(int level, const char* name, const std::string& text)
    {
        Indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
        AppendEscaped(m_out, text, false);
        m_out += "</";
        m_out += name;
        m_out += '>';
    }
    void Element(int level, const char* name, const std::wstring& text)
    {
        Element(level, name, StringUtils::convertWideStringToString(text, false));
    }
    void Element(int level, const char* name, int32_t number)
    {
        Element(level, name, std::to_string(number));
    }
    void Open(int level, const char* name)
    {
        Indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
    }
    void Close(int level, const char* name)
    {
        Indent(level);
        m_out += "</";
        m_out += name;
        m_out += '>';
    }
    std::string Finish()
    {
        Close(0, m_root.c_str());
        return std::move(m_out);
    }

private:
    void Indent(int level)
    {
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(level < 9 ? level : 9), '\t');
    }
    std::string m_root;
    std::string m_out;
};

void WriteStatus(Writer& writer, bool success, int32_t errorCode)
{
    writer.Element(1, "status", std::string(success ? "SUCCESS" : "FAILED"));
    writer.Element(1, "errorCode", errorCode);
}

// ---- Reading ----

struct Node {
    std::string name;
    std::string text;
    std::vector<Node> children;
};

struct ParseState {
    XML_Parser parser = nullptr;
    const std::string* nameSpace = nullptr;
    Node root;
    std::vector<Node*> open;
    std::string fault;
};

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsBlank(const std::string& text)
{
    for (char c : text) {
        if (!IsXmlSpace(c))
            return false;
    }
    return true;
}

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsXmlSpace(text[begin]))
        ++begin;
    while (end > begin && IsXmlSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void Fail(ParseState& state, const std::string& why)
{
    if (state.fault.empty()) {
        state.fault = why + " at line " + std::to_string(XML_GetCurrentLineNumber(state.parser)) +
                      ", column " + std::to_string(XML_GetCurrentColumnNumber(state.parser));
    }
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**)
{
    ParseState& state = *static_cast<ParseState*>(data);
    if (state.open.empty()) {
        state.open.push_back(&state.root); // any root name
        return;
    }
    if (static_cast<int>(state.open.size()) >= kMaxDepth) {
        Fail(state, "element nested too deeply");
        return;
    }
    const std::string qualified(name);
    const std::size_t cut = qualified.find(kNsSeparator);
    if (cut == std::string::npos || cut != state.nameSpace->size() ||
        qualified.compare(0, cut, *state.nameSpace) != 0) {
        Fail(state, "element outside the reply namespace");
        return;
    }
    Node* parent = state.open.back();
    parent->children.push_back(Node{qualified.substr(cut + 1), std::string(), {}});
    state.open.push_back(&parent->children.back());
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    ParseState& state = *static_cast<ParseState*>(data);
    if (!state.open.empty())
        state.open.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    ParseState& state = *static_cast<ParseState*>(data);
    if (!state.open.empty())
        state.open.back()->text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Fail(*static_cast<ParseState*>(data), "document type declaration");
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*)
{
    Fail(*static_cast<ParseState*>(data), "entity declaration");
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

[[noreturn]] void ParseFailure(const std::string& why)
{
    std::cerr << "Failed to parse xml data\n" << why << std::endl;
    QS_LOG_ERROR(CWebServiceFactory::logger(), L"Unmarshal: Failed to parse xml data");
    QS_LOG_DEBUG(CWebServiceFactory::logger(), L"Unmarshal: " << VELMAR_COMMON::Logging::Widen(why));
    throw "Failed to parse xml data";
}

// The root of one well-formed document, or a parse failure.
Node ParseDocument(const std::string& text, const std::string& nameSpace)
{
    const unsigned long long cap = qs_settings::GetNumber("AgentHelperReplyCap", 1048576);
    if (text.size() > cap || text.size() > static_cast<std::size_t>(INT_MAX))
        ParseFailure("reply of " + std::to_string(text.size()) + " bytes is larger than " +
                     std::to_string(cap));
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", kNsSeparator));
    if (!parser)
        ParseFailure("no parser");
    ParseState state;
    state.parser = parser.get();
    state.nameSpace = &nameSpace;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetEntityDeclHandler(parser.get(), OnEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const bool parsed =
        XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    if (!state.fault.empty())
        ParseFailure(state.fault);
    if (!parsed) {
        ParseFailure(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                     std::to_string(XML_GetCurrentColumnNumber(parser.get())));
    }
    if (!IsBlank(state.root.text))
        ParseFailure("text in the root element");
    return std::move(state.root);
}

const Node& Leaf(const Node& node)
{
    if (!node.children.empty())
        ParseFailure("element '" + node.name + "' holds elements");
    return node;
}

int32_t ReadInt(const Node& node)
{
    int32_t value = 0;
    if (!qs_posix::ParseNumber(Trimmed(Leaf(node).text), value))
        ParseFailure("'" + node.name + "' is not a 32-bit integer");
    return value;
}

// status and errorCode, each exactly once; every other child goes to onOther,
// which refuses what its type does not name.
template <typename OnOther>
void ReadChildren(const Node& root, bool& success, int32_t& errorCode, OnOther onOther)
{
    int statuses = 0;
    int codes = 0;
    for (const Node& child : root.children) {
        if (child.name == "status") {
            const std::string value = Trimmed(Leaf(child).text);
            if (value == "SUCCESS" || value == "0")
                success = true;
            else if (value == "FAILED" || value == "1")
                success = false;
            else
                ParseFailure("status '" + value.substr(0, 32) + "' is neither SUCCESS nor FAILED");
            ++statuses;
        } else if (child.name == "errorCode") {
            errorCode = ReadInt(child);
            ++codes;
        } else if (!onOther(child)) {
            ParseFailure("unknown element '" + child.name.substr(0, 64) + "'");
        }
    }
    if (statuses != 1 || codes != 1)
        ParseFailure("status and errorCode must each occur once");
}

const char* const kMachineFields[] = {"userFriendlyName", "nameLocation", "state",      "hypervisorType",
                                      "osType",           "osVersion",    "osDistName", "productName",
                                      "productVersion",   "productId",    "vmId"};
constexpr std::size_t kMachineFieldCount = sizeof(kMachineFields) / sizeof(kMachineFields[0]);

// The schema's checks on one vmInfoList: known children, each at most once,
// the two names present. A child field left out is reported later, when the
// record is built.
std::map<std::string, const Node*> MachineFields(const Node& machine)
{
    if (!IsBlank(machine.text))
        ParseFailure("text in vmInfoList");
    std::map<std::string, const Node*> fields;
    for (const Node& child : machine.children) {
        bool known = false;
        for (const char* name : kMachineFields)
            known = known || child.name == name;
        if (!known)
            ParseFailure("unknown element '" + child.name.substr(0, 64) + "' in vmInfoList");
        if (!fields.emplace(child.name, &Leaf(child)).second)
            ParseFailure("second '" + child.name + "' in vmInfoList");
    }
    if (fields.count("userFriendlyName") == 0 || fields.count("nameLocation") == 0)
        ParseFailure("vmInfoList without userFriendlyName or nameLocation");
    return fields;
}

[[noreturn]] void MissingField(const std::string& name)
{
    QS_LOG_ERROR(CWebServiceFactory::logger(), L"CreateVirtualMachineInfoObject: Failed to create "
                                                   << VELMAR_COMMON::Logging::Widen(name) << L" Object.");
    static const std::map<std::string, const char*> kTexts = {
        {"state", "Failed to create state Object"},
        {"hypervisorType", "Failed to create hypervisorType Object"},
        {"osType", "Failed to create osType Object"},
        {"osVersion", "Failed to create osVersion Object"},
        {"osDistName", "Failed to create osDistName Object"},
        {"productName", "Failed to create productName Object"},
        {"productVersion", "Failed to create productVersion Object"},
        {"productId", "Failed to create productId Object"}};
    throw kTexts.at(name);
}

VELMAR_COMMON::VirtualMachineInfo BuildMachine(const std::map<std::string, const Node*>& fields)
{
    auto need = [&fields](const char* name) -> const Node& {
        auto it = fields.find(name);
        if (it == fields.end())
            MissingField(name);
        return *it->second;
    };
    auto text = [&need](const char* name) { return StringUtils::convertStringToWideString(need(name).text); };
    VELMAR_COMMON::VirtualMachineInfo machine;
    machine.m_sUserFriendlyName = text("userFriendlyName");
    machine.m_sNameLocation = text("nameLocation");
    machine.m_nState = ReadInt(need("state"));
    machine.m_nHypervisorType = ReadInt(need("hypervisorType"));
    machine.m_nOsType = ReadInt(need("osType"));
    machine.m_sOsVersion = text("osVersion");
    machine.m_sOsDistName = text("osDistName");
    machine.m_sProductName = text("productName");
    machine.m_sProductVersion = text("productVersion");
    machine.m_nProductId = ReadInt(need("productId"));
    return machine;
}

void ReadNames(const std::string& text, const std::string& nameSpace, const char* element, bool& success,
               int32_t& errorCode, std::vector<std::string>& names)
{
    const Node root = ParseDocument(text, nameSpace);
    bool ok = false;
    int32_t code = 0;
    std::vector<std::string> read;
    ReadChildren(root, ok, code, [&](const Node& child) {
        if (child.name != element)
            return false;
        read.push_back(Leaf(child).text);
        return true;
    });
    success = ok;
    errorCode = code;
    names.insert(names.end(), read.begin(), read.end());
}

std::string WriteNames(const char* root, const std::string& nameSpace, const char* element, bool success,
                       int32_t errorCode, const std::vector<std::string>& names)
{
    Writer writer(root, nameSpace);
    WriteStatus(writer, success, errorCode);
    for (const std::string& name : names)
        writer.Element(1, element, name);
    return writer.Finish();
}

} // namespace

static_assert(kMachineFieldCount == 11, "ten record fields and vmId");

CWebServiceFactory::CWebServiceFactory() : m_sNamespace(qs_settings::Get("AgentHelperNamespace")) {}

CWebServiceFactory::~CWebServiceFactory() = default;

VELMAR_COMMON::Logger& CWebServiceFactory::logger()
{
    static VELMAR_COMMON::Logger s_logger("MacAgentHelper.WebServiceFactory");
    return s_logger;
}

std::string CWebServiceFactory::Marshal(const CAgentHelperResponse& response)
{
    Writer writer("agentHelperResponse", m_sNamespace);
    WriteStatus(writer, response.m_bSuccess, response.m_nErrorCode);
    return writer.Finish();
}

std::string CWebServiceFactory::Marshal(const CEnumVMResponse& response)
{
    Writer writer("enumVMsResponse", m_sNamespace);
    WriteStatus(writer, response.m_bSuccess, response.m_nErrorCode);
    for (const VELMAR_COMMON::VirtualMachineInfo& machine : response.m_VMList) {
        writer.Open(1, "vmInfoList");
        writer.Element(2, "userFriendlyName", machine.m_sUserFriendlyName);
        writer.Element(2, "nameLocation", machine.m_sNameLocation);
        writer.Element(2, "state", machine.m_nState);
        writer.Element(2, "hypervisorType", machine.m_nHypervisorType);
        writer.Element(2, "osType", machine.m_nOsType);
        writer.Element(2, "osVersion", machine.m_sOsVersion);
        writer.Element(2, "osDistName", machine.m_sOsDistName);
        writer.Element(2, "productName", machine.m_sProductName);
        writer.Element(2, "productVersion", machine.m_sProductVersion);
        writer.Element(2, "productId", machine.m_nProductId);
        writer.Close(1, "vmInfoList");
    }
    return writer.Finish();
}

std::string CWebServiceFactory::Marshal(const CStopVMResponse& response)
{
    return WriteNames("stopVMsResponse", m_sNamespace, "guestVMNotStopped", response.m_bSuccess,
                      response.m_nErrorCode, response.m_GuestVMNotStopped);
}

std::string CWebServiceFactory::Marshal(const CPauseVMResponse& response)
{
    return WriteNames("pauseVMsResponse", m_sNamespace, "guestVMNotPaused", response.m_bSuccess,
                      response.m_nErrorCode, response.m_GuestVMNotPaused);
}

void CWebServiceFactory::Unmarshal(const std::string& text, CAgentHelperResponse& response)
{
    const Node root = ParseDocument(text, m_sNamespace);
    bool success = false;
    int32_t code = 0;
    ReadChildren(root, success, code, [](const Node&) { return false; });
    response.m_bSuccess = success;
    response.m_nErrorCode = code;
}

void CWebServiceFactory::Unmarshal(const std::string& text, CEnumVMResponse& response)
{
    const Node root = ParseDocument(text, m_sNamespace);
    bool success = false;
    int32_t code = 0;
    std::vector<std::map<std::string, const Node*>> machines;
    ReadChildren(root, success, code, [&machines](const Node& child) {
        if (child.name != "vmInfoList")
            return false;
        machines.push_back(MachineFields(child));
        return true;
    });
    response.m_bSuccess = success;
    response.m_nErrorCode = code;
    for (const auto& fields : machines)
        response.m_VMList.push_back(BuildMachine(fields));
}

void CWebServiceFactory::Unmarshal(const std::string& text, CStopVMResponse& response)
{
    ReadNames(text, m_sNamespace, "guestVMNotStopped", response.m_bSuccess, response.m_nErrorCode,
              response.m_GuestVMNotStopped);
}

void CWebServiceFactory::Unmarshal(const std::string& text, CPauseVMResponse& response)
{
    ReadNames(text, m_sNamespace, "guestVMNotPaused", response.m_bSuccess, response.m_nErrorCode,
              response.m_GuestVMNotPaused);
}
