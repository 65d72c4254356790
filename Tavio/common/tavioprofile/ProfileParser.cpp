#include "Tavio/common/tavioprofile/ProfileParser.h"

#include <climits>
#include <cstdio>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/tavioprofile/DownloadClock.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "platform/Settings/Settings.h"

namespace Tavio {

const char* const kProfileParserErrorDomain = "NSXMLParserErrorDomain";

namespace {

constexpr unsigned long long kDefaultDocumentCap = 4194304;

// Lenient, and nothing is fetched or expanded: no NOENT, DTDLOAD, DTDATTR or
// HUGE, so entity references stay references and depth and sizes keep
// libxml2's limits.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct Field {
    const char* name;
    const char* fallback;
};

const Field kGeneral[] = {
    {"name", ""},
    {"user", ""},
    {"role", ""},
    {"num_wlan_profiles", ""},
    {"auth_user_idle_timeout", ""},
    {"allow_user_disconnect", ""},
    {"validate_server_cert", ""},
    {"block_traffic_till_connect", ""},
    {"enablefips", ""},
    {"num_whitelist_rules", ""},
    {"support_email_address", ""},
    {"ext_download_url", ""},
    {"dns_suffix_list", ""},
    {"client_netmask", ""},
    {"ssl_fallback_enable", ""},
    {"force_ssl_fallback", ""},
    {"minimized", "0"},
    {"tavio_enable_ikev2", ""},
    {"tavio_enable_suiteb", ""},
    {"tavio_ikev2_auth", ""},
    {"tavio_lockdown_all_settings", ""},
    {"tavio_controllers_load_balance", ""},
    {"tavio_domain_pre_connect", ""},
    {"tavio_auth_domain_suffix", ""},
    {"tavio_banner_message_reappear_timeout", "60"},
    {"tavio_banner_message", ""},
    {"tavio_enable_supplicant", ""},
};

const Field kLogin[] = {
    {"tavio_max_reconnect_attempts", "0"}, {"tavio_auto_login", ""},     {"tavio_auto_upgrade", ""},
    {"tavio_max_timeout", "1440"},         {"tavio_client_logging", ""}, {"tavio_split_tunneling", ""},
    {"tavio_save_passwords", ""},
};

const Field kIKE[] = {
    {"priority", ""}, {"ike_version", "1"},   {"encryption", ""}, {"hash", ""},   {"authentication", ""},
    {"group", ""},    {"lifetime_units", ""}, {"lifetime", ""},   {"keylen", ""}, {"psk_encrypted", ""},
};

const Field kIPSec[] = {{"mapname", ""},        {"map_number", ""}, {"group_type", ""},
                        {"lifetime_units", ""}, {"lifetime", ""},   {"num_transforms", ""}};
const Field kTransformSet[] = {{"name", ""}, {"encryption", ""}, {"hash", ""}};
const Field kSplitTunnel[] = {{"address", ""}, {"netmask", ""}};

void Silent(void*, xmlErrorPtr) {}

void SetOut(TavioErrorPtr* out, TavioErrorPtr error)
{
    if (out)
        *out = std::move(error);
}

// Text and CDATA below the node, in document order; entity references are
// left out, never expanded.
void AppendText(const xmlNode* node, std::string& out)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            out += reinterpret_cast<const char*>(child->content);
        else if (child->type == XML_ELEMENT_NODE)
            AppendText(child, out);
    }
}

std::string TextOf(const xmlNode* node)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
        node->type == XML_ATTRIBUTE_NODE)
        return node->content ? reinterpret_cast<const char*>(node->content) : std::string();
    std::string out;
    AppendText(node, out);
    return out;
}

std::string Trimmed(const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

template <size_t N>
void Fill(ProfileParser& parser, CFMutableDictionaryRef dict, ProfileParser::Node parent,
          const Field (&fields)[N])
{
    for (const Field& f : fields)
        SetText(dict, f.name, parser.getSubNodeValue(f.name, parent, f.fallback));
}

} // namespace

size_t ParseCount(const std::string& text)
{
    const std::string digits = Trimmed(text);
    if (digits.empty())
        return 0;
    size_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        const size_t d = size_t(c - '0');
        value = value > (SIZE_MAX - d) / 10 ? SIZE_MAX : value * 10 + d;
    }
    return value;
}

