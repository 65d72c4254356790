#include "Sentrel/SentrelPlugin/Log4cxxConfigParser.h"

#include <syslog.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdio>

#include "Sentrel/SentrelPlugin/SystemLog.h"
#include "platform/Settings/Settings.h"

namespace SentrelPlugin {
namespace {

constexpr unsigned long long kDefaultCap = 1048576;
const char* const kRoot = "/log4j:configuration";
const char* const kPrefix = "log4j";

// libxml2's errors go to our own text instead of standard error.
void CollectError(void* context, xmlErrorPtr error)
{
    auto* text = static_cast<std::string*>(context);
    if (error != nullptr && error->message != nullptr && error->level >= XML_ERR_ERROR && text->empty()) {
        *text = error->message;
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
            text->pop_back();
    }
}

struct XPathContext {
    xmlXPathContextPtr ctx;
    explicit XPathContext(xmlDocPtr doc) : ctx(xmlXPathNewContext(doc)) {}
    ~XPathContext()
    {
        if (ctx != nullptr)
            xmlXPathFreeContext(ctx);
    }
};

struct XPathResult {
    xmlXPathObjectPtr obj = nullptr;
    ~XPathResult()
    {
        if (obj != nullptr)
            xmlXPathFreeObject(obj);
    }
};

} // namespace

Log4cxxConfigParser::Log4cxxConfigParser() = default;

Log4cxxConfigParser::~Log4cxxConfigParser()
{
    if (m_doc != nullptr)
        xmlFreeDoc(m_doc);
}

void Log4cxxConfigParser::initProfileData(const std::string& data)
{
    if (m_doc != nullptr) {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
    m_appenders.reset();
    const unsigned long long cap = qs_settings::GetNumber("LogConfigCap", kDefaultCap);
    if (data.size() > cap) {
        SystemLog(LOG_ERR, "Exception: Failed to parse log4cxx config. Error - document of " +
                               std::to_string(data.size()) + " bytes is over the limit of " +
                               std::to_string(cap));
        return;
    }
    std::string error;
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr)
        return;
    // Errors come to our text (the handler is per thread); no recovery, no
    // DTD, no entity substitution, no network access.
    xmlSetStructuredErrorFunc(&error, &CollectError);
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA;
    xmlDocPtr doc =
        xmlCtxtReadMemory(parser, data.data(), static_cast<int>(data.size()), nullptr, nullptr, options);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    const bool wellFormed = parser->wellFormed != 0;
    xmlFreeParserCtxt(parser);
    if (doc != nullptr && (!wellFormed || doc->intSubset != nullptr)) {
        if (error.empty())
            error = doc->intSubset != nullptr ? "document type declarations are refused" : "not well formed";
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (doc == nullptr) {
        SystemLog(LOG_ERR, "Exception: Failed to parse log4cxx config. Error - " +
                               (error.empty() ? std::string("empty document") : error));
        return;
    }
    m_doc = doc;
    m_appenders = parseXML();
}

std::string Log4cxxConfigParser::AttributeValue(xmlAttrPtr attr) const
{
    xmlChar* value = xmlNodeListGetString(m_doc, attr->children, 1);
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::vector<xmlNodePtr> Log4cxxConfigParser::Query(const std::string& path, xmlNodePtr context,
                                                   std::string* outError) const
{
    if (outError != nullptr)
        outError->clear();
    std::vector<xmlNodePtr> nodes;
    if (m_doc == nullptr) {
        if (outError != nullptr)
            *outError = "no document";
        return nodes;
    }
    XPathContext xpath(m_doc);
    if (xpath.ctx == nullptr)
        return nodes;
    std::string expression = path;
    // The prefix is bound to what the root declares for it; a root without that
    // declaration is matched by its literal name.
    xmlNodePtr root = xmlDocGetRootElement(m_doc);
    xmlNsPtr ns =
        root != nullptr ? xmlSearchNs(m_doc, root, reinterpret_cast<const xmlChar*>(kPrefix)) : nullptr;
    if (ns != nullptr && ns->href != nullptr) {
        xmlXPathRegisterNs(xpath.ctx, ns->prefix, ns->href);
    } else {
        for (std::string::size_type at = expression.find(kRoot); at != std::string::npos;
             at = expression.find(kRoot, at)) {
            const std::string literal = "/*[name()='log4j:configuration']";
            expression.replace(at, std::string(kRoot).size(), literal);
            at += literal.size();
        }
    }
    std::string error;
    xmlSetStructuredErrorFunc(&error, &CollectError);
    XPathResult result;
    if (context != nullptr)
        result.obj =
            xmlXPathNodeEval(context, reinterpret_cast<const xmlChar*>(expression.c_str()), xpath.ctx);
    else
        result.obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), xpath.ctx);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (result.obj == nullptr) {
        if (outError != nullptr)
            *outError = error.empty() ? "query failed: " + path : error;
        return nodes;
    }
    if (result.obj->type == XPATH_NODESET && result.obj->nodesetval != nullptr) {
        for (int i = 0; i < result.obj->nodesetval->nodeNr; ++i)
            nodes.push_back(result.obj->nodesetval->nodeTab[i]);
    }
    return nodes;
}

xmlNodePtr Log4cxxConfigParser::getNode(const std::string& path, std::string* outError) const
{
    std::vector<xmlNodePtr> nodes = Query(path, nullptr, outError);
    return nodes.empty() ? nullptr : nodes.front();
}

std::vector<xmlNodePtr> Log4cxxConfigParser::getSubNodes(const std::string& path, std::string* outError) const
{
    return Query(path, nullptr, outError);
}

std::optional<std::vector<xmlAttrPtr>> Log4cxxConfigParser::getAttributesOfNode(xmlNodePtr node) const
{
    if (node == nullptr || node->type != XML_ELEMENT_NODE)
        return std::nullopt;
    std::vector<xmlAttrPtr> attributes;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next)
        attributes.push_back(attr);
    return attributes;
}

