// Reader of the gateway's configuration document and of its version
// document. The bytes are parsed once with libxml2, leniently (markup it can
// repair is accepted), without network access, entity substitution or DTD
// loading, and at most the setting "GatewayDocumentCap" bytes; values are
// pulled out with XPath expressions evaluated against their parent element.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tavio/common/tavioprofile/AuthProfile.h"
#include "Tavio/common/tavioprofile/Controller.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDictionary.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathContext;
struct _xmlXPathCompExpr;

namespace Tavio {

// Domain of the reader's errors; the code is libxml2's error number (0 for
// a refusal of the reader's own, such as an oversized document).
extern const char* const kProfileParserErrorDomain;

// "12" gives 12; the empty text, a negative or a non-numeric count gives 0;
// a count too large for a size_t saturates.
size_t ParseCount(const std::string& text);

class ProfileParser {
public:
    using Node = _xmlNode*;

    // initProfileData: / initWithVersionXML:. Without a document, error()
    // says why.
    explicit ProfileParser(const std::string& bytes);
    ~ProfileParser();
    ProfileParser(const ProfileParser&) = delete;
    ProfileParser& operator=(const ProfileParser&) = delete;

    bool hasDocument() const { return m_doc != nullptr; }
    TavioErrorPtr error() const { return m_error; }

    // The trimmed "version" of the first "tavio" element for "osx".
    std::optional<std::string> getTavioVersion(TavioErrorPtr* outError = nullptr);

    CFRef<CFDictionaryRef> getLoginAttributes();
    CFRef<CFArrayRef> getIKEAttributes();
    CFRef<CFArrayRef> getIPSecAttributes();
    std::vector<AuthProfilePtr> getAuthProfiles();
    // Descriptions made unique: Gateway, Gateway 2, Gateway 3.
    std::vector<ControllerPtr> getControllers();
    CFRef<CFArrayRef> getSplitTunnels();
    CFRef<CFDictionaryRef> getGeneralAttributes();

    // The first node, or every node, the path selects from the document;
    // nothing on an error (handed out) or when nothing is selected.
    Node getNode(const std::string& path, TavioErrorPtr* outError = nullptr);
    std::vector<Node> getSubNodes(const std::string& path, TavioErrorPtr* outError = nullptr);
    // The node's text, else the default.
    std::string getNodeValue(Node node, const std::string& defaultValue = std::string(),
                             TavioErrorPtr* outError = nullptr);
    std::string getNodeValueForPath(const std::string& path, const std::string& defaultValue = std::string(),
                                    TavioErrorPtr* outError = nullptr);
    // The text of the first node the path selects from parent; the default
    // when it selects nothing or there is no parent.
    std::string getSubNodeValue(const std::string& path, Node parent,
                                const std::string& defaultValue = std::string(),
                                TavioErrorPtr* outError = nullptr);

private:
    std::vector<Node> Select(const std::string& path, Node context, TavioErrorPtr* outError);
    // The first "count" elements at path, never more than are present.
    std::vector<Node> Counted(const std::string& countPath, const std::string& path);
    Node Root() const;

    _xmlDoc* m_doc = nullptr;
    _xmlXPathContext* m_xpath = nullptr;
    std::unordered_map<std::string, _xmlXPathCompExpr*> m_compiled;
    TavioErrorPtr m_error;
};

} // namespace Tavio
