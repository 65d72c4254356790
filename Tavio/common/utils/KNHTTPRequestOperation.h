// A request of the VPN client on the HTTP client's request operation, with the
// client's own rules: the server-trust decision and the record it leaves
// (hasValidCertificate, serverTrustProtectionSpace), the user's
// accept-without-evaluation choice, and the error of an unacceptable status
// with the texts the profile download views show.
//
// Accepting without evaluation is pinned: it names the SHA-256 fingerprint of
// the one certificate the user was shown, and any other certificate is
// refused like an untrusted one.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "common/HttpClientWrapper/HttpOperationQueue.h"
#include "common/HttpClientWrapper/HttpRequestOperation.h"
#include "platform/Keychain/Keychain.h"

namespace Tavio {

// Domain of the error of an unacceptable status.
extern const char* const kKNHTTPRequestOperationErrorDomain;
// Further keys of its user information.
#define kTavioErrorFailingURLStringKey CFSTR("NSErrorFailingURLStringKey")
#define kKNHTTPOperationFailingStatusKey CFSTR("KNHTTPOperationFailingResponseStatus")
#define kKNHTTPOperationFailingMethodKey CFSTR("KNHTTPOperationFailingRequestMethod")

// The server-trust challenge a request received: the server's host and a
// trust object over the certificates it presented, its own first.
struct ServerTrustProtectionSpace {
    std::string host;
    CFRef<SecTrustRef> serverTrust;
};

class KNHTTPRequestOperation {
public:
    explicit KNHTTPRequestOperation(VELMAR_COMMON::CHttpRequestSpec spec);
    ~KNHTTPRequestOperation();
    KNHTTPRequestOperation(const KNHTTPRequestOperation&) = delete;
    KNHTTPRequestOperation& operator=(const KNHTTPRequestOperation&) = delete;

    // The accept-without-evaluation setting; only the certificate with this
    // fingerprint passes. An empty fingerprint turns it off. Before the run.
    void setAcceptsCertificateWithoutEvaluation(const std::string& fingerprint);
    bool acceptsCertificateWithoutEvaluation() const { return !m_spec.acceptedFingerprint.empty(); }

    // Adds the request to the queue and returns when it has finished.
    void runOn(VELMAR_COMMON::CHttpOperationQueue& queue);

    bool hasValidCertificate() const { return m_hasValidCertificate; }
    const std::optional<ServerTrustProtectionSpace>& serverTrustProtectionSpace() const { return m_space; }
    // SHA-256 fingerprint of the server's own certificate; empty when none
    // was presented.
    const std::string& serverCertificateFingerprint() const { return m_fingerprint; }
    // The status error, else the transport error, else null; built on the
    // first read and kept.
    TavioErrorPtr error() const;
    long statusCode() const;
    const std::string& responseData() const;
    std::string responseHeader(const std::string& name) const;
    size_t responseHeaderCount() const;
    const std::string& url() const { return m_spec.url; }

    // The platform's phrase for a status ("not found").
    static std::string localizedStringForStatusCode(long status);
    // The error of an unacceptable status; null for 200 through 299.
    static TavioErrorPtr statusError(long status, const std::string& method, const std::string& url);

private:
    void finish();
    double secondsSinceStart() const;

    VELMAR_COMMON::CHttpRequestSpec m_spec;
    std::shared_ptr<VELMAR_COMMON::CHttpRequestOperation> m_operation;
    std::chrono::steady_clock::time_point m_start;
    bool m_hasValidCertificate = true;
    std::optional<ServerTrustProtectionSpace> m_space;
    std::string m_fingerprint;
    mutable std::recursive_mutex m_errorMutex;
    mutable bool m_errorBuilt = false;
    mutable TavioErrorPtr m_error;
};

// The translation of text in the main bundle's strings (table: null for the
// default one); the text itself when there is none.
std::string LocalizedText(const char* text, const char* table = nullptr);

} // namespace Tavio
