#include "SentrelPluginManager/client/http/UriHttpConnClient.h"

#include "SentrelPluginManager/client/http/HostHttpConnClient.h"

using VELMAR_COMMON::CHttpResponseSPtr;

CUriHttpConnClient::CUriHttpConnClient(std::string uri, signed char post,
                                       VELMAR_COMMON::IpAddress localAddress)
    : m_bPost(post), m_sUri(std::move(uri))
{
    SetLocalAddress(localAddress);
    SetReadOnlyHeaders(true);
    SetUserAgentVersion(CHostHttpConnClient::USER_AGENT_VERSION);
    SetConnectionRequestTimeout(PolicyServerRequestTimeout());
}

CHttpResponseSPtr CUriHttpConnClient::Submit(const std::string& host, const std::string& data,
                                             const std::string& contentType)
{
    return DoSubmit(PolicyServerRequestHost(host), true, m_sUri, data, contentType, m_bPost != 0, false,
                    false);
}
