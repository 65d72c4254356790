#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"

#include <set>
#include <vector>

#include "SentrelPluginManager/agent/WebAuthReplyReader.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.WebAuthMessageFactory");

const char* const kSoapEnv = "http://www.w3.org/2003/05/soap-envelope";
const char* const kSoapEnc = "http://www.w3.org/2003/05/soap-encoding";
const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsd = "http://www.w3.org/2001/XMLSchema";

void Wipe(std::string& text)
{
    if (!text.empty())
        SystemUtils::SecureClearMemory(&text[0], static_cast<int32_t>(text.size()));
    text.clear();
}

// A secret text wiped when it goes.
struct Secret {
    std::string text;
    ~Secret() { Wipe(text); }
};

// Writes one document into a buffer reserved for its largest possible size,
// so that the buffer never moves and leaves no unwiped copy behind.
class DocumentWriter {
public:
    // Upper bound of the document's size: every text byte may grow six-fold
    // ("&quot;"), every bytes byte to two digits.
    DocumentWriter(std::size_t textBytes, std::size_t binaryBytes, std::size_t elements)
    {
        m_out.reserve(1024 + NameSpace().size() * 6 + textBytes * 6 + binaryBytes * 2 + elements * 96);
    }

    void Begin(const char* root, bool soapPrefixes)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        m_out += root;
        Attribute("xmlns", NameSpace());
        if (soapPrefixes) {
            Attribute("xmlns:SOAP-ENV", kSoapEnv);
            Attribute("xmlns:SOAP-ENC", kSoapEnc);
        }
        Attribute("xmlns:xsi", kXsi);
        Attribute("xmlns:xsd", kXsd);
        m_out += '>';
    }
    void End(const char* root) { Close(root); }

    void Text(const char* name, const std::string& text)
    {
        Open(name);
        for (char c : text) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '\n':
                m_out += "&#xA;";
                break;
            case '\r':
                m_out += "&#xD;";
                break;
            default:
                m_out += c;
            }
        }
        Close(name);
    }

    void Hex(const char* name, const std::string& bytes)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        Open(name);
        // Written in place: the buffer was reserved, so it does not move.
        const std::size_t at = m_out.size();
        m_out.resize(at + bytes.size() * 2);
        char* digit = &m_out[at];
        for (unsigned char b : bytes) {
            *digit++ = kDigits[b >> 4];
            *digit++ = kDigits[b & 0x0f];
        }
        Close(name);
    }

    void Interfaces(const NetworkInterfaceInfoList& list)
    {
        for (const CNetworkInterfaceInfo& info : list) {
            Open("NetworkInterfaceInfo");
            Text("MacAddress", info.m_sMacAddress);
            Text("IpAddress", info.m_sIpAddress);
            Close("NetworkInterfaceInfo");
        }
    }

    void Attributes(const AuthAttributeList& list)
    {
        for (const CAuthAttribute& attribute : list) {
            m_out += "<Attributes";
            Attribute("Value", attribute.GetValue());
            Attribute("Name", attribute.GetName());
            m_out += "></Attributes>";
        }
    }

    std::string& Buffer() { return m_out; }

    static std::string NameSpace() { return qs_settings::Get("WebAuthNamespace"); }

private:
    void Open(const char* name)
    {
        m_out += '<';
        m_out += name;
        m_out += '>';
    }
    void Close(const char* name)
    {
        m_out += "</";
        m_out += name;
        m_out += '>';
    }
    void Attribute(const char* name, const std::string& value)
    {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        for (char c : value) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '"':
                m_out += "&quot;";
                break;
            case '\t':
                m_out += "&#x9;";
                break;
            case '\n':
                m_out += "&#xA;";
                break;
            case '\r':
                m_out += "&#xD;";
                break;
            default:
                m_out += c;
            }
        }
        m_out += '"';
    }

    std::string m_out;
};