ProfileParser::ProfileParser(const std::string& bytes)
{
    static std::once_flag s_init;
    std::call_once(s_init, [] { xmlInitParser(); });

    const unsigned long long cap = qs_settings::GetNumber("GatewayDocumentCap", kDefaultDocumentCap);
    if (bytes.size() > cap || bytes.size() > size_t(INT_MAX)) {
        char text[128];
        std::snprintf(text, sizeof text, "The document of %zu bytes is larger than %llu bytes.", bytes.size(),
                      cap);
        m_error = MakeTavioErrorWithDescription(kProfileParserErrorDomain, 0, text);
        return;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        m_error = MakeTavioErrorWithDescription(kProfileParserErrorDomain, XML_ERR_NO_MEMORY,
                                                "The XML parser could not be created.");
        return;
    }
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), int(bytes.size()), nullptr, nullptr, kParseOptions);
    if (doc && !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (!doc) {
        const xmlError* last = xmlCtxtGetLastError(ctxt);
        const std::string message =
            last && last->message ? Trimmed(last->message) : std::string("The document has no root element.");
        m_error = MakeTavioErrorWithDescription(kProfileParserErrorDomain,
                                                last ? last->code : XML_ERR_DOCUMENT_EMPTY, message);
    }
    xmlFreeParserCtxt(ctxt);
    if (!doc)
        return;
    m_xpath = xmlXPathNewContext(doc);
    if (!m_xpath) {
        xmlFreeDoc(doc);
        m_error = MakeTavioErrorWithDescription(kProfileParserErrorDomain, XML_ERR_NO_MEMORY,
                                                "The XPath context could not be created.");
        return;
    }
    m_xpath->error = Silent;
    m_doc = doc;
}

ProfileParser::~ProfileParser()
{
    for (auto& entry : m_compiled)
        xmlXPathFreeCompExpr(entry.second);
    if (m_xpath)
        xmlXPathFreeContext(m_xpath);
    if (m_doc)
        xmlFreeDoc(m_doc);
}

ProfileParser::Node ProfileParser::Root() const
{
    return m_doc ? xmlDocGetRootElement(m_doc) : nullptr;
}

std::vector<ProfileParser::Node> ProfileParser::Select(const std::string& path, Node context,
                                                       TavioErrorPtr* outError)
{
    std::vector<Node> nodes;
    if (!m_doc)
        return nodes;
    auto found = m_compiled.find(path);
    if (found == m_compiled.end()) {
        xmlXPathCompExprPtr compiled =
            xmlXPathCtxtCompile(m_xpath, reinterpret_cast<const xmlChar*>(path.c_str()));
        found = m_compiled.emplace(path, compiled).first;
    }
    if (!found->second) {
        SetOut(outError, MakeTavioErrorWithDescription(kProfileParserErrorDomain, XML_XPATH_EXPR_ERROR,
                                                       "Invalid XPath expression " + path));
        return nodes;
    }
    m_xpath->node = context ? context : reinterpret_cast<xmlNodePtr>(m_doc);
    xmlXPathObjectPtr result = xmlXPathCompiledEval(found->second, m_xpath);
    if (!result) {
        SetOut(outError, MakeTavioErrorWithDescription(kProfileParserErrorDomain, XML_XPATH_EXPR_ERROR,
                                                       "XPath evaluation failed for " + path));
        return nodes;
    }
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    return nodes;
}

ProfileParser::Node ProfileParser::getNode(const std::string& path, TavioErrorPtr* outError)
{
    SetOut(outError, nullptr);
    const std::vector<Node> nodes = Select(path, nullptr, outError);
    return nodes.empty() ? nullptr : nodes.front();
}

std::vector<ProfileParser::Node> ProfileParser::getSubNodes(const std::string& path, TavioErrorPtr* outError)
{
    SetOut(outError, nullptr);
    return Select(path, nullptr, outError);
}

std::string ProfileParser::getNodeValue(Node node, const std::string& defaultValue, TavioErrorPtr* outError)
{
    SetOut(outError, nullptr);
    return node ? TextOf(node) : defaultValue;
}

std::string ProfileParser::getNodeValueForPath(const std::string& path, const std::string& defaultValue,
                                               TavioErrorPtr* outError)
{
    return getNodeValue(getNode(path, outError), defaultValue);
}

std::string ProfileParser::getSubNodeValue(const std::string& path, Node parent,
                                           const std::string& defaultValue, TavioErrorPtr* outError)
{
    SetOut(outError, nullptr);
    if (!parent)
        return defaultValue;
    const std::vector<Node> nodes = Select(path, parent, outError);
    return nodes.empty() ? defaultValue : TextOf(nodes.front());
}

std::vector<ProfileParser::Node> ProfileParser::Counted(const std::string& countPath, const std::string& path)
{
    const size_t count = ParseCount(getSubNodeValue(countPath, Root()));
    if (count == 0)
        return {};
    std::vector<Node> nodes = Select(path, nullptr, nullptr);
    if (nodes.size() > count)
        nodes.resize(count);
    return nodes;
}

