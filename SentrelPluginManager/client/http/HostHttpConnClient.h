// HTTP clients fixed to one policy-server host, scheme and local address.
// CHostHttpConnClient sends requests to paths of its host (on the port of the
// "PolicyServerHttpsPort" setting) and downloads files with retries;
// CAuthServerHttpConnClient puts every request below one service's base path.
#pragma once

#include <string>

#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/NetworkUtils/IpAddress.h"

class CHostHttpConnClient : public VELMAR_COMMON::CHttpClientWrapper {
public:
    static const char* const USER_AGENT_VERSION;

    CHostHttpConnClient(std::string host, bool secure, VELMAR_COMMON::IpAddress localAddress);

    void SetSecure(bool secure) { m_bSecure = secure; }
    void SetVerifyServerCertificate(bool verify) { m_bVerifyServerCertificate = verify; }
    bool GetVerifyServerCertificate() const { return m_bVerifyServerCertificate; }
    std::string GetHost() const { return m_sHost; }
    void SetHost(std::string host) { m_sHost = std::move(host); }

    // One request to url on the host (a full "http://" or "https://" url is
    // used unchanged). flag is not read.
    VELMAR_COMMON::CHttpResponseSPtr DoSubmit(const std::string& url, const std::string& data,
                                              const std::string& contentType, bool post, bool followRedirect,
                                              bool flag);

    // Downloads over https only, always verified. Up to failRetryCount
    // attempts (at least one), back to back; 0 when saved, else the last error
    // (-1 for a refused URL or an exception).
    int DownloadFile(const std::string& url, bool verifyServerCertificate, const std::string& savePath,
                     int failRetryCount);

private:
    std::string m_sHost;
    bool m_bSecure;
    bool m_bVerifyServerCertificate = true;
};

class CAuthServerHttpConnClient : public CHostHttpConnClient {
public:
    CAuthServerHttpConnClient(std::string host, std::string basePath, bool secure,
                              VELMAR_COMMON::IpAddress localAddress);

    // uri below the base path: "" gives the base path, "/x" and "x" both give
    // base + "/x".
    std::string GetFullUri(const std::string& uri) const;
    // One request to GetFullUri(uri), never following redirects.
    VELMAR_COMMON::CHttpResponseSPtr Submit(const std::string& uri, const std::string& data,
                                            const std::string& contentType, bool post, bool flag);

private:
    std::string m_sBasePath;
};

// The "PolicyServerHttpsPort" setting (1 to 65535, else 443).
int PolicyServerHttpsPort();
// The "PolicyServerRequestTimeoutSecs" setting.
int PolicyServerRequestTimeout();
// host as a request to the policy server names it: an IPv6 literal in
// brackets, then ":<port>" unless the policy-server port is 443.
std::string PolicyServerRequestHost(const std::string& host);