std::size_t TextSize(const NetworkInterfaceInfoList& interfaces, const AuthAttributeList& attributes)
{
    std::size_t size = 0;
    for (const CNetworkInterfaceInfo& info : interfaces)
        size += info.m_sIpAddress.size() + info.m_sMacAddress.size();
    for (const CAuthAttribute& attribute : attributes)
        size += attribute.GetName().size() + attribute.GetValue().size();
    return size;
}

[[noreturn]] void Throw(const std::wstring& logText, const std::string& exceptionText)
{
    QS_LOG_ERROR(s_log, logText);
    throw AgentException(exceptionText);
}

// The password to send: the record's own, or the plain form of the stored
// one. A stored form that does not decode or decipher is never sent.
void PasswordToSend(const CAuthRequest& request, std::string& out)
{
    out = request.GetPassword();
    if (!request.GetIsPasswordEncrypted())
        return;
    Secret decoded;
    decoded.text = SystemUtils::DecodeBase64(out);
    Wipe(out);
    if (decoded.text.empty())
        Throw(L"CreateWebAuthRequestObject: Failed to decode Password.", "Failed to decode Password");
    out = SystemUtils::DecryptData(decoded.text, false);
    if (out.empty())
        Throw(L"CreateWebAuthRequestObject: Failed to decrypt Password.", "Failed to decrypt Password");
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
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

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// hexBinary: digit pairs of either case up to the first other character; a
// digit without its partner fails.
bool ReadHex(const std::string& element, std::string& out)
{
    const std::string text = Trimmed(element);
    out.clear();
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        if (high < 0)
            return true;
        const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (low < 0)
            return false;
        out += static_cast<char>((high << 4) | low);
    }
    return true;
}

bool ReadStatus(const std::string& element, AuthStatusCheck& out)
{
    static const struct {
        const char* word;
        const char* number;
        AuthStatusCheck value;
    } kStatus[] = {{"SUCCESS", "0", AUTH_STATUS_SUCCESS},
                   {"FAILED", "1", AUTH_STATUS_FAILED},
                   {"ERROR", "2", AUTH_STATUS_ERROR},
                   {"DENY", "3", AUTH_STATUS_DENY}};
    const std::string text = Trimmed(element);
    for (const auto& s : kStatus) {
        if (text == s.word || text == s.number) {
            out = s.value;
            return true;
        }
    }
    return false;
}

struct ReplyField {
    const char* name;
    bool required;
    bool repeatable;
};

[[noreturn]] void ParseFailed(const std::string& fault)
{
    QS_LOG_ERROR(s_log, L"Unmarshal: Failed to parse xml data");
    QS_LOG_DEBUG(s_log, L"Unmarshal: " << Widen(fault));
    throw AgentException("Failed to parse xml data");
}

// The reply's children, checked against its table.
std::vector<WebAuthReplyElement> ReadReply(const std::string& text, const std::vector<ReplyField>& fields)
{
    std::set<std::string> known;
    for (const ReplyField& field : fields)
        known.insert(field.name);
    std::vector<WebAuthReplyElement> elements;
    std::string fault;
    const std::size_t cap =
        static_cast<std::size_t>(qs_settings::GetNumber("WebAuthReplyCap", 4u * 1024u * 1024u));
    if (!ReadWebAuthReply(text, cap, DocumentWriter::NameSpace(), known, elements, fault))
        ParseFailed(fault);
    for (const ReplyField& field : fields) {
        std::size_t count = 0;
        for (const WebAuthReplyElement& element : elements)
            count += element.name == field.name ? 1 : 0;
        if (field.required && count == 0)
            ParseFailed(std::string("missing element '") + field.name + "'");
        if (!field.repeatable && count > 1)
            ParseFailed(std::string("repeated element '") + field.name + "'");
    }
    return elements;
}

} // namespace

CWebAuthMessageFactory::CWebAuthMessageFactory() = default;

CWebAuthMessageFactory::~CWebAuthMessageFactory() = default;