std::optional<std::string> ProfileParser::getTavioVersion(TavioErrorPtr* outError)
{
    SetOut(outError, nullptr);
    for (Node tavio : Select("/tavio_versions/tavio", nullptr, outError)) {
        if (getSubNodeValue("platform", tavio) == "osx")
            return Trimmed(getSubNodeValue("version", tavio));
    }
    return std::nullopt;
}

CFRef<CFDictionaryRef> ProfileParser::getLoginAttributes()
{
    CFRef<CFMutableDictionaryRef> login = NewDictionary();
    Fill(*this, login.get(), getNode("/tavio_profile/login"), kLogin);
    return CFRef<CFDictionaryRef>::Retain(login.get());
}

CFRef<CFArrayRef> ProfileParser::getIKEAttributes()
{
    CFRef<CFMutableArrayRef> list = NewArray();
    for (Node ike : Select("/tavio_profile/ike", nullptr, nullptr)) {
        CFRef<CFMutableDictionaryRef> policy = NewDictionary();
        Fill(*this, policy.get(), ike, kIKE);
        SetText(policy.get(), "ishex_psk",
                TextBoolValue(getSubNodeValue("ishex_psk", ike, "FALSE")) ? "1" : "0");
        CFArrayAppendValue(list.get(), policy.get());
    }
    return CFRef<CFArrayRef>::Retain(list.get());
}

CFRef<CFArrayRef> ProfileParser::getIPSecAttributes()
{
    CFRef<CFMutableArrayRef> list = NewArray();
    // The n-th "/tavio_profile/ipsec" element is the one "/tavio_profile/ipsec[n]"
    // names, so its transform sets are read relative to it: one pass over
    // the maps, not one per map.
    for (Node ipsec : Select("/tavio_profile/ipsec", nullptr, nullptr)) {
        CFRef<CFMutableDictionaryRef> map = NewDictionary();
        Fill(*this, map.get(), ipsec, kIPSec);
        std::vector<Node> sets = Select("transform_sets/transform_set", ipsec, nullptr);
        const size_t count = ParseCount(getSubNodeValue("num_transforms", ipsec));
        if (sets.size() > count)
            sets.resize(count);
        CFRef<CFMutableArrayRef> transforms = NewArray();
        for (Node set : sets) {
            CFRef<CFMutableDictionaryRef> transform = NewDictionary();
            Fill(*this, transform.get(), set, kTransformSet);
            CFArrayAppendValue(transforms.get(), transform.get());
        }
        SetValue(map.get(), "transform_sets", transforms.get());
        CFArrayAppendValue(list.get(), map.get());
    }
    return CFRef<CFArrayRef>::Retain(list.get());
}

std::vector<AuthProfilePtr> ProfileParser::getAuthProfiles()
{
    std::vector<AuthProfilePtr> profiles;
    for (Node node : Counted("num_auth_profiles", "/tavio_profile/auth_profiles/auth_profile"))
        profiles.push_back(std::make_shared<AuthProfile>(getSubNodeValue("name", node),
                                                         getSubNodeValue("description", node)));
    return profiles;
}

std::vector<ControllerPtr> ProfileParser::getControllers()
{
    std::vector<ControllerPtr> controllers;
    std::unordered_map<std::string, int> seen;
    for (Node node : Counted("num_controllers", "/tavio_profile/controllers/controller")) {
        auto controller = std::make_shared<Controller>(getSubNodeValue("address", node),
                                                       getSubNodeValue("internal_ip", node),
                                                       getSubNodeValue("description", node));
        const std::string description = controller->controller_description();
        const int times = ++seen[description];
        if (times > 1)
            controller = std::make_shared<Controller>(controller->address(), controller->internal_ip(),
                                                      description + " " + std::to_string(times));
        controllers.push_back(std::move(controller));
    }
    return controllers;
}

CFRef<CFArrayRef> ProfileParser::getSplitTunnels()
{
    CFRef<CFMutableArrayRef> list = NewArray();
    for (Node node : Counted("num_split_tunnels", "/tavio_profile/split_tunnels/split_tunnel")) {
        CFRef<CFMutableDictionaryRef> tunnel = NewDictionary();
        Fill(*this, tunnel.get(), node, kSplitTunnel);
        CFArrayAppendValue(list.get(), tunnel.get());
    }
    return CFRef<CFArrayRef>::Retain(list.get());
}

CFRef<CFDictionaryRef> ProfileParser::getGeneralAttributes()
{
    CFRef<CFMutableDictionaryRef> general = NewDictionary();
    const Node root = Root();
    Fill(*this, general.get(), root, kGeneral);
    SetText(general.get(), "profile_download_time",
            getSubNodeValue("profile_download_time", root, DownloadTimeNow()));
    return CFRef<CFDictionaryRef>::Retain(general.get());
}

} // namespace Tavio
