// A one-path HTTPS client bound to a local address: the reachability probe
// ("/agent/index.html", headers only) of the authentication channel and the
// agent's state monitor. It does not verify the server certificate: it only
// learns whether the server answers from this interface.
#pragma once

#include <string>

#include "common/HttpClientWrapper/HttpClientWrapper.h"
#include "common/NetworkUtils/IpAddress.h"

class CUriHttpConnClient : public VELMAR_COMMON::CHttpClientWrapper {
public:
    CUriHttpConnClient(std::string uri, signed char post, VELMAR_COMMON::IpAddress localAddress);

    // One request to "https://" + host (bracketed when IPv6) + the path.
    VELMAR_COMMON::CHttpResponseSPtr Submit(const std::string& host, const std::string& data,
                                            const std::string& contentType);

private:
    signed char m_bPost;
    std::string m_sUri;
};