std::string CWebAuthMessageFactory::Marshal(const CAuthRequestSPtr& request)
{
    if (!request)
        return std::string();
    Secret password;
    PasswordToSend(*request, password.text);
    const NetworkInterfaceInfoList interfaces = request->GetNetworkInterfaceInfo();
    const AuthAttributeList attributes = request->GetAttributes();
    const std::string username = request->GetUsername();
    const std::string statusMessage = request->GetStatusMessage();
    const std::string soh = request->GetSoh();
    DocumentWriter writer(username.size() + password.text.size() + statusMessage.size() +
                              TextSize(interfaces, attributes),
                          soh.size(), interfaces.size() + attributes.size());
    writer.Begin("AuthRequest", m_bSoapPrefixes);
    writer.Text("Username", username);
    writer.Text("Password", password.text);
    writer.Hex("Soh", soh);
    writer.Text("StatusMessage", statusMessage);
    writer.Interfaces(interfaces);
    writer.Attributes(attributes);
    writer.End("AuthRequest");
    return std::move(writer.Buffer());
}

std::string CWebAuthMessageFactory::Marshal(const CPostureNotifyRequestSPtr& request)
{
    if (!request)
        return std::string();
    const NetworkInterfaceInfoList interfaces = request->GetNetworkInterfaceInfo();
    const AuthAttributeList attributes = request->GetAttributes();
    const std::string username = request->GetUsername();
    const std::string soh = request->GetSoh();
    DocumentWriter writer(username.size() + TextSize(interfaces, attributes), soh.size(),
                          interfaces.size() + attributes.size());
    writer.Begin("PostureNotifyRequest", m_bSoapPrefixes);
    writer.Text("Username", username);
    writer.Hex("Soh", soh);
    writer.Interfaces(interfaces);
    writer.Attributes(attributes);
    writer.End("PostureNotifyRequest");
    return std::move(writer.Buffer());
}

std::string CWebAuthMessageFactory::Marshal(const CPostureReevalRequestSPtr& request)
{
    if (!request)
        return std::string();
    const std::string soh = request->GetSoh();
    const std::string opaque = request->GetOpaqueAuthState();
    DocumentWriter writer(0, soh.size() + opaque.size(), 0);
    writer.Begin("PostureReevalRequest", m_bSoapPrefixes);
    writer.Hex("Soh", soh);
    writer.Hex("OpaqueAuthState", opaque);
    writer.End("PostureReevalRequest");
    return std::move(writer.Buffer());
}

void CWebAuthMessageFactory::Unmarshal(const std::string& text, CAuthStatusSPtr& out)
{
    m_bSoapPrefixes = false;
    const std::vector<WebAuthReplyElement> elements = ReadReply(text, {{"Status", true, false},
                                                                       {"StatusMessage", false, false},
                                                                       {"Sohr", false, false},
                                                                       {"OpaqueAuthState", false, false},
                                                                       {"EnfAttributes", false, true}});
    auto status = std::make_shared<CAuthStatus>();
    AuthAttributeList enforcement;
    for (const WebAuthReplyElement& element : elements) {
        if (element.name == "Status") {
            AuthStatusCheck value = AUTH_STATUS_NONE;
            if (!ReadStatus(element.text, value))
                ParseFailed("bad Status value");
            status->SetStatus(value);
        } else if (element.name == "StatusMessage") {
            status->SetStatusMessage(element.text);
        } else if (element.name == "Sohr" || element.name == "OpaqueAuthState") {
            std::string bytes;
            if (!ReadHex(element.text, bytes))
                ParseFailed("odd hexBinary in " + element.name);
            if (!bytes.empty()) {
                if (element.name == "Sohr")
                    status->SetSohr(std::move(bytes));
                else
                    status->SetOpaqueAuthState(std::move(bytes));
            }
        } else {
            const auto name = element.attributes.find("Name");
            const auto value = element.attributes.find("Value");
            if (name != element.attributes.end() && value != element.attributes.end() &&
                !name->second.empty() && !value->second.empty())
                enforcement.emplace_back(name->second, value->second);
        }
    }
    status->SetEnfAttributes(std::move(enforcement));
    out = std::move(status);
}

