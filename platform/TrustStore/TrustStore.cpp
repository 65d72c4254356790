/*
 * Judges X.509 certificates with OpenSSL against one process-wide store of anchors. TrustEvaluate
 * takes a reference from AcquireStore, which builds the X509_STORE on first need from the system
 * paths, the added certificates and the anchors file, and keeps it for later calls. A change to
 * the anchors, made under the same mutex, just drops the kept store, so the next evaluation builds
 * a new one. An evaluation already running holds its own reference and finishes with the old
 * store.
 */
#include "platform/TrustStore/TrustStore.h"

#include <arpa/inet.h>

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "platform/Settings/Settings.h"

namespace qs_platform {

namespace {

struct StoreState {
    std::mutex mutex;
    std::vector<TrustCertificateRef> added;
    bool useSystem = true;
    X509_STORE* store = nullptr; // built on demand, dropped when the anchors change
};

StoreState& State()
{
    static StoreState* state = new StoreState(); // outlives every thread that verifies
    return *state;
}

// The caller holds s.mutex. This gives back only the state's own reference; the store lives on
// until the last caller of AcquireStore has freed its one.
void DropStoreLocked(StoreState& s)
{
    if (s.store) {
        X509_STORE_free(s.store);
        s.store = nullptr;
    }
}

// A reference to the current store, or null when it cannot be built.
X509_STORE* AcquireStore()
{
    StoreState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.store) {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        if (s.useSystem)
            X509_STORE_set_default_paths(store);
        for (const auto& c : s.added)
            X509_STORE_add_cert(store, c.get());
        // An unreadable file adds nothing; the store works on without it.
        const std::string anchorsFile = qs_settings::Get("TrustAnchorsFile");
        // The setting is read only while a store is being built, so a changed path takes effect
        // after the next drop, not at once.
        if (!anchorsFile.empty())
            X509_STORE_load_file(store, anchorsFile.c_str());
        s.store = store;
    }
    // Counted up under the lock: otherwise another thread could drop and free the store before the
    // caller has a reference to it.
    X509_STORE_up_ref(s.store);
    return s.store;
}

bool IsIpLiteral(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Codes not listed are fatal, such as a bad signature in the chain or the X509_V_ERR_UNSPECIFIED
// that TrustEvaluate fills in.
TrustResultType ResultFor(int error)
{
    switch (error) {
    case X509_V_OK:
        return kTrustResultUnspecified;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return kTrustResultRecoverableTrustFailure;
    default:
        return kTrustResultFatalTrustFailure;
    }
}

} // namespace

TrustCertificateRef TrustCertificateCreateWithData(const unsigned char* der, size_t length)
{
    if (!der || length == 0 || length > 1024 * 1024)
        return nullptr;
    const unsigned char* p = der;
    // d2i_X509 moves p past what it parsed, so der itself stays usable for the length check. If
    // the certificate takes 900 of 905 bytes, p stops at der + 900 and the input is refused.
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(length));
    if (!cert)
        return nullptr;
    if (p != der + length) { // trailing bytes: not one certificate
        X509_free(cert);
        return nullptr;
    }
    return TrustCertificateRef(cert, X509_free);
}

TrustPolicy TrustPolicyCreateBasicX509()
{
    return TrustPolicy{};
}

TrustPolicy TrustPolicyCreateSSL(const std::string& host)
{
    TrustPolicy p;
    p.sslServer = true;
    p.host = host;
    // inet_pton does not accept the brackets an IPv6 host has in a URL: "[::1]" is cut to "::1",
    // which IsIpLiteral then recognises.
    if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
        p.host = p.host.substr(1, p.host.size() - 2);
    return p;
}

int TrustEvaluate(const std::vector<TrustCertificateRef>& certificates, const TrustPolicy& policy,
                  TrustEvaluation* out)
{
    if (certificates.empty() || !certificates[0] || !out)
        return kTrustStatusParam;
    X509_STORE* store = AcquireStore();
    if (!store)
        return kTrustStatusAllocate;
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    int status = 0;
    if (!ctx || !untrusted) {
        status = kTrustStatusAllocate;
    } else {
        // Pushing takes no reference, so the caller's vector must keep the certificates alive
        // until the verification is done. Empty entries are skipped.
        for (size_t i = 1; i < certificates.size(); ++i)
            if (certificates[i])
                sk_X509_push(untrusted, certificates[i].get());
        if (X509_STORE_CTX_init(ctx, store, certificates[0].get(), untrusted) != 1) {
            status = kTrustStatusAllocate;
        } else {
            if (policy.sslServer) {
                X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
                X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
                if (!policy.host.empty()) {
                    // OpenSSL matches addresses and DNS names against different entries of the
                    // certificate, so an IP literal must not be set as a host name.
                    if (IsIpLiteral(policy.host))
                        X509_VERIFY_PARAM_set1_ip_asc(param, policy.host.c_str());
                    else
                        X509_VERIFY_PARAM_set1_host(param, policy.host.c_str(), policy.host.size());
                }
            }
            int ok = X509_verify_cert(ctx);
            int error = X509_STORE_CTX_get_error(ctx);
            // Without this a failed verification that left no code would be reported as X509_V_OK,
            // which ResultFor maps to a trusted result.
            if (ok != 1 && error == X509_V_OK)
                error = X509_V_ERR_UNSPECIFIED;
            out->error = ok == 1 ? X509_V_OK : error;
            out->errorText = X509_verify_cert_error_string(out->error);
            out->result = ResultFor(out->error);
        }
    }
    sk_X509_free(untrusted); // the certificates stay with the caller
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return status;
}

void TrustStoreAddAnchor(X509* certificate)
{
    if (!certificate)
        return;
    StoreState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The list owns this extra reference; the caller keeps and later frees its own.
    X509_up_ref(certificate);
    s.added.emplace_back(certificate, X509_free);
    DropStoreLocked(s);
}

void TrustStoreClearAddedAnchors()
{
    StoreState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.added.clear();
    DropStoreLocked(s);
}

X509_STORE* TrustStoreShared()
{
    return AcquireStore();
}

void TrustStoreUseSystemAnchors(bool use)
{
    StoreState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.useSystem = use;
    DropStoreLocked(s);
}

} // namespace qs_platform