std::string Log4cxxConfigParser::getNodeValue(xmlNodePtr node, const std::string& defaultValue,
                                              std::string* outError) const
{
    if (outError != nullptr)
        outError->clear();
    if (node == nullptr)
        return defaultValue;
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr)
        return defaultValue;
    std::string text = reinterpret_cast<const char*>(content);
    xmlFree(content);
    return text;
}

std::string Log4cxxConfigParser::getNodeValueForPath(const std::string& path, const std::string& defaultValue,
                                                     std::string* outError) const
{
    xmlNodePtr node = getNode(path, outError);
    return node != nullptr ? getNodeValue(node, defaultValue) : defaultValue;
}

std::string Log4cxxConfigParser::getSubNodeValue(const std::string& path, xmlNodePtr parentNode,
                                                 const std::string& defaultValue, std::string* outError) const
{
    if (parentNode == nullptr)
        return defaultValue;
    std::vector<xmlNodePtr> nodes = Query(path, parentNode, outError);
    return nodes.empty() ? defaultValue : getNodeValue(nodes.front(), defaultValue);
}

std::optional<Log4cxxConfigParser::Appenders> Log4cxxConfigParser::parseXML()
{
    std::string error;
    std::vector<xmlNodePtr> found = getSubNodes(std::string(kRoot) + "/appender", &error);
    if (!error.empty()) {
        SystemLog(LOG_ERR, "Exception: Failed to parse log4cxx config. Error - " + error);
        return std::nullopt;
    }
    Appenders result;
    for (size_t i = 1; i <= found.size(); ++i) {
        Appender appender;
        for (xmlAttrPtr attr : getAttributesOfNode(found[i - 1]).value_or(std::vector<xmlAttrPtr>()))
            appender[reinterpret_cast<const char*>(attr->name)] = AttributeValue(attr);
        for (const char* child : {"", "/rollingPolicy", "/triggeringPolicy", "/layout"}) {
            const std::string path =
                std::string(kRoot) + "/appender[" + std::to_string(i) + "]" + child + "/param";
            for (xmlNodePtr param : getSubNodes(path, &error)) {
                std::vector<xmlAttrPtr> attributes =
                    getAttributesOfNode(param).value_or(std::vector<xmlAttrPtr>());
                if (attributes.size() < 2)
                    continue;
                appender[AttributeValue(attributes[0])] = AttributeValue(attributes[1]);
            }
        }
        result.push_back(std::move(appender));
    }
    return result;
}

const Log4cxxConfigParser::Appender*
Log4cxxConfigParser::appenderAttributesWithName(const std::string& name) const
{
    if (name.empty() || !m_appenders)
        return nullptr;
    for (const Appender& appender : *m_appenders) {
        auto it = appender.find("name");
        if (it != appender.end() && it->second == name)
            return &appender;
    }
    return nullptr;
}

std::string Log4cxxConfigParser::Describe(const Appender& appender)
{
    std::string text = "{";
    for (const auto& [key, value] : appender)
        text += " " + key + " = \"" + value + "\";";
    return text + " }";
}

std::string Log4cxxConfigParser::Describe(const std::optional<Appenders>& appenders)
{
    if (!appenders)
        return "(null)";
    std::string text = "(";
    for (size_t i = 0; i < appenders->size(); ++i)
        text += (i == 0 ? " " : ", ") + Describe((*appenders)[i]);
    return text + " )";
}

} // namespace SentrelPlugin