void CWebAuthMessageFactory::Unmarshal(const std::string& text, CPostureNotifyResponseSPtr& out)
{
    m_bSoapPrefixes = false;
    const std::vector<WebAuthReplyElement> elements = ReadReply(text, {{"statusQueryUrlPath", true, false}});
    auto response = std::make_shared<CPostureNotifyResponse>();
    response->SetStatusQueryUrlPath(elements.front().text);
    out = std::move(response);
}

void CWebAuthMessageFactory::Unmarshal(const std::string& text, CPostureReevalResponseSPtr& out)
{
    m_bSoapPrefixes = false;
    const std::vector<WebAuthReplyElement> elements = ReadReply(text, {{"Sohr", true, false}});
    std::string sohr;
    if (!ReadHex(elements.front().text, sohr))
        ParseFailed("odd hexBinary in Sohr");
    if (sohr.empty()) {
        out.reset();
        Throw(L"Unmarshal: Failed to create Auth Status object", "Failed to create Auth Status");
    }
    auto response = std::make_shared<CPostureReevalResponse>();
    response->SetSohr(std::move(sohr));
    out = std::move(response);
}

std::string CWebAuthMessageFactory::SohToString(const std::string& soh)
{
    return soh.empty() ? std::string() : "sohSize=" + std::to_string(soh.size());
}

std::string CWebAuthMessageFactory::NetworkInterfaceInfoToString(const NetworkInterfaceInfoList& list)
{
    if (list.empty())
        return std::string();
    std::string text = "networkInterfaceInfo=";
    for (const CNetworkInterfaceInfo& info : list)
        text += "(ip=" + info.m_sIpAddress + ",mac=" + info.m_sMacAddress + "), ";
    return text;
}

std::string CWebAuthMessageFactory::AttributesToString(const AuthAttributeList& list)
{
    if (list.empty())
        return std::string();
    std::string text = "Attributes=";
    for (const CAuthAttribute& attribute : list)
        text += "(name=" + attribute.GetName() + ",value=" + attribute.GetValue() + "), ";
    return text;
}

std::string CWebAuthMessageFactory::AuthRequestToString(const CAuthRequestSPtr& request)
{
    if (!request)
        return std::string();
    return "{username=" + request->GetUsername() + ", " + SohToString(request->GetSoh()) + ", " +
           NetworkInterfaceInfoToString(request->GetNetworkInterfaceInfo()) + ", " +
           AttributesToString(request->GetAttributes()) + "}";
}

std::string CWebAuthMessageFactory::PostureNotifyRequestToString(const CPostureNotifyRequestSPtr& request)
{
    if (!request)
        return std::string();
    return "{username=" + request->GetUsername() + ", " + SohToString(request->GetSoh()) + ", " +
           NetworkInterfaceInfoToString(request->GetNetworkInterfaceInfo()) + ", " +
           AttributesToString(request->GetAttributes()) + "}";
}

std::string CWebAuthMessageFactory::PostureReevalRequestToString(const CPostureReevalRequestSPtr& request)
{
    if (!request)
        return std::string();
    return "{" + SohToString(request->GetSoh()) + "}";
}

std::string CWebAuthMessageFactory::AuthResponseToString(const CAuthStatusSPtr& status)
{
    if (!status)
        return std::string();
    std::string text = "{status=" + std::to_string(static_cast<int>(status->GetStatus())) +
                       ", statusMsg=" + status->GetStatusMessage();
    const std::string sohr = status->GetSohr();
    if (!sohr.empty())
        text += ", sohrSize=" + std::to_string(sohr.size());
    text += ", attributes=[";
    for (const CAuthAttribute& attribute : status->GetEnfAttributes())
        text += "{N=" + attribute.GetName() + " V=" + attribute.GetValue() + "}, ";
    return text + "]}";
}

std::string CWebAuthMessageFactory::PostureNotifyResponseToString(const CPostureNotifyResponseSPtr& response)
{
    if (!response)
        return std::string();
    return "{Status query URL=" + response->GetStatusQueryUrlPath() + "}";
}

std::string CWebAuthMessageFactory::PostureReevalResponseToString(const CPostureReevalResponseSPtr& response)
{
    if (!response)
        return std::string();
    return "{, " + SohToString(response->GetSohr()) + "}";
}
