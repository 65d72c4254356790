// CWebAuthMessageFactory: writes the three web-authentication requests as bare
// XML documents and reads the three replies of the policy server into records;
// also the one-line log texts of every record (never a password or the opaque
// state). Every element belongs to one namespace, the setting
// "WebAuthNamespace".
//
// Replies are read strictly (expat underneath): at most "WebAuthReplyCap"
// bytes, no document type declaration (so no entities beyond the predefined
// ones and nothing fetched), children of the root in the namespace, known,
// not repeated, required ones present. Any root name and child order pass.
// Failures throw AgentException; a failed read leaves the caller's pointer as
// it was. One factory is used by one thread at a time.
#pragma once

#include <list>
#include <string>

#include "SentrelPluginManager/agent/WebAuthRecords.h"

class CWebAuthMessageFactory {
public:
    CWebAuthMessageFactory();
    virtual ~CWebAuthMessageFactory();
    CWebAuthMessageFactory(const CWebAuthMessageFactory&) = delete;
    CWebAuthMessageFactory& operator=(const CWebAuthMessageFactory&) = delete;

    // The document text; empty for an empty pointer. The factory keeps no
    // copy of a password: its buffers are wiped before they are released.
    std::string Marshal(const CAuthRequestSPtr& request);
    std::string Marshal(const CPostureNotifyRequestSPtr& request);
    std::string Marshal(const CPostureReevalRequestSPtr& request);

    // A new record in out, replacing what it held.
    void Unmarshal(const std::string& text, CAuthStatusSPtr& out);
    void Unmarshal(const std::string& text, CPostureNotifyResponseSPtr& out);
    void Unmarshal(const std::string& text, CPostureReevalResponseSPtr& out);

    static std::string AuthRequestToString(const CAuthRequestSPtr& request);
    static std::string PostureNotifyRequestToString(const CPostureNotifyRequestSPtr& request);
    static std::string PostureReevalRequestToString(const CPostureReevalRequestSPtr& request);
    static std::string AuthResponseToString(const CAuthStatusSPtr& status);
    static std::string PostureNotifyResponseToString(const CPostureNotifyResponseSPtr& response);
    static std::string PostureReevalResponseToString(const CPostureReevalResponseSPtr& response);
    static std::string SohToString(const std::string& soh);
    static std::string NetworkInterfaceInfoToString(const NetworkInterfaceInfoList& list);
    static std::string AttributesToString(const AuthAttributeList& list);

private:
    // The root of a request declares the SOAP prefixes until the first reply
    // is read.
    bool m_bSoapPrefixes = true;
};

typedef std::shared_ptr<CWebAuthMessageFactory> CWebAuthMessageFactorySPtr;
