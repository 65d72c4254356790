// Log4cxxConfigParser: reads a log4j-style XML configuration and turns each
// appender into a dictionary of its attributes and parameters (params of the
// appender, its rolling policy, triggering policy and layout, in that order;
// a later param of the same name replaces an earlier one).
//
// The document is parsed strictly: no repair, no DTD loading, no entity
// expansion, no network, and no more than the "LogConfigCap" setting's bytes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;

namespace SentrelPlugin {

class Log4cxxConfigParser {
public:
    using Appender = std::map<std::string, std::string>;
    using Appenders = std::vector<Appender>;

    Log4cxxConfigParser();
    ~Log4cxxConfigParser();
    Log4cxxConfigParser(const Log4cxxConfigParser&) = delete;
    Log4cxxConfigParser& operator=(const Log4cxxConfigParser&) = delete;

    // Parses the file's bytes and fills appenders(); a document that does not
    // parse leaves no document and no appenders.
    void initProfileData(const std::string& data);
    void initWithVersionXML(const std::string& data) { initProfileData(data); }

    // The appenders of the document, or none when it has none to give.
    std::optional<Appenders> parseXML();
    const std::optional<Appenders>& appenders() const { return m_appenders; }
    bool hasDocument() const { return m_doc != nullptr; }

    // The first appender whose "name" is exactly the given one; null for an
    // empty name or when none matches.
    const Appender* appenderAttributesWithName(const std::string& name) const;

    // XPath queries on the document: the first node, or all nodes; null or
    // empty when the query fails or finds nothing. The error text, when
    // given, is cleared first.
    _xmlNode* getNode(const std::string& path, std::string* outError = nullptr) const;
    std::vector<_xmlNode*> getSubNodes(const std::string& path, std::string* outError = nullptr) const;
    // The attributes of an element, in document order; none for other nodes.
    std::optional<std::vector<_xmlAttr*>> getAttributesOfNode(_xmlNode* node) const;

    // String values of nodes, or the default value.
    std::string getNodeValue(_xmlNode* node, const std::string& defaultValue = std::string(),
                             std::string* outError = nullptr) const;
    std::string getNodeValueForPath(const std::string& path, const std::string& defaultValue = std::string(),
                                    std::string* outError = nullptr) const;
    std::string getSubNodeValue(const std::string& path, _xmlNode* parentNode,
                                const std::string& defaultValue = std::string(),
                                std::string* outError = nullptr) const;

    // Text of one dictionary and of a list of them, for log lines.
    static std::string Describe(const Appender& appender);
    static std::string Describe(const std::optional<Appenders>& appenders);

private:
    std::vector<_xmlNode*> Query(const std::string& path, _xmlNode* context, std::string* outError) const;
    std::string AttributeValue(_xmlAttr* attr) const;

    _xmlDoc* m_doc = nullptr;
    std::optional<Appenders> m_appenders;
};

} // namespace SentrelPlugin
